// Serves a generated Steam server list on loopback for demos and benchmarks:
//   fake_steam_web_api [--port N] [--servers N] [--seconds N]
// Every filter is answered with the same list of populated servers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "steam_web_api.hpp"

int main(int argc, char** argv) {
  unsigned port = 0, servers = 3000, seconds = 600;
  for (int i = 1; i + 1 < argc; i += 2) {
    unsigned v = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    if (!std::strcmp(argv[i], "--port")) port = v;
    else if (!std::strcmp(argv[i], "--servers")) servers = v;
    else if (!std::strcmp(argv[i], "--seconds")) seconds = v;
  }
  corvale::fakes::FakeSteamWebApi api(static_cast<std::uint16_t>(port));
  std::string body = "{\"response\":{\"servers\":" + corvale::fakes::sample_raw_servers_json(servers, 1, 5) + "}}";
  api.on_server_list([body](const corvale::fakes::ServerListQuery&) { return corvale::fakes::HttpReply::json(body); });
  std::printf("%s\n", api.base_url().c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));  // then stops by itself
  return 0;
}
