/*
 * Builds the rejection texts for refused calls: argument errors that decode_arg wraps, unknown
 * command names, and over-long lists.
 */
#include "platform/call.hpp"

namespace corvale::platform {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// For 10001 entries this reads "a list of 10001 entries, more than the limit of 10000".
std::string too_many_entries(std::size_t entries) {
  return "a list of " + std::to_string(entries) + " entries, more than the limit of " +
         std::to_string(max_list_entries);
}

}  // namespace corvale::platform
