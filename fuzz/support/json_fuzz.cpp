// Reads arbitrary bytes as JSON and as a record with every field shape; whatever comes in,
// the reader must answer with a value or an error, and what it writes must read back.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"

namespace json = zora_veve::json;

namespace {
struct Inner {
  uint8_t a = 0;
  std::optional<float> f;
  bool operator==(const Inner&) const = default;
};
struct Outer {
  zora_veve::net::SocketAddr addr;
  uint64_t big = 0;
  int32_t small = 0;
  std::string text;
  std::vector<std::optional<uint16_t>> list;
  std::optional<Inner> inner;
  std::map<std::string, bool> flags;
  bool flag = false;
};
}  // namespace

template <>
struct json::Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields =
      std::make_tuple(json::req("a", &Inner::a), json::opt("f", &Inner::f));
};
template <>
struct json::Record<Outer> {
  static constexpr std::string_view name = "Outer";
  static constexpr auto fields = std::make_tuple(
      json::req("addr", &Outer::addr), json::req("big", &Outer::big),
      json::opt("small", &Outer::small), json::opt("text", &Outer::text),
      json::opt("list", &Outer::list).skip_if(json::is_empty), json::opt("inner", &Outer::inner),
      json::opt("flags", &Outer::flags), json::opt("flag", &Outer::flag).skip_if(json::is_false));
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = json::Document::parse(text);
  if (doc) {
    auto root = doc->root();
    (void)root.describe();
    (void)root.to_text();
    auto outer = json::read<Outer>(root);
    if (outer) {
      auto written = json::to_json(*outer);
      auto again = json::from_json<Outer>(written);
      if (!again) std::abort();  // what we write must read back
      if (json::to_json(*again) != written) std::abort();
    }
    (void)json::read<std::vector<Inner>>(root);
  }
  return 0;
}
