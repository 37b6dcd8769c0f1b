// The roster service double for the end-to-end test: serves the list in FILE (a JSON array of
// servers) on loopback, or answers every "/roster" request with STATUS; prints its base
// address, then one line per request it receives, and stops by itself after SECONDS.
//   corvale_e2e_roster FILE [SECONDS [STATUS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "roster_service.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvale_e2e_roster FILE [SECONDS [STATUS]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream servers;
  servers << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "corvale_e2e_roster: cannot read %s\n", argv[1]);
    return 2;
  }
  long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 120;
  int status = argc > 3 ? static_cast<int>(std::strtol(argv[3], nullptr, 10)) : 0;

  corvale::fakes::FakeRosterService service;
  service.publish(servers.str(), 1);
  service.publish(servers.str(), 1, /*farms=*/true);
  if (status != 0) {
    service.http().on("GET", "/roster", [status](const corvale::fakes::HttpRequest&) {
      return corvale::fakes::HttpReply::status_only(status);
    });
  }
  std::printf("%s\n", service.base_url().c_str());
  std::fflush(stdout);

  std::size_t reported = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    auto requests = service.http().requests();
    for (; reported < requests.size(); ++reported) {
      const auto& r = requests[reported];
      std::printf("request %s %s user-agent=%s\n", r.method.c_str(), r.target.c_str(),
                  r.user_agent().c_str());
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
