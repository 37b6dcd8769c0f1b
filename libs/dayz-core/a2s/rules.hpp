// A2S_RULES: the text rules and the DayZ payload packed into the rules with two-byte keys
// (DLCs, required Workshop mods, signatures, description). Pure, no I/O; the query sends
// kRulesQuery.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dayz-core/a2s/packet.hpp"

namespace zora_veve::a2s {

struct Dlc {
  std::uint64_t app_id = 0;  // 0 for a bit the table does not know
  std::string name;
  std::uint32_t hash = 0;
  bool operator==(const Dlc&) const = default;
};

struct RulesMod {
  std::uint64_t workshop_id = 0;
  std::string name;
  std::uint32_t hash = 0;
  bool operator==(const RulesMod&) const = default;
};

struct DayzPayload {
  std::uint8_t version = 0;  // 2 or 3; 0 when the server sent no payload
  std::uint8_t flags = 0;    // kept as sent
  std::vector<Dlc> dlcs;
  std::vector<RulesMod> mods;
  std::vector<std::string> signatures;
  std::string description;
  bool operator==(const DayzPayload&) const = default;
};

struct ServerRules {
  std::optional<std::string> island;
  std::optional<std::string> platform;  // "Windows", "Linux" or "Other"
  std::optional<std::uint32_t> language;
  std::optional<std::uint16_t> allowed_build;
  std::optional<std::uint16_t> required_build;
  std::optional<std::uint16_t> required_version;
  std::optional<std::uint16_t> client_port;
  std::optional<std::uint16_t> time_left;
  std::map<std::string, std::string> extra;  // every other text rule, by key bytes
  DayzPayload payload;
  bool operator==(const ServerRules&) const = default;
};

// The body after the reply's type byte; any failure fails the whole decode.
QueryResult<ServerRules> parse_rules(ByteView body);

// Undoes the payload escaping: 01 01 -> 01, 01 02 -> 00, 01 03 -> FF; any other 01 stays.
Bytes unescape_payload(ByteView escaped);
// Decodes an unescaped, non-empty payload.
QueryResult<DayzPayload> parse_payload(ByteView payload);

// The DLC of one mask bit (1 << 0 to 1 << 15).
Dlc dlc_for_bit(std::uint16_t bit);

// Asked with a challenge and no payload.
inline constexpr Message<ServerRules> kRulesQuery{{kRulesRequest, {}, kRulesReply}, &parse_rules};

}  // namespace zora_veve::a2s
