// One game server for the end-to-end join: answers info, players and rules (without mods) on
// 127.0.0.1 at PORT (0: a free port), prints "ready ADDR" once bound, and stops by itself after
// SECONDS.
//   corvale_e2e_game_server [PORT [SECONDS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fleet.hpp"

int main(int argc, char** argv) {
  auto port = static_cast<std::uint16_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0);
  long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 120;
  try {
    corvale::fakes::a2s::Fleet::Options options;
    options.lifetime = std::chrono::seconds(seconds);
    corvale::fakes::a2s::Fleet fleet(options);
    corvale::fakes::a2s::ServerScript script;
    script.info.name = "Corvale E2E Join";
    script.info.players = 3;
    script.info.max_players = 60;
    auto addr = fleet.add("127.0.0.1", port, script);
    std::printf("ready %s\n", addr.c_str());
    std::fflush(stdout);
    fleet.wait();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvale_e2e_game_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
