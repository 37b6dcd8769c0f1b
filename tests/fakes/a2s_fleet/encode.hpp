// Wire encoders of a DayZ game server's A2S replies, written from the protocol's description
// and kept apart from the client's decoders so that tests check one against the other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvale::fakes::a2s {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct InfoContent {
  std::uint8_t protocol = 17;
  std::string name = "Fake DayZ server";
  std::string map = "chernarusplus";
  std::string folder = "dayz";
  std::string game = "DayZ";
  std::uint16_t app_id = static_cast<std::uint16_t>(221100 & 0xFFFF);  // 16 bits on the wire
  std::uint8_t players = 0;
  std::uint8_t max_players = 60;
  std::uint8_t bots = 0;
  std::uint8_t server_type = 'd';
  std::uint8_t environment = 'w';
  bool password = false;
  bool vac = true;
  std::string version = "1.26.159040";
  // Extra data; the flag byte is derived from what is present unless `edf` is set.
  std::optional<std::uint16_t> port = 2302;
  std::optional<std::uint64_t> steam_id = 90000000000000001ull;
  std::optional<std::pair<std::uint16_t, std::string>> spectator;
  std::optional<std::string> keywords = "battleye,no3rd,external,lqs0,etm4.000000,entm8.000000,12:00";
  std::optional<std::uint64_t> game_id = 221100;
  std::optional<std::uint8_t> edf;  // forces the flag byte (fields still written as present)
  bool omit_edf = false;            // ends the body right after the version
};

struct PlayerEntry {
  std::string name;
  std::int32_t score = 0;
  float duration = 0;
};

struct ModEntry {
  std::uint32_t hash = 0;
  std::uint8_t width = 8;  // 1, 4, 8; 0x13 writes four filler bytes and no name
  std::uint64_t workshop_id = 0;
  std::string name;
};

struct PayloadContent {
  std::uint8_t version = 3;
  std::uint8_t flags = 0;
  std::uint16_t dlc_mask = 0;
  std::vector<std::uint32_t> dlc_hashes;  // one per set bit
  std::uint8_t v3_marker = 0;             // version 3: when not 0 one more byte follows
  std::uint8_t v3_extra = 0;
  std::vector<ModEntry> mods;
  std::vector<std::string> signatures;     // an empty text is sent as a zero-length entry
  std::optional<std::string> description;  // none: the payload ends after the signatures
};

struct RulesContent {
  std::vector<std::pair<std::string, std::string>> text;  // sent in this order
  std::optional<PayloadContent> payload;
  std::optional<Bytes> raw_payload;  // unescaped payload bytes sent instead of `payload`
  std::size_t chunk_size = 127;      // escaped bytes per binary rule
  bool reverse_chunks = false;       // binary rules sent last index first
  bool payload_first = true;         // binary rules before the text rules
  std::optional<std::uint16_t> announced;  // rule count sent (default: the rules sent)
};

// Reply bodies, type byte first (what follows FF FF FF FF).
Bytes encode_info(const InfoContent& c);
Bytes encode_players(const std::vector<PlayerEntry>& players,
                     std::optional<std::uint8_t> announced = std::nullopt);
Bytes encode_payload(const PayloadContent& c);  // unescaped
Bytes escape_payload(ByteView raw);             // no NUL byte left
Bytes encode_rules(const RulesContent& c);
Bytes encode_challenge(std::int32_t challenge);

// A reply without its type byte: the body the decoders read.
inline Bytes without_type(const Bytes& reply) {
  return reply.empty() ? Bytes{} : Bytes(reply.begin() + 1, reply.end());
}

// Little-endian appenders.
void put_u8(Bytes& b, std::uint8_t v);
void put_u16(Bytes& b, std::uint16_t v);
void put_u32(Bytes& b, std::uint32_t v);
void put_u64(Bytes& b, std::uint64_t v);
void put_cstring(Bytes& b, std::string_view s);

// Datagrams of a reply body: one single datagram, or split fragments of `fragment_size` stream
// bytes each (the stream is FF FF FF FF and the body).
Bytes single_datagram(ByteView body);
std::vector<Bytes> split_datagrams(ByteView body, std::size_t fragment_size, std::int32_t id,
                                   bool with_stream_header = true);

}  // namespace corvale::fakes::a2s
