// Byte-level pieces of the server query protocol: the request datagram, the little-endian
// reader every reply decoder uses, and the reassembly of one request cycle's datagrams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dayz-core/a2s/error.hpp"
#include "dayz-core/support/result.hpp"

namespace zora_veve::a2s {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

template <class T>
using QueryResult = zora_veve::Result<T, QueryError>;

// Request and reply types in use.
inline constexpr std::uint8_t kInfoRequest = 0x54;
inline constexpr std::uint8_t kInfoReply = 0x49;
inline constexpr std::uint8_t kPlayerRequest = 0x55;
inline constexpr std::uint8_t kPlayerReply = 0x44;
inline constexpr std::uint8_t kRulesRequest = 0x56;
inline constexpr std::uint8_t kRulesReply = 0x45;
inline constexpr std::uint8_t kChallengeReply = 0x41;
inline constexpr std::int32_t kNoChallenge = -1;
// "Source Engine Query" and its NUL.
inline constexpr std::uint8_t kInfoPayload[20] = {'S', 'o', 'u', 'r', 'c', 'e', ' ', 'E', 'n', 'g',
                                                  'i', 'n', 'e', ' ', 'Q', 'u', 'e', 'r', 'y', 0};

inline constexpr std::size_t kMaxDatagram = 4096;          // taken from one datagram
inline constexpr std::size_t kMaxSplitPayload = 1u << 20;  // fragment bytes per request cycle

// FF FF FF FF, the type, the payload, the challenge (little-endian).
Bytes build_request(std::uint8_t type, ByteView payload, std::int32_t challenge);

// A read position over borrowed bytes; every read checks what is left.
class PacketReader {
 public:
  explicit PacketReader(ByteView bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
  std::size_t position() const { return pos_; }
  bool at_end() const { return remaining() == 0; }

  QueryResult<std::uint8_t> read_u8();
  QueryResult<std::uint16_t> read_u16();
  QueryResult<std::uint32_t> read_u32();
  QueryResult<std::uint64_t> read_u64();
  QueryResult<std::int32_t> read_i32();
  QueryResult<float> read_f32();
  QueryResult<ByteView> take(std::size_t n);
  // The bytes up to the next NUL as UTF-8 (invalid sequences become U+FFFD); skips the NUL.
  QueryResult<std::string> read_cstring();
  // The raw bytes up to the next NUL; skips the NUL.
  QueryResult<ByteView> read_cstring_bytes();
  // A count byte, then per entry a length byte and that many bytes; empty entries dropped.
  QueryResult<std::vector<std::string>> read_string_list();

 private:
  ByteView bytes_;
  std::size_t pos_ = 0;
};

// The datagrams of one request cycle, fed in arrival order. `feed` yields the response body
// (type byte first) once it is complete, nothing while fragments are still due, or the error
// that ends the cycle. Holds at most kMaxSplitPayload bytes of fragments.
class ReplyAssembler {
 public:
  QueryResult<std::optional<Bytes>> feed(ByteView datagram);

 private:
  std::vector<Bytes> slots_;
  std::vector<bool> filled_;
  std::size_t total_ = 0;  // 0 until the first fragment
  std::size_t received_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace zora_veve::a2s
