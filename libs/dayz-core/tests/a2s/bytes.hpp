// Small helpers for building reply bytes in the a2s tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <vector>

#include "dayz-core/a2s/error.hpp"

namespace zora_veve::a2s {
// Test failures show the error's text.
inline void PrintTo(const QueryError& e, std::ostream* os) { *os << e.message(); }
}  // namespace zora_veve::a2s

namespace zora_veve::a2s::testing {

using Bytes = std::vector<std::uint8_t>;

// Concatenates byte lists and texts: cat({1, 2}, "ab", {0}).
struct Piece {
  Bytes bytes;
  Piece(std::initializer_list<int> b) {
    for (int x : b) bytes.push_back(static_cast<std::uint8_t>(x));
  }
  Piece(std::string_view s) : bytes(s.begin(), s.end()) {}
  Piece(const char* s) : Piece(std::string_view(s)) {}
  Piece(const Bytes& b) : bytes(b) {}
};

inline Bytes cat(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (auto& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

// A text followed by its NUL.
inline Bytes cstr(std::string_view s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

}  // namespace zora_veve::a2s::testing
