// a2s-probe: queries many servers with a bounded number in flight and reports how it went.
//
//   a2s-probe (--file LIST | --host IP --ports FIRST-LAST [--hosts N]) [--in-flight 64]
//             [--timeout-ms 1500] [--retries 1] [--dump]
//
// LIST holds one "ip:port" a line. --hosts N spreads the ports over IP, IP+1, ... IP+N-1.
// Each server gets an A2S_INFO query; with --dump also A2S_PLAYER and A2S_RULES, and one JSON
// line per server ({"addr","ping_ms","info","players","rules"} or {"addr","error"}).
// The summary goes to standard error: servers answered, failures by kind, wall and CPU time,
// ping percentiles.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/json.hpp"
#include "dayz-core/a2s/players.hpp"
#include "dayz-core/a2s/query.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "dayz-core/support/net_addr.hpp"

namespace asio = boost::asio;
using namespace zora_veve;
using Clock = std::chrono::steady_clock;

namespace {

// Prints the reason and the usage line to standard error and exits with status 2; being noreturn,
// callers such as next need no value after calling it.
[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "a2s-probe: %s\nusage: a2s-probe (--file LIST | --host IP --ports A-B [--hosts N]) "
               "[--in-flight N] [--timeout-ms MS] [--retries N] [--dump]\n",
               why.c_str());
  std::exit(2);
}

struct Cpu {
  double user = 0, sys = 0;
};
// Reads the whole process's user and system CPU time and turns each timeval into seconds, so
// tv_sec 1 with tv_usec 250000 gives 1.25; main subtracts two readings.
Cpu cpu_now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {s(u.ru_utime), s(u.ru_stime)};
}

// A set error means the info query failed, and ping is then left at zero; line is filled only when
// dumping.
struct Outcome {
  std::optional<a2s::QueryError> error;
  std::chrono::nanoseconds ping{0};
  std::string line;  // --dump
};

// The info query decides success: on failure the error (and with dump an error JSON line) is
// recorded and players and rules are never asked. Players and rules failures do not fail the
// outcome; their message is written in place of the value.
asio::awaitable<Outcome> probe(net::SocketAddr target, a2s::QueryOptions options, bool dump) {
  Outcome out;
  auto info = co_await a2s::query(target, options, a2s::kInfoQuery);
  if (!info) {
    out.error = info.error();
    if (dump) {
      out.line = R"({"addr":)" + json::to_json(target) + R"(,"error":)" +
                 json::to_json(info.error().message()) + "}";
    }
    co_return out;
  }
  out.ping = info->ping;
  if (!dump) co_return out;
  auto players = co_await a2s::query(target, options, a2s::kPlayersQuery);
  auto rules = co_await a2s::query(target, options, a2s::kRulesQuery);
  std::string& l = out.line;
  // The writer appends into out.line through the reference l.
  json::Writer w(l);
  w.begin_object();
  w.key("addr");
  json::write(w, target);
  w.key("ping_ms");
  w.number(std::chrono::duration<double, std::milli>(info->ping).count());
  // No key precedes this call, so serialize_info adds its own members to the object.
  a2s::serialize_info(w, info->value);
  w.key("players");
  if (players) json::write(w, players->value);
  else w.string(players.error().message());
  w.key("rules");
  if (rules) json::write(w, rules->value);
  else w.string(rules.error().message());
  w.end_object();
  co_return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, host;
  unsigned first = 0, last = 0, hosts = 1, in_flight = 64;
  a2s::QueryOptions options;
  bool dump = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the following argument and advances i past it; usage exits when there is none.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + a);
      return argv[++i];
    };
    if (a == "--file") file = next();
    else if (a == "--host") host = next();
    else if (a == "--ports") {
      // Accepts "A-B" or a single "A"; with no dash, last equals first, so one port is queried.
      std::string r = next();
      auto dash = r.find('-');
      first = static_cast<unsigned>(std::stoul(r.substr(0, dash)));
      last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(r.substr(dash + 1)));
    } else if (a == "--hosts") hosts = static_cast<unsigned>(std::stoul(next()));
    else if (a == "--in-flight") in_flight = static_cast<unsigned>(std::stoul(next()));
    else if (a == "--timeout-ms") options.timeout = std::chrono::milliseconds(std::stoll(next()));
    else if (a == "--retries") options.retries = static_cast<std::uint32_t>(std::stoul(next()));
    else if (a == "--dump") dump = true;
    else usage("unknown argument " + a);
  }

  std::vector<net::SocketAddr> targets;
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) usage("cannot read " + file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto a = net::parse_socket_addr(line);
      if (!a) usage("not an ip:port address: " + line);
      targets.push_back(*a);
    }
  } else {
    auto ip = net::parse_ip(host);
    // These checks apply only to the host form: an IPv4 address, a nonzero first port, first not
    // above last, last within 65535 and at least one host.
    if (!ip || ip->v6 || first == 0 || last < first || last > 65535 || hosts == 0) {
      usage("give --file, or --host with an IPv4 address and --ports");
    }
    for (unsigned h = 0; h < hosts; ++h) {
      net::IpAddr a = *ip;
      a.bytes[3] = static_cast<std::uint8_t>(a.bytes[3] + h);
      for (unsigned p = first; p <= last; ++p) targets.push_back({a, static_cast<std::uint16_t>(p)});
    }
  }
  // At least one worker must be spawned, or no target would ever be probed.
  in_flight = std::max(1u, in_flight);

  // Raises the soft limit on open descriptors to the hard limit; a failure is ignored.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  std::vector<Outcome> outcomes(targets.size());
  // The concurrency hint of 1 and a single run() caller keep all workers on one thread, which is
  // why the shared next counter needs no lock.
  asio::io_context io(1);
  std::size_t next = 0;
  // Each worker takes the next index until the list runs out; results are stored by index, so
  // outcomes keep target order while dump lines print in completion order.
  auto worker = [&]() -> asio::awaitable<void> {
    while (next < targets.size()) {
      std::size_t i = next++;
      outcomes[i] = co_await probe(targets[i], options, dump);
      if (dump) std::puts(outcomes[i].line.c_str());
    }
  };
  const Cpu cpu_start = cpu_now();
  const auto wall_start = Clock::now();
  // Spawning min(in_flight, targets) workers bounds how many probes are in flight at once.
  for (unsigned w = 0; w < std::min<std::size_t>(in_flight, targets.size()); ++w) {
    asio::co_spawn(io, worker, asio::detached);
  }
  // Returns once every worker has run out of targets.
  io.run();
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  const Cpu cpu_end = cpu_now();
  const double user = cpu_end.user - cpu_start.user, sys = cpu_end.sys - cpu_start.sys;
  const double cpu = user + sys;

  std::map<std::string, std::size_t> failures;
  std::vector<double> pings;
  for (auto& o : outcomes) {
    // The map keeps failure kinds sorted by name for the summary.
    if (o.error) ++failures[o.error->kind_name()];
    else pings.push_back(std::chrono::duration<double, std::milli>(o.ping).count());
  }
  std::sort(pings.begin(), pings.end());
  auto pct = [&](double p) {
    if (pings.empty()) return 0.0;
    // Rounded nearest rank over the sorted pings: with 10 pings p50 gives k = 0.5 x 9 + 0.5 = 5;
    // with 101 pings p99 gives 99 + 0.5, truncated to 99. An empty list reports 0.
    auto k = static_cast<std::size_t>(p * static_cast<double>(pings.size() - 1) + 0.5);
    return pings[k];
  };
  std::fprintf(stderr, "servers %zu, answered %zu, failed %zu", targets.size(), pings.size(),
               targets.size() - pings.size());
  for (auto& [kind, n] : failures) std::fprintf(stderr, ", %s %zu", kind.c_str(), n);
  std::fprintf(stderr,
               "\nwall %.3f s, cpu %.3f s (user %.3f, sys %.3f; %.1f us per server), in flight %u\n",
               wall, cpu, user, sys,
               targets.empty() ? 0.0 : cpu * 1e6 / static_cast<double>(targets.size()), in_flight);
  std::fprintf(stderr, "ping p50 %.3f ms, p99 %.3f ms\n", pct(0.50), pct(0.99));
  // Flushes the dumped JSON lines before main returns.
  std::fflush(stdout);
  return 0;
}
