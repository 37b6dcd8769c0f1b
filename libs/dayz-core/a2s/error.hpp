// The error of every server query: one variant per way an exchange or a decoder can fail,
// each with one fixed text that reaches the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace zora_veve::a2s {

struct QueryError {
  struct Truncated {
    std::size_t needed = 0;
    std::size_t remaining = 0;
    bool operator==(const Truncated&) const = default;
  };
  struct NotNulTerminated {
    bool operator==(const NotNulTerminated&) const = default;
  };
  struct UnexpectedHeader {
    std::uint8_t byte = 0;
    bool operator==(const UnexpectedHeader&) const = default;
  };
  struct Timeout {
    bool operator==(const Timeout&) const = default;
  };
  struct SplitInconsistent {
    const char* detail = "";  // one of the fixed detail texts below
    bool operator==(const SplitInconsistent& o) const { return std::string(detail) == o.detail; }
  };
  struct Bzip2Unsupported {
    bool operator==(const Bzip2Unsupported&) const = default;
  };
  struct UnsupportedVersion {
    std::uint8_t version = 0;
    bool operator==(const UnsupportedVersion&) const = default;
  };
  struct Malformed {
    std::string text;
    bool operator==(const Malformed&) const = default;
  };
  struct Io {
    std::string text;  // the operating system's own description
    bool operator==(const Io&) const = default;
  };

  using Kind = std::variant<Truncated, NotNulTerminated, UnexpectedHeader, Timeout,
                            SplitInconsistent, Bzip2Unsupported, UnsupportedVersion, Malformed,
                            Io>;
  Kind kind;

  template <class K>
    requires(!std::is_same_v<K, QueryError> && std::is_constructible_v<Kind, K>)
  QueryError(K k) : kind(std::move(k)) {}

  template <class K>
  bool is() const { return std::holds_alternative<K>(kind); }
  // Short name of the variant ("Truncated", "Timeout", ...), for tallies.
  const char* kind_name() const;
  // The text the user sees.
  std::string message() const;
  bool operator==(const QueryError&) const = default;
};

// Detail texts of SplitInconsistent.
namespace split_detail {
inline constexpr const char* index_out_of_range = "packet index out of range";
inline constexpr const char* count_changed = "packet count changed";
inline constexpr const char* size_limit = "response exceeded size limit";
inline constexpr const char* missing_fragment = "missing fragment";
inline constexpr const char* lacked_header = "reassembled stream lacked its header";
inline constexpr const char* unrecognised_marker = "unrecognised packet marker";
}  // namespace split_detail

inline QueryError truncated(std::size_t needed, std::size_t remaining) {
  return QueryError::Truncated{needed, remaining};
}

}  // namespace zora_veve::a2s
