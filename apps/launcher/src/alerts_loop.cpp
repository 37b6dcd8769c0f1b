/*
 * Runs the alerts task. Each cycle first awaits deps.wait, then does a server pass and a friend
 * pass. The server pass copies the watched addresses, queries them all concurrently and passes the
 * results to apply_server_results. The friend pass fetches friends on the blocking executor,
 * filters them through the FriendWatch, drops all alerts while the game runs and queries each
 * chosen friend's server for its name. app_alerts_deps wires the real query, Steam, process check,
 * notifier, timer and clock; start_alerts spawns the loop on the shared runtime and logs a
 * failure.
 */
#include "alerts_loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/query.hpp"
#include "commands/app_state.hpp"
#include "runtime/blocking_job.hpp"
#include "runtime/join_all.hpp"
#include "launch.hpp"
#include "runtime/pools.hpp"
#include "steam_client.hpp"
#include "dayz-core/support/log.hpp"
#include "runtime/join_all.hpp"
#include "runtime/pools.hpp"
#include "dayz-core/support/log.hpp"

namespace corvale::alerts {

namespace asio = boost::asio;
namespace net = zora_veve::net;
namespace a2s = zora_veve::a2s;

namespace {

asio::awaitable<void> server_pass(Alerts& alerts, const AlertsDeps& deps) {
  // Addresses are copied under the lock and the lock is released before querying, so commands are
  // never blocked behind network waits.
  std::vector<net::SocketAddr> addrs;
  {
    std::lock_guard lock(alerts.mu);
    for (const auto& [addr, _] : alerts.watched) addrs.push_back(addr);
  }
  // With nothing watched no query is made and the lock is not taken again.
  if (addrs.empty()) co_return;
  std::vector<asio::awaitable<std::optional<a2s::ServerInfo>>> queries;
  queries.reserve(addrs.size());
  for (const auto& addr : addrs) queries.push_back(deps.query(addr));
  // join_all awaits all the queries together, and each answer is then paired with its address by
  // position.
  auto joined = co_await runtime::join_all(std::move(queries));
  std::vector<ServerResult> results;
  results.reserve(addrs.size());
  for (size_t i = 0; i < addrs.size(); ++i) {
    results.emplace_back(addrs[i], std::move(joined.values[i]));
  }
  // Notifications happen after apply_server_results has released the lock.
  for (const auto& due : apply_server_results(alerts, results)) deps.notify(due.addr, due.alert);
}

asio::awaitable<void> friend_pass(Alerts& alerts, FriendWatch& watch, const AlertsDeps& deps) {
  if (!alerts.friend_alerts.load(std::memory_order_relaxed)) {
    // Turning friend alerts off forgets all sightings and the warm-up start. Turning them back on
    // restarts the 30 s warm-up, so friends already playing then raise no alert.
    watch = FriendWatch{};
    co_return;
  }
  auto fetched = co_await runtime::run_blocking(deps.blocking, deps.friends);
  if (!fetched || !*fetched) co_return;  // the job failed, or no Steam client
  Instant now = deps.now();
  // Warmth is decided before filtering so that sightings during warm-up are still recorded.
  bool warm = friend_pass_warm(watch, now);
  auto chosen = friend_alert_filter(**fetched, watch, now, warm);
  if (chosen.empty()) co_return;
  // While the game runs the alerts are dropped; the sightings stay recorded.
  auto running = co_await runtime::run_blocking(deps.blocking, deps.game_running);
  // If the process check job itself fails, running is empty and the alerts still go out.
  if (running && *running) co_return;
  for (const Friend& f : chosen) {
    auto addr = net::parse_socket_addr(*f.query_addr);
    // An address that does not parse loses its alert, though the sighting stays recorded.
    if (!addr) continue;
    // Each friend's server is queried in turn; with no answer the alert carries an empty server
    // name.
    auto info = co_await deps.query(*addr);
    Alert alert{{AlertKind::Friend, f.name}, *f.query_addr, f.game_port,
                info ? info->name : std::string()};
    deps.notify(*addr, alert);
  }
}

}  // namespace

asio::awaitable<void> run_alerts_cycle(Alerts& alerts, FriendWatch& watch,
                                       const AlertsDeps& deps) {
  // The server pass always runs before the friend pass, and an alert from either goes out before
  // the next cycle.
  co_await server_pass(alerts, deps);
  co_await friend_pass(alerts, watch, deps);
}

asio::awaitable<void> run_alerts(Alerts& alerts, AlertsDeps deps) {
  // The friend memory lives as long as the task and is shared by every cycle.
  FriendWatch watch;
  while (co_await deps.wait(cycle_wait)) co_await run_alerts_cycle(alerts, watch, deps);
}

AlertsDeps app_alerts_deps(platform::AppHandle& app) {
  AlertsDeps deps;
  auto& state = app.records().get<commands::AppState>();
  // The query captures the application state by reference, so that state must outlive the task.
  deps.query = [&state](net::SocketAddr addr) -> asio::awaitable<std::optional<a2s::ServerInfo>> {
    auto options = state.query_options;  // copied at each use
    auto info = co_await a2s::query(addr, options, a2s::kInfoQuery);
    // Any query error becomes "no answer", which the server pass counts as a miss.
    if (!info) co_return std::nullopt;
    co_return std::move(info->value);
  };
  // The friends playing DayZ come from the Steam client; without one there are none.
  deps.friends = []() -> std::optional<std::vector<Friend>> {
    // Without a Steam client the result is none rather than an empty list, so the friend pass
    // skips the cycle.
    if (!steam::connector().client()) return std::nullopt;
    std::vector<Friend> out;
    for (auto& f : steam::friends_in_dayz()) {
      out.push_back({std::move(f.name), std::move(f.query_addr), f.game_port, f.steam_id});
    }
    return out;
  };
  // Whether "DayZ_x64.exe" runs, by the launch's process check.
  deps.game_running = [processes = launch_services(app.records()).processes] {
    return is_process_running(*processes, kGameImage);
  };
  // The shared pointer lets every copy of notify use one AlertNotices and its failing_ state.
  auto notices = std::make_shared<AlertNotices>(app, platform::desktop_notifier());
  deps.notify = [notices](const net::SocketAddr& addr, const Alert& alert) {
    notices->notify_alert(addr, alert);
  };
  deps.wait = [](std::chrono::steady_clock::duration d) -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
    // The real wait always yields true, so run_alerts loops until an exception ends it.
    co_return true;
  };
  deps.now = [] { return std::chrono::steady_clock::now(); };
  deps.blocking = runtime::blocking().get_executor();
  return deps;
}

void start_alerts(platform::AppHandle& app) {
  Alerts& alerts = app.records().get<Alerts>();
  asio::co_spawn(runtime::tasks(), run_alerts(alerts, app_alerts_deps(app)),
                 [](std::exception_ptr e) {
                   // The handler runs once the task ends; a normal end leaves nothing to log.
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const std::exception& ex) {
                     ZV_LOG(error, log_target, "the alerts task failed",
                            zora_veve::log::field("error", ex.what()));
                   }
                 });
}

}  // namespace corvale::alerts
