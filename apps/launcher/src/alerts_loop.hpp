// The alerts task: every cycle it waits 10 s, queries every watched server at once (the
// server pass) and, when friend alerts are on, looks at the Steam friends playing DayZ (the
// friend pass); each alert it decides on goes to notify. It runs for the life of the process.
// Include only where the task is started or tested: this header brings in Boost.Asio.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>

#include "alerts.hpp"

namespace corvale::alerts {

// What the task works with. Everything the tests replace is here.
struct AlertsDeps {
  // One A2S info query without a query permit; none when the server did not answer.
  std::function<boost::asio::awaitable<std::optional<zora_veve::a2s::ServerInfo>>(
      zora_veve::net::SocketAddr)>
      query;
  FriendsSource friends;              // blocking
  std::function<bool()> game_running;  // blocking: whether the game's process runs
  // Shows one alert; called on the task's thread, one alert after another.
  std::function<void(const zora_veve::net::SocketAddr&, const Alert&)> notify;
  // Waits before a cycle; false ends the task (the real wait always goes on).
  std::function<boost::asio::awaitable<bool>(std::chrono::steady_clock::duration)> wait;
  std::function<Instant()> now;
  boost::asio::any_io_executor blocking;  // where the blocking jobs run
};

// One cycle: the server pass, then the friend pass.
boost::asio::awaitable<void> run_alerts_cycle(Alerts& alerts, FriendWatch& watch,
                                              const AlertsDeps& deps);
// The cycles, each after its 10-s wait, until the wait says to stop.
boost::asio::awaitable<void> run_alerts(Alerts& alerts, AlertsDeps deps);

// The task's dependencies in the program: A2S queries with the application state's options,
// the desktop notifier and the page, the runtime's blocking pool, real time.
AlertsDeps app_alerts_deps(platform::AppHandle& app);
// Starts the task on the shared runtime (the setup step); nobody waits for it.
void start_alerts(platform::AppHandle& app);

}  // namespace corvale::alerts
