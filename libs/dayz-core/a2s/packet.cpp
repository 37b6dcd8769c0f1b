#include "dayz-core/a2s/packet.hpp"

#include <algorithm>
#include <cstring>

#include "dayz-core/support/text.hpp"

namespace zora_veve::a2s {

namespace {
std::string_view as_chars(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
template <class T>
T load_le(const std::uint8_t* p) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  return v;
}
}  // namespace

Bytes build_request(std::uint8_t type, ByteView payload, std::int32_t challenge) {
  Bytes out(payload.size() + 9, 0xFF);
  out[4] = type;
  std::copy(payload.begin(), payload.end(), out.begin() + 5);
  auto c = static_cast<std::uint32_t>(challenge);
  for (std::size_t i = 0; i < 4; ++i) out[5 + payload.size() + i] = static_cast<std::uint8_t>(c >> (8 * i));
  return out;
}

QueryResult<std::uint8_t> PacketReader::read_u8() {
  if (remaining() < 1) return fail(truncated(1, 0));
  return bytes_[pos_++];
}

#define ZV_A2S_READ_LE(name, T)                                         \
  QueryResult<T> PacketReader::name() {                                 \
    if (remaining() < sizeof(T)) return fail(truncated(sizeof(T), remaining())); \
    T v = load_le<T>(bytes_.data() + pos_);                             \
    pos_ += sizeof(T);                                                  \
    return v;                                                           \
  }
ZV_A2S_READ_LE(read_u16, std::uint16_t)
ZV_A2S_READ_LE(read_u32, std::uint32_t)
ZV_A2S_READ_LE(read_u64, std::uint64_t)
#undef ZV_A2S_READ_LE

QueryResult<std::int32_t> PacketReader::read_i32() {
  ZV_TRY(v, read_u32());
  return static_cast<std::int32_t>(v);
}

QueryResult<float> PacketReader::read_f32() {
  ZV_TRY(v, read_u32());
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

QueryResult<ByteView> PacketReader::take(std::size_t n) {
  if (remaining() < n) return fail(truncated(n, remaining()));
  ByteView out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

QueryResult<ByteView> PacketReader::read_cstring_bytes() {
  if (at_end()) return fail(QueryError::NotNulTerminated{});
  const std::uint8_t* begin = bytes_.data() + pos_;
  const void* nul = std::memchr(begin, 0, remaining());
  if (!nul) return fail(QueryError::NotNulTerminated{});
  auto len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - begin);
  ByteView out = bytes_.subspan(pos_, len);
  pos_ += len + 1;
  return out;
}

QueryResult<std::string> PacketReader::read_cstring() {
  ZV_TRY(raw, read_cstring_bytes());
  return text::to_valid_utf8(as_chars(raw));
}

QueryResult<std::vector<std::string>> PacketReader::read_string_list() {
  ZV_TRY(count, read_u8());
  std::vector<std::string> out;
  out.reserve(std::min<std::size_t>(count, 64));
  for (unsigned i = 0; i < count; ++i) {
    ZV_TRY(len, read_u8());
    if (len == 0) continue;
    ZV_TRY(raw, take(len));
    out.push_back(text::to_valid_utf8(as_chars(raw)));
  }
  return out;
}

QueryResult<std::optional<Bytes>> ReplyAssembler::feed(ByteView d) {
  const std::size_t n = d.size();
  if (n < 4) return fail(truncated(4, n));
  auto header = static_cast<std::int32_t>(load_le<std::uint32_t>(d.data()));
  if (header == -1) return std::optional<Bytes>(Bytes(d.begin() + 4, d.end()));
  if (header != -2) return fail(QueryError::SplitInconsistent{split_detail::unrecognised_marker});

  if (n < 8) return fail(truncated(4, n - 4));
  auto id = static_cast<std::int32_t>(load_le<std::uint32_t>(d.data() + 4));
  if (id < 0) return fail(QueryError::Bzip2Unsupported{});
  if (n < 10) return fail(truncated(1, 0));
  if (n < 12) return fail(truncated(2, n - 10));
  std::size_t total = d[8], number = d[9];
  if (number >= total) return fail(QueryError::SplitInconsistent{split_detail::index_out_of_range});
  if (total_ == 0) {
    total_ = total;
    slots_.assign(total, Bytes{});
    filled_.assign(total, false);
  } else if (total != total_) {
    return fail(QueryError::SplitInconsistent{split_detail::count_changed});
  }
  ByteView payload = d.subspan(12);
  bytes_ += payload.size();
  if (bytes_ > kMaxSplitPayload) return fail(QueryError::SplitInconsistent{split_detail::size_limit});
  if (!filled_[number]) {
    slots_[number].assign(payload.begin(), payload.end());
    filled_[number] = true;
    ++received_;
  }
  if (received_ < total_) return std::optional<Bytes>();

  Bytes stream;
  std::size_t size = 0;
  for (auto& s : slots_) size += s.size();
  stream.reserve(size);
  for (std::size_t i = 0; i < total_; ++i) {
    if (!filled_[i]) return fail(QueryError::SplitInconsistent{split_detail::missing_fragment});
    stream.insert(stream.end(), slots_[i].begin(), slots_[i].end());
  }
  PacketReader r(stream);
  ZV_TRY(stream_header, r.read_u32());
  if (stream_header != 0xFFFFFFFFu) {
    return fail(QueryError::SplitInconsistent{split_detail::lacked_header});
  }
  stream.erase(stream.begin(), stream.begin() + 4);
  return std::optional<Bytes>(std::move(stream));
}

}  // namespace zora_veve::a2s
