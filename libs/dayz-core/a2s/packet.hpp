// Byte-level pieces of the server query protocol: the markers and request types, the request
// datagram, the little-endian reader every reply decoder uses, the message descriptor a query
// is made from, and the reassembly of one request cycle's datagrams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dayz-core/a2s/error.hpp"
#include "dayz-core/support/result.hpp"

namespace zora_veve::a2s {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

template <class T>
using QueryResult = zora_veve::Result<T, QueryError>;

// The first four bytes of every datagram, little-endian.
inline constexpr std::int32_t kSinglePacket = -1;  // FF FF FF FF: the whole reply follows
inline constexpr std::int32_t kSplitPacket = -2;   // FE FF FF FF: one fragment of a reply

// Request and reply types in use.
inline constexpr std::uint8_t kInfoRequest = 0x54;
inline constexpr std::uint8_t kInfoReply = 0x49;
inline constexpr std::uint8_t kPlayerRequest = 0x55;
inline constexpr std::uint8_t kPlayerReply = 0x44;
inline constexpr std::uint8_t kRulesRequest = 0x56;
inline constexpr std::uint8_t kRulesReply = 0x45;
inline constexpr std::uint8_t kChallengeReply = 0x41;
inline constexpr std::int32_t kNoChallenge = -1;

inline constexpr std::size_t kMaxDatagram = 4096;          // taken from one datagram
inline constexpr std::size_t kMaxSplitPayload = 1u << 20;  // fragment bytes per request cycle

// One request and the reply type that answers it. `payload` is borrowed: it must outlive the
// exchange (the payloads of the messages are static).
struct Request {
  std::uint8_t type = 0;
  ByteView payload;
  std::uint8_t reply = 0;
};

// A query as data: its request and the decoder of the reply's body (after the type byte).
// Each message's header defines its own (kInfoQuery, kPlayersQuery, kRulesQuery); the
// transport knows none of them.
template <class Reply>
struct Message {
  Request request;
  QueryResult<Reply> (*decode)(ByteView body) = nullptr;
};

// FF FF FF FF, the type, the payload, the challenge (little-endian).
Bytes build_request(std::uint8_t type, ByteView payload, std::int32_t challenge);

// A read position over borrowed bytes that keeps its first error: a read that runs short
// records the error and yields zero (or empty), and so does every read after it. A decoder
// reads one field per line and asks once, at the end, with finish().
class PacketReader {
 public:
  explicit PacketReader(ByteView bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
  // Nothing more to read: no bytes left, or a read has failed.
  bool at_end() const { return error_ || remaining() == 0; }
  bool ok() const { return !error_; }
  const std::optional<QueryError>& error() const { return error_; }

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int32_t i32();
  float f32();
  ByteView take(std::size_t n);
  void skip(std::size_t n) { (void)take(n); }
  // Every byte left.
  ByteView rest() { return take(remaining()); }
  // `n` bytes as UTF-8 text (invalid sequences become U+FFFD).
  std::string text(std::size_t n);
  // The bytes up to the next NUL as UTF-8 (invalid sequences become U+FFFD); skips the NUL.
  std::string cstring();
  // The raw bytes up to the next NUL; skips the NUL.
  ByteView cstring_bytes();
  // A count byte, then per entry a length byte and that many bytes; empty entries dropped.
  std::vector<std::string> string_list();

  // Records `error` unless an earlier one is kept; nothing is read after it.
  void fail(QueryError error);
  // `value` when every read succeeded, otherwise the first error.
  template <class T>
  QueryResult<T> finish(T value) && {
    if (error_) return zora_veve::fail(std::move(*error_));
    return value;
  }

 private:
  bool has(std::size_t n);

  ByteView bytes_;
  std::size_t pos_ = 0;
  std::optional<QueryError> error_;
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
