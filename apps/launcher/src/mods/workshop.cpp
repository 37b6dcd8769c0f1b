/*
 * Fetches Workshop item details from the Steam Web API and turns the JSON items into mod details,
 * remote update times and preview images. Every details request goes through
 * get_published_file_details: fetch_update_times calls it once per batch, and download_preview
 * calls it for one id to learn the preview address before fetching the image. Two process-wide
 * maps, each behind its own mutex, hold shared state: update times, which are merged in, and
 * previews keyed by id, where a stored none means Steam has no preview. mod_preview_data_url looks
 * in memory first, then in the files under cache_dir/previews, then on the network, and a download
 * records its result in both caches.
 */
#include "mods/workshop.hpp"

#include "mods/steam.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <unistd.h>

#include "build_settings.hpp"
#include "mods/mod.hpp"
#include "dayz-core/support/http.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale::mods {

namespace http = zora_veve::http;
namespace json = zora_veve::json;
namespace text = zora_veve::text;
using zora_veve::fail;
using zora_veve::Result;

namespace {
// The last three become the text of Unreachable errors, so a non-image answer reads "could not
// reach Steam: that URL is not an image".
constexpr std::string_view kNoPreview = "Steam returned no preview for this mod";
constexpr std::string_view kNotAnImage = "that URL is not an image";
constexpr std::string_view kTooLarge = "preview is larger than a thumbnail should be";
constexpr std::string_view kDecodeBody = "error decoding response body";
}  // namespace

std::string PreviewError::message() const {
  if (kind == Kind::NoPreview) return std::string(kNoPreview);
  return "could not reach Steam: " + text;
}

std::string WorkshopApi::url() const {
  // An empty base_url falls back to the build's host. Trailing slashes are dropped so that
  // kFileDetailsPath, which begins with '/', is joined with a single slash.
  std::string base = base_url.empty() ? std::string(build::steam_web_api_host) : base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(kFileDetailsPath);
}

std::string file_details_body(std::span<const std::uint64_t> ids) {
  // Uses the indexed form with percent-encoded brackets: ids {7, 9} give
  // "itemcount=2&publishedfileids%5B0%5D=7&publishedfileids%5B1%5D=9".
  std::string body = fmt::format("itemcount={}", ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    body += fmt::format("&publishedfileids%5B{}%5D={}", i, ids[i]);
  }
  return body;
}

boost::asio::awaitable<Result<FileDetails, PreviewError>> get_published_file_details(
    const WorkshopApi& api, std::vector<std::uint64_t> ids, std::chrono::milliseconds timeout) {
  http::Settings settings;
  settings.timeout = timeout;
  // The same cap bounds the HTTP body and the JSON parser at 73, so an oversized answer fails
  // either as a body error or as a decode error.
  settings.max_body_bytes = api.max_details_body;
  http::Client client(settings);
  http::Request request;
  request.method = "POST";
  request.url = api.url();
  request.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
  request.body = file_details_body(ids);
  auto reply = co_await client.send(std::move(request));
  if (!reply) co_return fail(PreviewError::unreachable(reply.error().describe()));
  // Any 4xx or 5xx status becomes Unreachable with the client's status text before the body is
  // looked at. Other statuses go on to the body checks.
  if (reply->status >= 400 && reply->status <= 599) {
    co_return fail(PreviewError::unreachable(http::status_error_text(reply->status)));
  }
  if (reply->body_error) co_return fail(PreviewError::unreachable(reply->body_error->describe()));
  json::Limits limits;
  limits.max_bytes = api.max_details_body;
  auto doc = json::Document::parse(reply->body, limits);
  if (!doc) co_return fail(PreviewError::unreachable(std::string(kDecodeBody)));
  FileDetails out;
  // The document is stored in out before its root is taken, so the items point into the document
  // that travels with them.
  out.document = std::move(*doc);
  auto root = out.document->root();
  // A missing level or a value of the wrong kind leaves items empty instead of failing. For
  // example, {"response":{}} succeeds with no items.
  if (auto response = root.find("response")) {
    if (response->kind() == json::Kind::object) {
      if (auto list = response->find("publishedfiledetails");
          list && list->kind() == json::Kind::array) {
        out.items.reserve(list->size());
        // Every element is kept whatever its kind; item_id filters them later.
        list->for_each_element([&](json::Value v) {
          out.items.push_back(v);
          return true;
        });
      }
    }
  }
  co_return out;
}

std::optional<std::uint64_t> workshop_number(json::Value v) {
  // Integers are read directly and strings go through parse_workshop_id, so both 123 and "123"
  // give 123. Any other kind gives none.
  if (v.kind() == json::Kind::integer) return v.as_u64();
  if (auto s = v.as_string()) return parse_workshop_id(*s);
  return std::nullopt;
}

namespace {

std::optional<std::uint64_t> item_id(json::Value item) {
  if (item.kind() != json::Kind::object) return std::nullopt;
  auto id_value = item.find("publishedfileid");
  if (!id_value) return std::nullopt;
  auto id = workshop_number(*id_value);
  // A zero id is dropped just like a missing one.
  if (!id || *id == 0) return std::nullopt;
  return id;
}

bool result_ok(json::Value item) {
  auto result = item.find("result");
  // Only the integer 1 passes; a string "1" or any other code fails.
  return result && result->kind() == json::Kind::integer && result->as_i64() == 1;
}

}  // namespace

std::optional<ModDetails> details_from_item(json::Value item) {
  auto id = item_id(item);
  if (!id) return std::nullopt;
  ModDetails out{*id, std::nullopt, std::nullopt};
  // An item whose result is not 1 still yields details, but they carry only the id.
  if (!result_ok(item)) return out;
  if (auto title = item.find("title")) {
    if (auto s = title->as_string(); s && !text::is_blank(*s)) out.title = std::string(*s);
  }
  if (auto size = item.find("file_size")) {
    // Accepts a number or a numeric string; a size of 0 leaves size_bytes unset.
    if (auto n = workshop_number(*size); n && *n != 0) out.size_bytes = *n;
  }
  return out;
}

std::vector<ModDetails> details_from_reply(const std::vector<json::Value>& items) {
  std::vector<ModDetails> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    // Items without a usable id are dropped, so the output can be shorter than the input. It keeps
    // the reply's order.
    if (auto d = details_from_item(item)) out.push_back(std::move(*d));
  }
  return out;
}

void sort_details_by_request(std::vector<ModDetails>& details,
                             const std::vector<std::uint64_t>& requested) {
  std::unordered_map<std::uint64_t, std::size_t> position;
  // try_emplace keeps the first index of a repeated id: for requested {5, 3, 5}, id 5 ranks 0 and
  // id 3 ranks 1.
  for (std::size_t i = 0; i < requested.size(); ++i) position.try_emplace(requested[i], i);
  auto key = [&](const ModDetails& d) {
    auto it = position.find(d.workshop_id);
    // Ids that were not requested get requested.size(), which is past every real index, so they
    // sort last.
    return it == position.end() ? requested.size() : it->second;
  };
  // The stable sort keeps the reply's order among equal keys, such as repeats of one id or several
  // unknown ids.
  std::stable_sort(details.begin(), details.end(),
                   [&](const ModDetails& a, const ModDetails& b) { return key(a) < key(b); });
}

boost::asio::awaitable<Result<UpdateTimes, PreviewError>> fetch_update_times(
    const WorkshopApi& api, std::vector<std::uint64_t> ids) {
  UpdateTimes out;
  // Requests go out one after another: 250 ids make batches of 100, 100 and 50. No ids skips the
  // loop and returns an empty map.
  for (std::size_t start = 0; start < ids.size(); start += kDetailsBatch) {
    std::size_t end = std::min(ids.size(), start + kDetailsBatch);
    std::vector<std::uint64_t> batch(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                     ids.begin() + static_cast<std::ptrdiff_t>(end));
    auto reply = co_await get_published_file_details(api, std::move(batch), api.details_timeout);
    // The first failing batch ends the call, and times gathered from earlier batches are
    // discarded.
    if (!reply) co_return fail(std::move(reply).error());
    for (const auto& item : reply->items) {
      auto id = item_id(item);
      if (!id || !result_ok(item)) continue;
      auto time = item.find("time_updated");
      if (!time) continue;
      auto t = workshop_number(*time);
      // Times outside 1..UINT32_MAX are skipped, so the cast below never truncates. A time of 0
      // counts as no time.
      if (!t || *t < 1 || *t > UINT32_MAX) continue;
      out[*id] = static_cast<std::uint32_t>(*t);
    }
  }
  co_return out;
}

namespace {

template <class Map>
struct Guarded {
  std::mutex mutex;
  Map map;
};

Guarded<UpdateTimes>& update_times() {
  // Allocated on the first call, under thread-safe static initialisation, and never deleted, so
  // the map is never destroyed at exit.
  static auto* cache = new Guarded<UpdateTimes>;
  return *cache;
}

Guarded<std::unordered_map<std::uint64_t, std::optional<std::string>>>& previews() {
  static auto* cache = new Guarded<std::unordered_map<std::uint64_t, std::optional<std::string>>>;
  return *cache;
}

}  // namespace

void cache_update_times(const UpdateTimes& times) {
  auto& cache = update_times();
  std::lock_guard lock(cache.mutex);
  // Ids in times overwrite their old entries, and ids not in times keep theirs.
  for (const auto& [id, t] : times) cache.map[id] = t;
}

void detail::clear_update_times_for_tests() {
  auto& cache = update_times();
  std::lock_guard lock(cache.mutex);
  cache.map.clear();
}

std::optional<std::uint32_t> cached_update_time(std::uint64_t id) {
  auto& cache = update_times();
  std::lock_guard lock(cache.mutex);
  auto it = cache.map.find(id);
  if (it == cache.map.end()) return std::nullopt;
  return it->second;
}

// The comparison is strict and an unknown id gives false: with a remote time of 150, installed_at
// 100 gives true and 150 gives false.
bool newer_remote_time(std::uint64_t id, std::uint64_t installed_at) {
  auto remote = cached_update_time(id);
  return remote && installed_at < *remote;
}

// ---- Previews -------------------------------------------------------------------------------

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each 3 bytes become 4 characters and a partial group rounds up, so 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The value goes through unsigned char first so that bytes above 0x7F do not sign-extend into
  // n's upper bits.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes are packed into 24 bits and then split into four 6-bit alphabet indices, highest
    // bits first.
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and "==", two give three characters and "=". So 4 bytes
  // encode to 8 characters ending in "==", and 5 bytes to 8 ending in one '='.
  if (rest == 1) {
    std::uint32_t n = at(i) << 16;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string data_url(std::string_view media_type, std::string_view bytes) {
  return "data:" + std::string(media_type) + ";base64," + base64_encode(bytes);
}

std::optional<std::string_view> sniff_image_type(std::string_view b) {
  using namespace std::string_view_literals;
  if (b.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (b.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (b.starts_with("GIF87a"sv) || b.starts_with("GIF89a"sv)) return "image/gif";
  // The size guard keeps substr(8, 4) in range; the type tag sits after the 4-byte marker and a
  // 4-byte field.
  if (b.size() >= 12 && b.starts_with("RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return "image/webp";
  return std::nullopt;
}

namespace {
// The files are read back with these types, in this order.
constexpr std::pair<std::string_view, std::string_view> kReadTable[] = {
    {"jpg", "image/jpeg"}, {"png", "image/png"}, {"gif", "image/gif"}, {"webp", "image/webp"}};
}  // namespace

std::string_view preview_extension(std::string_view media_type) {
  // Any other type, "image/jpeg" included, maps to "jpg", the first row of kReadTable.
  if (media_type == "image/png") return "png";
  if (media_type == "image/gif") return "gif";
  if (media_type == "image/webp") return "webp";
  return "jpg";
}

void cached_preview(std::uint64_t id, std::optional<std::string> url) {
  auto& cache = previews();
  std::lock_guard lock(cache.mutex);
  // Replaces any earlier record, so a later download's URL overwrites a stored none.
  cache.map.insert_or_assign(id, std::move(url));
}

std::optional<std::optional<std::string>> lookup_preview(std::uint64_t id) {
  auto& cache = previews();
  std::lock_guard lock(cache.mutex);
  auto it = cache.map.find(id);
  if (it == cache.map.end()) return std::nullopt;
  return it->second;
}

void store_preview(std::uint64_t id, const fs::path& cache_dir, std::string_view bytes,
                   std::string_view media_type) {
  std::error_code ec;
  fs::path folder = cache_dir / "previews";
  fs::create_directories(folder, ec);
  if (ec) return;
  // Only the extension varies with the type. A file stored earlier under another extension stays,
  // and read order decides which one is read.
  fs::path final_path = folder / fmt::format("{}.{}", id, preview_extension(media_type));
  // One temporary name per writer: two writers of one id never share a half file.
  static std::atomic<std::uint64_t> counter{0};
  // The name starts with '.' and ends in ".tmp", so read_preview_file, which opens only
  // "<id>.<ext>", never picks it up.
  fs::path temp = folder / fmt::format(".{}.{}.{}.tmp", id, ::getpid(), counter++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check means a failure while flushing on close is caught as well.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return;
    }
  }
  fs::rename(temp, final_path, ec);
  // If the rename fails, the temporary file is removed so it does not linger in the folder.
  if (ec) fs::remove(temp, ec);
}

std::optional<std::string> read_preview_file(std::uint64_t id, const fs::path& cache_dir) {
  // kReadTable's order decides ties: when both a jpg and a png exist for one id, the jpg is tried
  // first.
  for (auto [ext, type] : kReadTable) {
    fs::path file = cache_dir / "previews" / fmt::format("{}.{}", id, ext);
    std::error_code ec;
    auto st = fs::status(file, ec);
    if (ec || !fs::is_regular_file(st)) continue;
    auto size = fs::file_size(file, ec);
    if (ec || size < 1 || size > kPreviewMaxBytes) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    // The buffer is one byte larger than the cap, so a file that grew after the size check reads
    // past kPreviewMaxBytes and is rejected below.
    std::string bytes(kPreviewMaxBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad() || bytes.empty() || bytes.size() > kPreviewMaxBytes) continue;
    // The bytes must sniff as the extension's type, so PNG bytes saved as .jpg are skipped.
    if (sniff_image_type(bytes) != type) continue;
    return data_url(type, bytes);
  }
  return std::nullopt;
}

namespace {

// The Content-Type's media type, lower-cased, when the header is visible ASCII and tabs.
std::optional<std::string> media_type_of(const http::Response& r) {
  auto header = r.header("content-type");
  if (!header) return std::nullopt;
  for (char c : *header) {
    // Any control character other than tab, or any byte above 0x7E, rejects the whole header.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  // Parameters after ';' are dropped and the rest is trimmed and lower-cased: "Image/PNG; q=1"
  // gives "image/png". With no ';', find returns npos and the whole header is kept.
  std::string_view type = header->substr(0, header->find(';'));
  return text::ascii_lower(text::trim(type));
}

std::optional<std::uint64_t> stated_length(const http::Response& r) {
  auto header = r.header("content-length");
  if (!header) return std::nullopt;
  // Uses the same number rules as Workshop ids; a length that does not parse gives none, and the
  // length check is skipped.
  return parse_workshop_id(*header);
}

boost::asio::awaitable<Result<std::string, PreviewError>> download_preview(
    const WorkshopApi& api, std::uint64_t id, const fs::path& cache_dir) {
  std::vector<std::uint64_t> ids{id};
  auto details = co_await get_published_file_details(api, std::move(ids), api.preview_details_timeout);
  if (!details) co_return fail(std::move(details).error());
  std::optional<std::string> address;
  // Only the first item is looked at, and its address must begin with api.preview_scheme.
  if (!details->items.empty()) {
    auto first = details->items.front();
    if (auto url = first.find("preview_url")) {
      if (auto s = url->as_string(); s && s->starts_with(api.preview_scheme)) address = std::string(*s);
    }
  }
  if (!address) {
    // Recording none makes later calls for this id fail with NoPreview without a request.
    // Unreachable failures are not recorded, so they are tried again next time.
    cached_preview(id, std::nullopt);
    co_return fail(PreviewError::no_preview());
  }

  http::Settings settings;
  settings.timeout = api.preview_timeout;
  settings.max_body_bytes = kPreviewMaxBytes;
  http::Client client(settings);
  http::Request request;
  request.url = *address;
  auto reply = co_await client.send(std::move(request));
  if (!reply) co_return fail(PreviewError::unreachable(reply.error().describe()));
  if (reply->status >= 400 && reply->status <= 599) {
    co_return fail(PreviewError::unreachable(http::status_error_text(reply->status)));
  }
  // Only the four image types the page shows, and only when the bytes are that type too.
  auto type = media_type_of(*reply);
  // Types such as "image/svg+xml" pass here but fail the byte sniff at 398.
  if (!type || type->size() < 6 || !type->starts_with("image/")) {
    co_return fail(PreviewError::unreachable(std::string(kNotAnImage)));
  }
  // A declared oversize is rejected before the body error is considered, so the message carries
  // the stated byte count.
  if (auto length = stated_length(*reply); length && *length > kPreviewMaxBytes) {
    co_return fail(PreviewError::unreachable(
        fmt::format("preview is {} bytes, which is not a thumbnail", *length)));
  }
  if (reply->body_error) {
    // Matches the client's over-limit reason text exactly; any other body error keeps the client's
    // own description.
    bool over_cap = reply->body_error->reason ==
                    fmt::format("the body exceeds the limit of {} bytes", kPreviewMaxBytes);
    co_return fail(PreviewError::unreachable(over_cap ? std::string(kTooLarge)
                                                      : reply->body_error->describe()));
  }
  // The sniffed type must equal the header's type: an "image/jpeg" header over PNG bytes fails.
  if (sniff_image_type(reply->body) != *type) {
    co_return fail(PreviewError::unreachable(std::string(kNotAnImage)));
  }
  std::string url = data_url(*type, reply->body);
  // A failed file write is silent, and the memory cache below still records the URL.
  store_preview(id, cache_dir, reply->body, *type);
  cached_preview(id, url);
  co_return url;
}

}  // namespace

boost::asio::awaitable<Result<std::string, PreviewError>> mod_preview_data_url(
    const WorkshopApi& api, std::uint64_t id, fs::path cache_dir) {
  if (auto known = lookup_preview(id)) {
    // A memory hit needs no file or network access; a recorded none returns NoPreview.
    if (*known) co_return std::move(**known);
    co_return fail(PreviewError::no_preview());
  }
  if (auto url = read_preview_file(id, cache_dir)) {
    // A file hit is copied into memory so the next call skips the disk.
    cached_preview(id, *url);
    co_return std::move(*url);
  }
  co_return co_await download_preview(api, id, cache_dir);
}

}  // namespace corvale::mods
