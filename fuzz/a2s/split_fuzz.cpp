// Feeds a request cycle's datagrams to the reassembly: the input is a sequence of
// [length byte pair, datagram] records. Whatever arrives, the outcome is a body, a wait or an
// error, and a body never exceeds the fragment limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dayz-core/a2s/packet.hpp"

using namespace zora_veve::a2s;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReplyAssembler assembler;
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    std::size_t len = (data[pos] | (data[pos + 1] << 8)) % (kMaxDatagram + 1);
    pos += 2;
    len = std::min(len, size - pos);
    auto r = assembler.feed(ByteView(data + pos, len));
    pos += len;
    if (!r) {
      (void)r.error().message();
      break;
    }
    if (*r) {
      if ((*r)->size() > kMaxSplitPayload) std::abort();
      break;
    }
  }
  return 0;
}
