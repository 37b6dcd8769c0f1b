// Serves a generated roster on loopback for demos and benchmarks:
//   fake_roster_service [--port N] [--servers N] [--seconds N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "roster_service.hpp"

int main(int argc, char** argv) {
  unsigned port = 0, servers = 3000, seconds = 600;
  for (int i = 1; i + 1 < argc; i += 2) {
    unsigned v = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    if (!std::strcmp(argv[i], "--port")) port = v;
    else if (!std::strcmp(argv[i], "--servers")) servers = v;
    else if (!std::strcmp(argv[i], "--seconds")) seconds = v;
  }
  corvale::fakes::FakeRosterService service(static_cast<std::uint16_t>(port));
  service.publish(corvale::fakes::sample_roster_json(servers), 1);
  service.set_age_header("0");
  service.set_mod_index(R"({"mods":[],"servers":{},"covered":0,"roster_size":0})");
  std::printf("%s\n", service.base_url().c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));  // then stops by itself
  return 0;
}
