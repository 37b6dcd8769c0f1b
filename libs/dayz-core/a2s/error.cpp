/*
 * Gives each QueryError variant a short name and a text for the user. kind_name indexes a fixed
 * table by the variant's index, so the table's order must follow the alternatives of Kind. message
 * visits the variant with one lambda per alternative and formats that alternative's fields with
 * fmt.
 */
#include "dayz-core/a2s/error.hpp"

#include <fmt/format.h>

namespace zora_veve::a2s {

namespace {
// Inherits every lambda's call operator, so std::visit finds one overload per alternative; the
// deduction guide below lets Overload{...} take its types from the lambdas.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

const char* QueryError::kind_name() const {
  static constexpr const char* names[] = {
      "Truncated",         "NotNulTerminated",   "UnexpectedHeader", "Timeout", "SplitInconsistent",
      "Bzip2Unsupported", "UnsupportedVersion", "Malformed",        "Io"};
  // index() runs from 0 to 8, matching the nine names in the same order as Kind.
  return names[kind.index()];
}

std::string QueryError::message() const {
  return std::visit(
      Overload{
          [](const Truncated& e) {
            return fmt::format("needed {} bytes but only {} remain", e.needed, e.remaining);
          },
          [](const NotNulTerminated&) { return std::string("string was not NUL-terminated"); },
          [](const UnexpectedHeader& e) {
            // {:02x} prints the byte as two lower-case hex digits, e.g. 0x0a.
            return fmt::format("unexpected response header 0x{:02x}", e.byte);
          },
          [](const Timeout&) { return std::string("server did not respond within the timeout"); },
          [](const SplitInconsistent& e) {
            return fmt::format("split response was inconsistent: {}", e.detail);
          },
          [](const Bzip2Unsupported&) {
            return std::string("bzip2-compressed responses are not supported");
          },
          [](const UnsupportedVersion& e) {
            return fmt::format("unsupported server browser protocol version {}", e.version);
          },
          [](const Malformed& e) { return fmt::format("malformed response: {}", e.text); },
          [](const Io& e) { return fmt::format("network error: {}", e.text); },
      },
      kind);
}

}  // namespace zora_veve::a2s
