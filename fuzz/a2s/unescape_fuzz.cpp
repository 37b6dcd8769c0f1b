// The payload unescaping: never longer than its input, undoes the servers' escaping, and the
// payload decoder takes whatever it yields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dayz-core/a2s/rules.hpp"

using namespace zora_veve::a2s;

namespace {
Bytes escape(ByteView raw) {
  Bytes out;
  for (auto b : raw) {
    if (b == 0x01) out.insert(out.end(), {0x01, 0x01});
    else if (b == 0x00) out.insert(out.end(), {0x01, 0x02});
    else if (b == 0xFF) out.insert(out.end(), {0x01, 0x03});
    else out.push_back(b);
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  Bytes plain = unescape_payload(in);
  if (plain.size() > size) std::abort();
  if (unescape_payload(escape(in)) != Bytes(in.begin(), in.end())) std::abort();
  if (!plain.empty()) {
    auto p = parse_payload(plain);
    if (!p) (void)p.error().message();
  }
  return 0;
}
