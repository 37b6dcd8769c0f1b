// Decodes arbitrary bytes as an A2S_INFO body; a decoded server writes JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/json.hpp"

using namespace zora_veve;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto info = a2s::parse_info(a2s::ByteView(data, size));
  if (!info) {
    (void)info.error().message();
    return 0;
  }
  std::string out = json::to_json(*info);
  // A decoded server must write text that the JSON parser accepts; otherwise the run aborts.
  if (!json::Document::parse(out)) std::abort();
  if (info->keywords) {
    // A round trip of the keywords alone: three fields must survive to_json then from_json, and a
    // failed read or any difference aborts.
    auto back = json::from_json<a2s::Keywords>(json::to_json(*info->keywords));
    if (!back || back->first_person_only != info->keywords->first_person_only ||
        back->queue_size != info->keywords->queue_size || back->time != info->keywords->time) {
      std::abort();
    }
  }
  return 0;
}
