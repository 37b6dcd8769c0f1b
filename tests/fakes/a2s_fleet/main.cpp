// fake-a2s-fleet: serves realistic DayZ servers on loopback until its lifetime ends.
//
//   fake-a2s-fleet [--count N] [--hosts H] [--ip 127.0.0.1] [--port 27016] [--lifetime SECONDS]
//                  [--seed N] [--faulty FRACTION] [--info-challenges N] [--max-delay-ms MS]
//                  [--list FILE] [--password]
//
// Server i listens on host 127.0.0.(1 + i % H) and port PORT + i / H. The address list goes to
// FILE (one "ip:port" a line), then "ready N" is printed. SIGINT or SIGTERM stops it early.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fleet.hpp"
#include "generate.hpp"

using namespace corvale::fakes::a2s;

namespace {

// Prints the reason and the usage to stderr and exits with status 2, so callers of next() never
// read past argv.
[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "fake-a2s-fleet: %s\nusage: fake-a2s-fleet [--count N] [--hosts H] [--ip A.B.C.D] "
               "[--port P] [--lifetime S] [--seed N] [--faulty F] [--info-challenges N] "
               "[--max-delay-ms MS] [--list FILE] [--password]\n",
               why);
  std::exit(2);
}

// Only the prefix is checked; the last dotted part is parsed later with stoul to get the first
// host number.
bool is_loopback_v4(const std::string& ip) { return ip.rfind("127.", 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  unsigned count = 100, hosts = 1, port = 27016;
  std::string ip = "127.0.0.1", list;
  double lifetime = 300;
  std::uint64_t seed = 1;
  GenerateOptions gen;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    if (a == "--count") count = static_cast<unsigned>(std::stoul(next()));
    else if (a == "--hosts") hosts = static_cast<unsigned>(std::stoul(next()));
    else if (a == "--ip") ip = next();
    else if (a == "--port") port = static_cast<unsigned>(std::stoul(next()));
    else if (a == "--lifetime") lifetime = std::stod(next());
    else if (a == "--seed") seed = std::stoull(next());
    else if (a == "--faulty") gen.faulty = std::stod(next());
    else if (a == "--info-challenges") gen.info_challenges = std::stoi(next());
    else if (a == "--max-delay-ms") gen.max_delay_ms = std::stoi(next());
    else if (a == "--list") list = next();
    else if (a == "--password") gen.password = true;
    else usage(("unknown argument " + a).c_str());
  }
  if (!is_loopback_v4(ip)) usage("the fleet serves on 127.0.0.0/8 only");
  if (hosts == 0 || hosts > 254 || count == 0) usage("bad --hosts or --count");
  // Each host takes ceil(count / hosts) consecutive ports starting at port, so the last port must
  // stay at or below 65535; e.g. count 100, hosts 3 needs 34 ports, and port 27016 ends at 27049.
  if (port + (count + hosts - 1) / hosts > 65536) usage("port range too large");

  // One descriptor per server.
  rlimit limit{};
  // Raises the soft descriptor limit to the hard one, because each server holds its own socket and
  // a large count can exceed the default.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocking must happen before the Fleet is built so that its thread never takes SIGINT or
  // SIGTERM and sigtimedwait below receives them instead.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the fleet thread inherits the mask

  Fleet::Options options;
  // Fractional seconds are kept, e.g. --lifetime 2.5 gives 2500 ms.
  options.lifetime = std::chrono::milliseconds(static_cast<long long>(lifetime * 1000));
  // Nothing is recorded, but request_count still counts every request for the final report.
  options.max_recorded = 0;
  options.seed = seed;
  Fleet fleet(options);

  auto base = ip.substr(0, ip.rfind('.') + 1);
  auto first_host = static_cast<unsigned>(std::stoul(ip.substr(ip.rfind('.') + 1)));
  std::vector<std::string> addresses;
  addresses.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i) {
      // Servers rotate over hosts before moving to the next port, e.g. with 2 hosts server 3 gets
      // host first_host + 1 and port + 1.
      std::string host = base + std::to_string(first_host + i % hosts);
      auto p = static_cast<std::uint16_t>(port + i / hosts);
      // add throws when an address cannot be bound; that ends the program with status 1 before
      // "ready" is printed.
      addresses.push_back(fleet.add(host, p, realistic_server(seed, i, gen)));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-a2s-fleet: %s\n", e.what());
    return 1;
  }
  if (!list.empty()) {
    std::ofstream out(list);
    for (auto& a : addresses) out << a << '\n';
    if (!out) {
      std::fprintf(stderr, "fake-a2s-fleet: cannot write %s\n", list.c_str());
      return 1;
    }
  }
  // "ready" comes only after the list file is written and flushed on close, so a reader that waits
  // for it can read every address.
  std::printf("ready %u\n", count);
  std::fflush(stdout);

  timespec tick{0, 200 * 1000 * 1000};
  while (!fleet.stopped()) {
    // sigtimedwait returns the signal number on SIGINT or SIGTERM and -1 on timeout, so the loop
    // also notices within 200 ms when the fleet's lifetime has ended.
    if (sigtimedwait(&signals, nullptr, &tick) > 0) break;
  }
  fleet.stop();
  std::printf("stopped after %zu requests\n", fleet.request_count());
  return 0;
}
