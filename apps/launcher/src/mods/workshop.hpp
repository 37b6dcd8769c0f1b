// The public Workshop details of the Steam Web API (GetPublishedFileDetails, asked without a
// key): titles and sizes for the mods view, remote update times for the update checks, and
// the preview images with their memory and file caches.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "dayz-core/support/json.hpp"
#include "dayz-core/support/result.hpp"

namespace corvale::mods {

namespace fs = std::filesystem;

// The error of the Workshop web requests.
struct PreviewError {
  enum class Kind { NoPreview, Unreachable };
  Kind kind = Kind::Unreachable;
  std::string text;  // Unreachable: the failure's text

  static PreviewError no_preview() { return {Kind::NoPreview, {}}; }
  static PreviewError unreachable(std::string text) { return {Kind::Unreachable, std::move(text)}; }
  // "Steam returned no preview for this mod" or "could not reach Steam: " + text.
  std::string message() const;
  bool operator==(const PreviewError&) const = default;
};

// Where the Workshop requests go and how long each may take. Tests point it at the loopback
// double and shorten the waits.
struct WorkshopApi {
  std::string base_url;  // empty: the configured Steam Web API host
  std::chrono::milliseconds details_timeout{20'000};
  std::chrono::milliseconds preview_details_timeout{15'000};
  std::chrono::milliseconds preview_timeout{20'000};
  std::size_t max_details_body = 16u << 20;  // 100 items with long descriptions fit easily
  // A preview address must begin with this (loopback tests use "http://").
  std::string preview_scheme = "https://";
  // The join's and the details panel's update check waits this long for the update times.
  std::chrono::milliseconds update_check_limit{4'000};
  // Waits the given time; the update check races it against the request. None: a timer.
  std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> wait;

  std::string url() const;  // the base, then the method's path
};

inline constexpr std::size_t kDetailsBatch = 100;
inline constexpr std::string_view kFileDetailsPath = "/ISteamRemoteStorage/GetPublishedFileDetails/v1/";

// "itemcount=N&publishedfileids%5B0%5D=id..."
std::string file_details_body(std::span<const std::uint64_t> ids);

// The item objects of one answer, with the document they live in.
struct FileDetails {
  std::optional<zora_veve::json::Document> document;
  std::vector<zora_veve::json::Value> items;  // borrow from `document`
};

// One request for at most 100 ids. A transport failure, status 400-599, an unreadable body or
// one that is not JSON is Unreachable with the client's text; an answer of another shape
// has no items.
boost::asio::awaitable<zora_veve::Result<FileDetails, PreviewError>> get_published_file_details(
    const WorkshopApi& api, std::vector<std::uint64_t> ids, std::chrono::milliseconds timeout);

// An unsigned integer, or a text of an optional '+' and decimal digits, at most 2^64 - 1.
std::optional<std::uint64_t> workshop_number(zora_veve::json::Value v);

struct ModDetails {
  std::uint64_t workshop_id = 0;
  std::optional<std::string> title;
  std::optional<std::uint64_t> size_bytes;
  bool operator==(const ModDetails&) const = default;
};

// None unless the item is an object with a non-zero id; title and size only when its result
// is the integer 1 (a blank title and a zero size are none).
std::optional<ModDetails> details_from_item(zora_veve::json::Value item);
std::vector<ModDetails> details_from_reply(const std::vector<zora_veve::json::Value>& items);
// By the first position of each id in `requested`, unknown ids last; stable.
void sort_details_by_request(std::vector<ModDetails>& details,
                             const std::vector<std::uint64_t>& requested);

using UpdateTimes = std::map<std::uint64_t, std::uint32_t>;

// The remote update times of items whose result is 1, in sequential batches of 100; no ids
// makes no request. A failing batch fails the whole call.
boost::asio::awaitable<zora_veve::Result<UpdateTimes, PreviewError>> fetch_update_times(
    const WorkshopApi& api, std::vector<std::uint64_t> ids);

// The process-wide update-time cache: merged into, never cleared.
void cache_update_times(const UpdateTimes& times);
std::optional<std::uint32_t> cached_update_time(std::uint64_t id);
// A local copy installed at `installed_at` (Unix seconds) is older than the cached remote time.
bool newer_remote_time(std::uint64_t id, std::uint64_t installed_at);

// ---- Previews -------------------------------------------------------------------------------

inline constexpr std::size_t kPreviewMaxBytes = 1u << 20;

std::string base64_encode(std::string_view bytes);
// "data:" + type + ";base64," + base64.
std::string data_url(std::string_view media_type, std::string_view bytes);

// The media type the bytes are by their first bytes, of the four the page shows (PNG, JPEG,
// GIF, WebP); none for anything else.
std::optional<std::string_view> sniff_image_type(std::string_view bytes);
// "jpg", "png", "gif" or "webp"; any other type "jpg".
std::string_view preview_extension(std::string_view media_type);

// The process-wide preview map: a data URL, or none for "Steam has no preview".
void cached_preview(std::uint64_t id, std::optional<std::string> data_url);
// None: nothing recorded; an inner none: recorded as having no preview.
std::optional<std::optional<std::string>> lookup_preview(std::uint64_t id);

// Writes cache_dir/previews/<id>.<ext> through a temporary file renamed into place, so a
// reader never sees half a file. Every failure is silent.
void store_preview(std::uint64_t id, const fs::path& cache_dir, std::string_view bytes,
                   std::string_view media_type);
// The data URL of the first preview file (jpg, png, gif, webp) of 1 byte to 1 MiB whose bytes
// are the image type of its extension.
std::optional<std::string> read_preview_file(std::uint64_t id, const fs::path& cache_dir);

// The preview of one item: from memory, from the files, else from the Workshop (recorded in
// memory and written to the files).
boost::asio::awaitable<zora_veve::Result<std::string, PreviewError>> mod_preview_data_url(
    const WorkshopApi& api, std::uint64_t id, fs::path cache_dir);

}  // namespace corvale::mods

template <>
struct zora_veve::json::Record<corvale::mods::ModDetails> {
  using D = corvale::mods::ModDetails;
  static constexpr std::string_view name = "ModDetails";
  static constexpr auto fields =
      std::make_tuple(json::req("workshop_id", &D::workshop_id), json::opt("title", &D::title),
                      json::opt("size_bytes", &D::size_bytes));
};
