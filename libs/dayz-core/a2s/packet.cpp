/*
 * Builds request datagrams, implements the little-endian reader that keeps its first error, and
 * reassembles one request cycle's datagrams into a reply body. Every typed read goes through take
 * or has, so one shortfall records a truncated error and makes each later read yield zero or
 * empty. ReplyAssembler::feed keeps its slots, fill flags and counters across calls. It reads each
 * datagram's marker and fragment header with a PacketReader, then reads the joined stream with a
 * second one to check and strip its inner marker.
 */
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
  // Byte i lands at bit 8*i, so bytes 34 12 give 0x1234 for u16. The inner cast widens the byte to
  // T before the shift, so shifts up to 56 for u64 stay in range.
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  return v;
}

template <class T>
T read_le(PacketReader& r) {
  ByteView b = r.take(sizeof(T));
  // take has already recorded the shortfall, so a short read yields 0 here.
  return b.empty() ? T{0} : load_le<T>(b.data());
}

// One fragment of a split reply, after its marker.
struct Fragment {
  std::uint8_t total = 0;   // fragments in the reply
  std::uint8_t number = 0;  // this one's place, from 0
  ByteView payload;
};

// The reply's id (high bit set: compressed with bzip2), the fragment count, this fragment's
// number and the fragment size the server uses, then the fragment's bytes.
QueryResult<Fragment> read_fragment(PacketReader& r) {
  const std::int32_t id = r.i32();
  // A compressed reply is refused only when the id was actually read; a short read falls through
  // to the error check below.
  if (r.ok() && id < 0) return fail(QueryError::Bzip2Unsupported{});
  Fragment f;
  f.total = r.u8();
  f.number = r.u8();
  r.skip(2);  // the server's fragment size
  if (!r.ok()) return fail(*r.error());
  // This also rejects a count of 0, since every number is at least 0.
  if (f.number >= f.total) return fail(QueryError::SplitInconsistent{split_detail::index_out_of_range});
  f.payload = r.rest();
  return f;
}

}  // namespace

Bytes build_request(std::uint8_t type, ByteView payload, std::int32_t challenge) {
  // The nine fixed bytes are the four marker bytes, the type and four challenge bytes. Filling
  // with FF writes the marker for free: an empty payload with kNoChallenge yields FF FF FF FF, the
  // type, FF FF FF FF.
  Bytes out(payload.size() + 9, 0xFF);
  out[4] = type;
  std::copy(payload.begin(), payload.end(), out.begin() + 5);
  auto c = static_cast<std::uint32_t>(challenge);
  // Going through uint32 keeps the shifts well defined for a negative challenge.
  for (std::size_t i = 0; i < 4; ++i) out[5 + payload.size() + i] = static_cast<std::uint8_t>(c >> (8 * i));
  return out;
}

void PacketReader::fail(QueryError error) {
  if (!error_) error_ = std::move(error);
}

bool PacketReader::has(std::size_t n) {
  if (error_) return false;
  if (remaining() >= n) return true;
  // The error records how many bytes were needed and how many were left.
  fail(truncated(n, remaining()));
  return false;
}

std::uint8_t PacketReader::u8() { return has(1) ? bytes_[pos_++] : 0; }
std::uint16_t PacketReader::u16() { return read_le<std::uint16_t>(*this); }
std::uint32_t PacketReader::u32() { return read_le<std::uint32_t>(*this); }
std::uint64_t PacketReader::u64() { return read_le<std::uint64_t>(*this); }
std::int32_t PacketReader::i32() { return static_cast<std::int32_t>(u32()); }

float PacketReader::f32() {
  std::uint32_t bits = u32();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

ByteView PacketReader::take(std::size_t n) {
  if (!has(n)) return {};
  ByteView out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::string PacketReader::text(std::size_t n) { return text::to_valid_utf8(as_chars(take(n))); }

ByteView PacketReader::cstring_bytes() {
  if (error_) return {};
  const void* nul = at_end() ? nullptr : std::memchr(bytes_.data() + pos_, 0, remaining());
  if (!nul) {
    fail(QueryError::NotNulTerminated{});
    return {};
  }
  auto len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (bytes_.data() + pos_));
  ByteView out = bytes_.subspan(pos_, len);
  // The +1 steps over the NUL, which is not part of the returned view.
  pos_ += len + 1;
  return out;
}

std::string PacketReader::cstring() { return text::to_valid_utf8(as_chars(cstring_bytes())); }

std::vector<std::string> PacketReader::string_list() {
  const std::uint8_t count = u8();
  std::vector<std::string> out;
  // The cap bounds the allocation made before any entry has proved to be present.
  out.reserve(std::min<std::size_t>(count, 64));
  for (unsigned i = 0; i < count && ok(); ++i) {
    std::uint8_t len = u8();
    // An empty entry consumes only its length byte.
    if (len == 0) continue;
    out.push_back(text(len));
  }
  return out;
}

QueryResult<std::optional<Bytes>> ReplyAssembler::feed(ByteView datagram) {
  PacketReader r(datagram);
  const std::int32_t marker = r.i32();
  if (!r.ok()) return fail(*r.error());
  if (marker == kSinglePacket) {
    ByteView body = r.rest();
    return std::optional<Bytes>(Bytes(body.begin(), body.end()));
  }
  if (marker != kSplitPacket) return fail(QueryError::SplitInconsistent{split_detail::unrecognised_marker});

  ZV_TRY(fragment, read_fragment(r));
  // The first fragment sizes the slots; a single-packet reply returns before reaching here.
  if (total_ == 0) {
    total_ = fragment.total;
    slots_.assign(total_, Bytes{});
    filled_.assign(total_, false);
  } else if (fragment.total != total_) {
    return fail(QueryError::SplitInconsistent{split_detail::count_changed});
  }
  bytes_ += fragment.payload.size();
  // Bytes are counted before the duplicate check, so repeated fragments also count toward the
  // limit.
  if (bytes_ > kMaxSplitPayload) return fail(QueryError::SplitInconsistent{split_detail::size_limit});
  // A repeated fragment keeps its first copy and does not advance received_.
  if (!filled_[fragment.number]) {
    slots_[fragment.number].assign(fragment.payload.begin(), fragment.payload.end());
    filled_[fragment.number] = true;
    ++received_;
  }
  // An empty optional tells the caller that more fragments are due.
  if (received_ < total_) return std::optional<Bytes>();

  Bytes stream;
  std::size_t size = 0;
  for (auto& s : slots_) size += s.size();
  stream.reserve(size);
  // Fragments are joined by their number, not by their order of arrival.
  for (std::size_t i = 0; i < total_; ++i) {
    if (!filled_[i]) return fail(QueryError::SplitInconsistent{split_detail::missing_fragment});
    stream.insert(stream.end(), slots_[i].begin(), slots_[i].end());
  }
  // The reassembled reply starts with a single-packet marker of its own.
  PacketReader whole(stream);
  const std::int32_t stream_marker = whole.i32();
  if (!whole.ok()) return fail(*whole.error());
  if (stream_marker != kSinglePacket) {
    return fail(QueryError::SplitInconsistent{split_detail::lacked_header});
  }
  // Dropping the inner marker leaves the type byte first, as for a single-packet reply.
  stream.erase(stream.begin(), stream.begin() + 4);
  return std::optional<Bytes>(std::move(stream));
}

}  // namespace zora_veve::a2s
