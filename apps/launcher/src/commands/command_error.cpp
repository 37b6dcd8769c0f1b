#include "commands/command_error.hpp"

namespace corvale::commands {

zora_veve::Result<zora_veve::net::SocketAddr, std::string> parse_query_addr(std::string_view text) {
  if (auto addr = zora_veve::net::parse_socket_addr(text)) return *addr;
  return zora_veve::fail("'" + std::string(text) + "' is not a valid ip:port address");
}

}  // namespace corvale::commands
