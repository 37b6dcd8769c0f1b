// The error of both roster sources and of every roster service request, and the HTTP client
// settings they share. Every text names Steam whichever source produced it; texts taken from
// the HTTP client never hold the request address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dayz-core/support/http.hpp"

namespace zora_veve::roster {

// Sent as "user-agent" by every roster client.
inline constexpr std::string_view user_agent = "vada-vivariri/0.1.0";

// Fixed texts carried by Parse and Unreachable errors.
namespace detail_text {
inline constexpr std::string_view decode_body = "error decoding response body";
inline constexpr std::string_view nothing_held = "nothing held to reuse";
inline constexpr std::string_view delta_without_list = "a delta with nothing to apply it to";
inline constexpr std::string_view delta_wrong_base = "a delta built on a version we do not hold";
inline constexpr std::string_view no_shards = "no shards fetched";
inline constexpr std::string_view bad_workshop_id = "bad workshop id ";
inline constexpr std::string_view mod_index_needs_service =
    "the mod index needs the roster service; this build talks to Steam directly";
}  // namespace detail_text

struct RosterError {
  struct Rejected {
    bool operator==(const Rejected&) const = default;
  };
  struct Status {
    std::uint16_t code = 0;
    bool operator==(const Status&) const = default;
  };
  struct Unreachable {
    std::string text;
    bool operator==(const Unreachable&) const = default;
  };
  struct Parse {
    std::string text;
    bool operator==(const Parse&) const = default;
  };
  using Kind = std::variant<Rejected, Status, Unreachable, Parse>;
  Kind kind;

  static RosterError rejected() { return {Rejected{}}; }
  static RosterError status(std::uint16_t code) { return {Status{code}}; }
  static RosterError unreachable(std::string text) { return {Unreachable{std::move(text)}}; }
  static RosterError parse(std::string text) { return {Parse{std::move(text)}}; }
  // From the HTTP client: its description, which never holds the request address.
  static RosterError unreachable(const http::Error& e) { return unreachable(e.describe()); }
  static RosterError parse(const http::BodyError& e) { return parse(e.describe()); }

  template <class K>
  bool is() const { return std::holds_alternative<K>(kind); }

  // "Steam rejected the API key", "Steam returned HTTP 503", "could not reach Steam: ...",
  // "could not parse Steam's response: ...".
  std::string message() const;
  bool operator==(const RosterError&) const = default;
};

// The same settings with the roster clients' user agent, replacing any set before.
http::Settings with_user_agent(http::Settings settings);

}  // namespace zora_veve::roster
