/*
 * Builds the reply bodies a fake server sends, type byte first, from plain content structs; put_*
 * append little-endian integers and NUL-terminated strings. encode_payload writes the binary mod
 * payload, escape_payload removes NUL and 0xFF bytes from it, and encode_rules cuts the escaped
 * bytes into chunks sent as extra rules beside the text ones. single_datagram and split_datagrams
 * then wrap a body into wire datagrams. Many content fields can force output a decoder must
 * reject, such as a wrong announced count or an odd mod width.
 */
#include "encode.hpp"

#include <algorithm>
#include <cstring>

namespace corvale::fakes::a2s {

void put_u8(Bytes& b, std::uint8_t v) { b.push_back(v); }
// Least significant byte first: 0x1234 appends 34 then 12.
void put_u16(Bytes& b, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A NUL inside s would end the string early for a reader of NUL-terminated strings.
void put_cstring(Bytes& b, std::string_view s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

Bytes encode_info(const InfoContent& c) {
  Bytes b;
  put_u8(b, 'I');
  put_u8(b, c.protocol);
  put_cstring(b, c.name);
  put_cstring(b, c.map);
  put_cstring(b, c.folder);
  put_cstring(b, c.game);
  put_u16(b, c.app_id);
  put_u8(b, c.players);
  put_u8(b, c.max_players);
  put_u8(b, c.bots);
  put_u8(b, c.server_type);
  put_u8(b, c.environment);
  put_u8(b, c.password ? 1 : 0);
  put_u8(b, c.vac ? 1 : 0);
  put_cstring(b, c.version);
  if (c.omit_edf) return b;
  // Each present extra field sets its flag bit, so port and keywords alone give 0x80 | 0x20 =
  // 0xA0; the fields below follow in a fixed order whatever a forced `edf` says.
  std::uint8_t edf = 0;
  if (c.port) edf |= 0x80;
  if (c.steam_id) edf |= 0x10;
  if (c.spectator) edf |= 0x40;
  if (c.keywords) edf |= 0x20;
  if (c.game_id) edf |= 0x01;
  put_u8(b, c.edf.value_or(edf));
  if (c.port) put_u16(b, *c.port);
  if (c.steam_id) put_u64(b, *c.steam_id);
  if (c.spectator) {
    put_u16(b, c.spectator->first);
    put_cstring(b, c.spectator->second);
  }
  if (c.keywords) put_cstring(b, *c.keywords);
  if (c.game_id) put_u64(b, *c.game_id);
  return b;
}

Bytes encode_players(const std::vector<PlayerEntry>& players, std::optional<std::uint8_t> announced) {
  Bytes b;
  put_u8(b, 'D');
  // `announced` overrides the count byte so it can disagree with the entries actually written.
  put_u8(b, announced.value_or(static_cast<std::uint8_t>(players.size())));
  std::uint8_t index = 0;
  for (auto& p : players) {
    put_u8(b, index++);
    put_cstring(b, p.name);
    put_u32(b, static_cast<std::uint32_t>(p.score));
    std::uint32_t bits;
    // The float is copied bit for bit, so the wire carries its bit pattern little-endian.
    std::memcpy(&bits, &p.duration, 4);
    put_u32(b, bits);
  }
  return b;
}

Bytes encode_payload(const PayloadContent& c) {
  Bytes b;
  put_u8(b, c.version);
  put_u8(b, c.flags);
  put_u16(b, c.dlc_mask);
  // Only version 3 carries the marker byte, and the extra byte follows only when the marker is
  // non-zero.
  if (c.version == 3) {
    put_u8(b, c.v3_marker);
    if (c.v3_marker != 0) put_u8(b, c.v3_extra);
  }
  // Hashes are written as given, not checked against the bits set in dlc_mask.
  for (auto h : c.dlc_hashes) put_u32(b, h);
  put_u8(b, static_cast<std::uint8_t>(c.mods.size()));
  for (auto& m : c.mods) {
    put_u32(b, m.hash);
    put_u8(b, m.width);
    // Widths 1, 4 and 8 write the workshop id truncated to that many bytes, then a one-byte length
    // and the name.
    switch (m.width) {
      case 1: put_u8(b, static_cast<std::uint8_t>(m.workshop_id)); break;
      case 4: put_u32(b, static_cast<std::uint32_t>(m.workshop_id)); break;
      case 8: put_u64(b, m.workshop_id); break;
      case 0x13: put_u32(b, static_cast<std::uint32_t>(m.workshop_id)); continue;  // no name
      default: break;  // a width the client must refuse: nothing more is written
    }
    put_u8(b, static_cast<std::uint8_t>(m.name.size()));
    b.insert(b.end(), m.name.begin(), m.name.end());
  }
  put_u8(b, static_cast<std::uint8_t>(c.signatures.size()));
  for (auto& s : c.signatures) {
    put_u8(b, static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  if (c.description) {
    put_u8(b, static_cast<std::uint8_t>(c.description->size()));
    b.insert(b.end(), c.description->begin(), c.description->end());
  }
  return b;
}

// Uses 0x01 as escape byte: 01 becomes 01 01, 00 becomes 01 02 and FF becomes 01 03, so 00 41 FF
// gives 01 02 41 01 03 and the result can sit inside NUL-terminated rule strings.
Bytes escape_payload(ByteView raw) {
  Bytes out;
  // Reserves one eighth extra as a guess; more escapes only grow the vector.
  out.reserve(raw.size() + raw.size() / 8);
  for (auto byte : raw) {
    switch (byte) {
      case 0x01: out.insert(out.end(), {0x01, 0x01}); break;
      case 0x00: out.insert(out.end(), {0x01, 0x02}); break;
      case 0xFF: out.insert(out.end(), {0x01, 0x03}); break;
      default: out.push_back(byte);
    }
  }
  return out;
}

Bytes encode_rules(const RulesContent& c) {
  std::vector<std::pair<Bytes, Bytes>> binary;
  if (c.payload || c.raw_payload) {
    Bytes escaped = escape_payload(c.raw_payload ? *c.raw_payload : encode_payload(*c.payload));
    // At most 255 chunks, so that every index fits its key byte.
    std::size_t size = std::max<std::size_t>({c.chunk_size, 1, (escaped.size() + 254) / 255});
    // An empty escaped payload gives zero chunks and so no binary rules.
    std::size_t chunks = (escaped.size() + size - 1) / size;
    // Key: the chunk's index (from 1) and the chunk count, so the first byte never exceeds the
    // second and neither is NUL.
    for (std::size_t i = 0; i < chunks; ++i) {
      Bytes key = {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(chunks)};
      auto from = escaped.begin() + static_cast<std::ptrdiff_t>(i * size);
      auto to = escaped.begin() + static_cast<std::ptrdiff_t>(std::min(escaped.size(), (i + 1) * size));
      binary.emplace_back(std::move(key), Bytes(from, to));
    }
    if (c.reverse_chunks) std::reverse(binary.begin(), binary.end());
  }
  Bytes b;
  put_u8(b, 'E');
  // By default the count is the binary chunks plus the text rules.
  put_u16(b, c.announced.value_or(static_cast<std::uint16_t>(binary.size() + c.text.size())));
  auto put_binary = [&] {
    for (auto& [k, v] : binary) {
      b.insert(b.end(), k.begin(), k.end());
      // Each binary key and value is NUL-terminated like a text rule; the escaped value holds no
      // NUL to cut it short.
      b.push_back(0);
      b.insert(b.end(), v.begin(), v.end());
      b.push_back(0);
    }
  };
  // payload_first chooses whether the binary rules come before or after the text rules.
  if (c.payload_first) put_binary();
  for (auto& [k, v] : c.text) {
    put_cstring(b, k);
    put_cstring(b, v);
  }
  if (!c.payload_first) put_binary();
  return b;
}

Bytes encode_challenge(std::int32_t challenge) {
  Bytes b;
  put_u8(b, 'A');
  put_u32(b, static_cast<std::uint32_t>(challenge));
  return b;
}

Bytes single_datagram(ByteView body) {
  // Four 0xFF bytes mark a single-datagram reply; the vector starts filled with 0xFF and the body
  // is copied over everything after them.
  Bytes d(body.size() + 4, 0xFF);
  std::copy(body.begin(), body.end(), d.begin() + 4);
  return d;
}

std::vector<Bytes> split_datagrams(ByteView body, std::size_t fragment_size, std::int32_t id,
                                   bool with_stream_header) {
  Bytes stream;
  // The stream is prefixed with FF FF FF FF, or FE FF FF FF when with_stream_header is false.
  if (with_stream_header) stream = {0xFF, 0xFF, 0xFF, 0xFF};
  else stream = {0xFE, 0xFF, 0xFF, 0xFF};
  stream.insert(stream.end(), body.begin(), body.end());
  // A zero size is raised to 1 so the division below never divides by zero.
  fragment_size = std::max<std::size_t>(fragment_size, 1);
  std::size_t total = (stream.size() + fragment_size - 1) / fragment_size;
  total = std::min<std::size_t>(total, 255);
  // Spreads the bytes evenly: a 3000-byte stream with size 1248 gives 3 fragments, then size (3000
  // + 2) / 3 = 1000; when over 255 would be needed, the count is capped and the size grows
  // instead.
  fragment_size = (stream.size() + total - 1) / total;  // never more than 255 fragments
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < total; ++i) {
    Bytes d;
    // Each fragment header is FE FF FF FF, the id, the fragment count, the index and the slice
    // length, all little-endian.
    put_u32(d, 0xFFFFFFFEu);
    put_u32(d, static_cast<std::uint32_t>(id));
    put_u8(d, static_cast<std::uint8_t>(total));
    put_u8(d, static_cast<std::uint8_t>(i));
    std::size_t from = i * fragment_size, to = std::min(stream.size(), from + fragment_size);
    put_u16(d, static_cast<std::uint16_t>(to - from));
    d.insert(d.end(), stream.begin() + static_cast<std::ptrdiff_t>(from),
             stream.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace corvale::fakes::a2s
