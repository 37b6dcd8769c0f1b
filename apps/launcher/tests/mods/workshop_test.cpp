// Workshop details, update times and previews against the loopback Steam Web API double.
#include "mods/workshop.hpp"

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "mods/manage.hpp"
#include "fake_app.hpp"
#include "steam_web_api.hpp"
#include "dayz-core/support/http.hpp"
#include "temp_tree.hpp"

namespace corvale::mods {
namespace {

namespace json = zora_veve::json;
using corvale::fakes::FakeSteamWebApi;
using corvale::fakes::HttpReply;
using corvale::fakes::HttpRequest;
using testing::LogCapture;
using testing::TempTree;

// Drives one awaitable to its end on a fresh io_context, so no state carries over between calls;
// io.run returns once no work is left, and the result is read only after that.
template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); },
      boost::asio::detached);
  io.run();
  return std::move(*out);
}

// Points every Workshop request at the loopback double, and uses plain http for previews so they
// reach the double too.
WorkshopApi api_of(const FakeSteamWebApi& api) {
  WorkshopApi w;
  w.base_url = api.base_url();
  w.preview_scheme = "http://";
  return w;
}

// For example, range(5, 3) gives {5, 6, 7}.
std::vector<std::uint64_t> range(std::uint64_t from, std::size_t n) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(from + i);
  return out;
}

TEST(FileDetails, RequestBody) {
  std::vector<std::uint64_t> ids{11, 22};
  // The body is form-encoded: itemcount comes first, then one publishedfileids[i] per id, with the
  // brackets written as %5B and %5D.
  EXPECT_EQ(file_details_body(ids), "itemcount=2&publishedfileids%5B0%5D=11&publishedfileids%5B1%5D=22");
}

// Only entries with a valid id are kept. A valid id is a positive integer, or digit text with an
// optional leading "+", up to UINT64_MAX; 0, negatives, fractions, 1e3, "5x", " 5", a missing id
// and non-objects are all dropped. A title or size is taken only when result is the integer 1, so
// 8, 9 and 10 get none. A blank title, a zero size, a numeric title and a negative size also come
// back empty, while the leading space of " Lead" is kept.
TEST(FileDetails, DetailsFromItems) {
  auto doc = json::Document::parse(R"([
    {"publishedfileid":"5","result":1,"title":"CF","file_size":"1048576"},
    {"publishedfileid":6,"result":1,"title":"   ","file_size":0},
    {"publishedfileid":"+7","result":1,"title":" Lead","file_size":1048576},
    {"publishedfileid":8,"result":9,"title":"Hidden","file_size":5},
    {"publishedfileid":9,"result":1.0,"title":"Fraction result"},
    {"publishedfileid":10,"result":"1","title":"Text result","file_size":"0"},
    {"publishedfileid":0,"result":1},
    {"publishedfileid":"0","result":1},
    {"publishedfileid":-5,"result":1},
    {"publishedfileid":1.5,"result":1},
    {"publishedfileid":"5x","result":1},
    {"publishedfileid":" 5","result":1},
    {"publishedfileid":1e3,"result":1},
    {"result":1,"title":"no id"},
    "not an object",
    {"publishedfileid":"18446744073709551615","result":1,"title":7,"file_size":-3}
  ])");
  ASSERT_TRUE(doc);
  std::vector<json::Value> items;
  doc->root().for_each_element([&](json::Value v) {
    items.push_back(v);
    return true;
  });
  EXPECT_EQ(details_from_reply(items), (std::vector<ModDetails>{
                                           {5, "CF", 1048576},
                                           {6, std::nullopt, std::nullopt},
                                           {7, " Lead", 1048576},
                                           {8, std::nullopt, std::nullopt},
                                           {9, std::nullopt, std::nullopt},
                                           {10, std::nullopt, std::nullopt},
                                           {UINT64_MAX, std::nullopt, std::nullopt},
                                       }));
}

// Entries are ordered by each id's first place in the request, so the second 10 in {30, 10, 20,
// 10} is ignored. Ids that were never requested, such as 99, go last, and entries with equal ids
// keep their order (20, then 20 "b").
TEST(FileDetails, SortByRequest) {
  std::vector<ModDetails> d{{10, {}, {}}, {20, {}, {}}, {99, {}, {}}, {30, {}, {}}, {20, "b", {}}};
  sort_details_by_request(d, {30, 10, 20, 10});
  EXPECT_EQ(d, (std::vector<ModDetails>{{30, {}, {}}, {10, {}, {}}, {20, {}, {}}, {20, "b", {}},
                                        {99, {}, {}}}));
  std::vector<ModDetails> many;
  // 50 entries with ids 0 to 6 and titles that record their first position; sorting against a
  // descending request must leave ids descending and, within each id, titles ascending.
  for (std::uint64_t i = 0; i < 50; ++i) many.push_back({i % 7, std::to_string(i), {}});
  sort_details_by_request(many, {6, 5, 4, 3, 2, 1, 0});
  for (std::size_t i = 1; i < many.size(); ++i) {
    EXPECT_GE(many[i - 1].workshop_id, many[i].workshop_id);
    if (many[i - 1].workshop_id == many[i].workshop_id) {
      EXPECT_LT(std::stoi(*many[i - 1].title), std::stoi(*many[i].title));
    }
  }
}

// 250 ids go out as batches of 100, 100 and 50. Six items are dropped: result 9, time 0, a time
// above 4294967295, a fractional time, a missing time, and an item left out of the reply. That
// leaves 244 items. Time text such as "4294967295" is accepted, and 900249 maps to 1700000000 +
// 249.
TEST(UpdateTimes, BatchesAndItemRules) {
  FakeSteamWebApi api;
  auto ids = range(900000, 250);
  for (auto id : ids) {
    api.set_file_details(id, fmt::format(R"({{"publishedfileid":"{}","result":1,"time_updated":{}}})", id,
                                         1700000000 + (id - 900000)));
  }
  api.set_file_details(900001, R"({"publishedfileid":900001,"result":9,"time_updated":5})");
  api.set_file_details(900002, R"({"publishedfileid":900002,"result":1,"time_updated":0})");
  api.set_file_details(900003, R"({"publishedfileid":900003,"result":1,"time_updated":4294967296})");
  api.set_file_details(900004, R"({"publishedfileid":900004,"result":1,"time_updated":"4294967295"})");
  api.set_file_details(900005, R"({"publishedfileid":900005,"result":1,"time_updated":1.7e9})");
  api.set_file_details(900006, R"({"publishedfileid":900006,"result":1})");
  api.omit_file_details(900007);

  auto times = run(fetch_update_times(api_of(api), ids));
  ASSERT_TRUE(times) << times.error().message();
  EXPECT_EQ(times->size(), 250u - 6u);
  EXPECT_EQ(times->count(900001), 0u);
  EXPECT_EQ(times->at(900004), 4294967295u);
  EXPECT_EQ(times->at(900249), 1700000249u);

  auto requests = api.requests(FakeSteamWebApi::file_details_path);
  ASSERT_EQ(requests.size(), 3u);
  std::size_t counts[] = {100, 100, 50};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].header("content-type"), "application/x-www-form-urlencoded");
    // The requests carry an empty user agent.
    EXPECT_EQ(requests[i].user_agent(), "");
    std::vector<std::uint64_t> batch(ids.begin() + static_cast<long>(i * 100),
                                     ids.begin() + static_cast<long>(i * 100 + counts[i]));
    EXPECT_EQ(requests[i].body, file_details_body(batch));
  }

  // No ids: no request.
  auto none = run(fetch_update_times(api_of(api), {}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(api.requests(FakeSteamWebApi::file_details_path).size(), 3u);
}

// When id 1 appears twice in one reply, the later time (20) wins. The next three replies, a
// missing response, details given as an object, and a top-level array, each give an empty map
// rather than an error.
TEST(UpdateTimes, LaterItemWinsAndOtherShapes) {
  FakeSteamWebApi api;
  api.http().script(std::string(FakeSteamWebApi::file_details_path),
                    {HttpReply::json(R"({"response":{"publishedfiledetails":[
                        {"publishedfileid":"1","result":1,"time_updated":10},
                        {"publishedfileid":"1","result":1,"time_updated":20}]}})"),
                     HttpReply::json(R"({"other":1})"),
                     HttpReply::json(R"({"response":{"publishedfiledetails":{}}})"),
                     HttpReply::json(R"([1,2])")});
  auto w = api_of(api);
  auto first = run(fetch_update_times(w, {1}));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (UpdateTimes{{1, 20}}));
  for (int i = 0; i < 3; ++i) {
    auto empty = run(fetch_update_times(w, {1}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
}

TEST(UpdateTimes, Failures) {
  FakeSteamWebApi api;
  auto w = api_of(api);
  // The 1 MiB body limit is smaller than the 4 MiB filler of the huge reply, so that reply fails
  // on size.
  w.max_details_body = 1u << 20;
  HttpReply huge;
  huge.filler_bytes = 4u << 20;
  HttpReply slow = HttpReply::json("{}");
  slow.delay = std::chrono::seconds(30);
  struct Case {
    const char* what;
    HttpReply reply;
    std::string want;
  } cases[] = {
      {"status 500", HttpReply::status_only(500),
       "could not reach Steam: " + zora_veve::http::status_error_text(500)},
      {"status 404", HttpReply::status_only(404),
       "could not reach Steam: " + zora_veve::http::status_error_text(404)},
      {"not JSON", HttpReply::json("{\"response\": [1,"), "could not reach Steam: error decoding response body"},
      {"huge body", huge,
       "could not reach Steam: error reading response body: the body exceeds the limit of 1048576 bytes"},
      {"dropped", [] {
         HttpReply r;
         r.drop = true;
         return r;
       }(), ""},
  };
  for (auto& c : cases) {
    api.http().script(std::string(FakeSteamWebApi::file_details_path), {c.reply});
    auto r = run(fetch_update_times(w, {1}));
    ASSERT_FALSE(r) << c.what;
    // A dropped connection is checked only for the common prefix, since the exact text of that
    // error is not fixed here.
    if (!c.want.empty()) EXPECT_EQ(r.error().message(), c.want) << c.what;
    else EXPECT_TRUE(r.error().message().starts_with("could not reach Steam: ")) << r.error().message();
  }
  // The next call tries again.
  EXPECT_TRUE(run(fetch_update_times(w, {1})));

  // A failing later batch fails the whole call.
  api.http().script(std::string(FakeSteamWebApi::file_details_path),
                    {HttpReply::json(R"({"response":{"publishedfiledetails":[]}})"),
                     HttpReply::status_only(503)});
  EXPECT_FALSE(run(fetch_update_times(w, range(1, 150))));

  // The time limit of the request.
  w.details_timeout = std::chrono::milliseconds(200);
  api.http().script(std::string(FakeSteamWebApi::file_details_path), {slow});
  auto late = run(fetch_update_times(w, {1}));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "could not reach Steam: error sending request: timed out")
      << late.error().message();
}

// Later caching replaces the time for an id (7 replaces 1700000100) and leaves other ids alone.
// newer_remote_time is true only when the cached time is strictly greater than the local one, and
// false for an id with no cached time. Nothing in this file clears the cache, so each test uses
// ids of its own.
TEST(UpdateTimes, CacheAndLocalInstallTime) {
  cache_update_times({{424201, 1700000100}});
  cache_update_times({{424202, 5}});
  EXPECT_EQ(cached_update_time(424201), 1700000100u);
  EXPECT_TRUE(newer_remote_time(424201, 1700000000));
  EXPECT_FALSE(newer_remote_time(424201, 1700000100));
  EXPECT_FALSE(newer_remote_time(424299, 0));
  cache_update_times({{424201, 7}});
  EXPECT_EQ(cached_update_time(424201), 7u);
  EXPECT_EQ(cached_update_time(424202), 5u);
}

// check_update_times races the request against w.wait with a 4000 ms limit. When the wait ends
// first, the result is empty and the timeout is logged. The failure and success runs below also
// return empty, but a success still stores the time in the cache (99).
TEST(UpdateCheck, TimeLimitAndFailureFallBackToSteamsFlag) {
  LogCapture log;
  {
    FakeSteamWebApi silent;
    auto w = api_of(silent);
    HttpReply never = HttpReply::json("{}");
    never.delay = std::chrono::seconds(60);
    silent.http().script(std::string(FakeSteamWebApi::file_details_path), {never});
    w.wait = [](std::chrono::milliseconds limit) -> boost::asio::awaitable<void> {
      EXPECT_EQ(limit, std::chrono::milliseconds(4000));
      co_return;  // the deadline has come
    };
    EXPECT_TRUE(run(check_update_times(w, {515151})).empty());
  }

  FakeSteamWebApi api;
  auto w = api_of(api);

  // From here on the deadline never comes first, whatever the machine's load.
  api.http().script(std::string(FakeSteamWebApi::file_details_path), {HttpReply::status_only(502)});
  w.wait = [](std::chrono::milliseconds) -> boost::asio::awaitable<void> {
    // A one-hour timer, so this wait never ends before the request does.
    boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
    co_await never.async_wait(boost::asio::use_awaitable);
  };
  EXPECT_TRUE(run(check_update_times(w, {515151})).empty());

  api.set_file_details(515151, R"({"publishedfileid":515151,"result":1,"time_updated":99})");
  EXPECT_TRUE(run(check_update_times(w, {515151})).empty());
  EXPECT_EQ(cached_update_time(515151), 99u);

  std::size_t before = api.requests(FakeSteamWebApi::file_details_path).size();
  EXPECT_TRUE(run(check_update_times(w, {})).empty());
  EXPECT_EQ(api.requests(FakeSteamWebApi::file_details_path).size(), before);

  std::vector<std::string> debug;
  // Only lines that mention corvale::commands are searched for the expected messages.
  for (auto& line : log.lines()) {
    if (line.find("corvale::commands") != std::string::npos) debug.push_back(line);
  }
  auto has = [&](std::string_view text) {
    return std::any_of(debug.begin(), debug.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("the Workshop did not answer in time; using Steam's flag"));
  EXPECT_TRUE(has("could not ask the Workshop for update times: could not reach Steam: " +
                  zora_veve::http::status_error_text(502)));
  EXPECT_TRUE(has("could not check for mod updates: could not talk to Steam: Steam is not running. Is Steam running?"));
}

// ---- Previews -------------------------------------------------------------------------------

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png-body";
const std::string kJpeg = "\xFF\xD8\xFF\xE0jpeg-body";
const std::string kGif = "GIF89a-gif-body";
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

TEST(Preview, Base64) {
  struct Case {
    // The cases cover padding: 1 byte gives 2 characters and "==", 2 bytes give 3 and "=", 3 bytes
    // give 4 with no padding, and 4 zero bytes give "AAAAAA==".
    std::string in, want;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"\xFF\xFE\xFD", "//79"}, {std::string("\0\0\0\0", 4), "AAAAAA=="}};
  for (auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.want) << c.in;
}

// The type is judged from the leading bytes only, so SVG text, a RIFF file that is not WebP, and
// empty input all give no type. The extension matches only the exact lowercase types for png, gif
// and webp; every other type, including "image/jpg" and "IMAGE/PNG", falls back to jpg.
TEST(Preview, SniffAndExtension) {
  EXPECT_EQ(sniff_image_type(kPng), "image/png");
  EXPECT_EQ(sniff_image_type(kJpeg), "image/jpeg");
  EXPECT_EQ(sniff_image_type(kGif), "image/gif");
  EXPECT_EQ(sniff_image_type(kWebp), "image/webp");
  EXPECT_EQ(sniff_image_type("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), std::nullopt);
  EXPECT_EQ(sniff_image_type("RIFF\x10\0\0\0WAVE"), std::nullopt);
  EXPECT_EQ(sniff_image_type(""), std::nullopt);
  for (auto [type, ext] : {std::pair{"image/png", "png"}, {"image/gif", "gif"}, {"image/jpeg", "jpg"},
                           {"image/webp", "webp"}, {"image/svg+xml", "jpg"}, {"image/jpg", "jpg"},
                           {"IMAGE/PNG", "jpg"}}) {
    EXPECT_EQ(preview_extension(type), ext) << type;
  }
}

TEST(Preview, StoreAndReadFiles) {
  TempTree t;
  // The file is named previews/<id>.<extension of the type>, so the svg+xml type stores 43 as
  // .jpg.
  store_preview(42, t.root(), kWebp, "image/webp");
  store_preview(43, t.root(), kJpeg, "image/svg+xml");
  EXPECT_TRUE(fs::is_regular_file(t / "previews/42.webp"));
  EXPECT_TRUE(fs::is_regular_file(t / "previews/43.jpg"));
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(t / "previews")) files += e.is_regular_file();
  EXPECT_EQ(files, 2u) << "no temporary file is left behind";
  EXPECT_EQ(read_preview_file(42, t.root()), data_url("image/webp", kWebp));

  // 0 bytes and over 1 MiB are passed over; exactly 1 MiB is served; jpg before png.
  t.file("previews/50.jpg", "");
  t.file("previews/50.png", kPng);
  EXPECT_EQ(read_preview_file(50, t.root()), data_url("image/png", kPng));
  t.file("previews/51.jpg", kJpeg + std::string(kPreviewMaxBytes + 1 - kJpeg.size(), 'x'));
  t.file("previews/51.gif", kGif);
  EXPECT_EQ(read_preview_file(51, t.root()), data_url("image/gif", kGif));
  std::string exact = kJpeg + std::string(kPreviewMaxBytes - kJpeg.size(), 'x');
  t.file("previews/52.jpg", exact);
  t.file("previews/52.png", kPng);
  EXPECT_EQ(read_preview_file(52, t.root()), data_url("image/jpeg", exact));
  // Bytes that are not the extension's image type do not count.
  t.file("previews/53.jpg", "<svg/>");
  EXPECT_EQ(read_preview_file(53, t.root()), std::nullopt);

  // A cache folder that cannot be written is silent.
  auto blocker = t.file("blocked", "x");
  store_preview(44, blocker, kPng, "image/png");
  EXPECT_FALSE(fs::exists(blocker / "previews"));
}

// An empty outer optional means the id has never been cached; an empty inner optional means it is
// cached as having no preview. A later store replaces the earlier one.
TEST(Preview, MemoryCache) {
  EXPECT_EQ(lookup_preview(777001), std::nullopt);
  cached_preview(777001, "data:image/png;base64,AA==");
  cached_preview(777001, "data:image/png;base64,AQ==");
  EXPECT_EQ(lookup_preview(777001), std::optional<std::optional<std::string>>("data:image/png;base64,AQ=="));
  cached_preview(777001, std::nullopt);
  EXPECT_EQ(lookup_preview(777001), std::optional<std::optional<std::string>>(std::in_place));
}

}  // namespace
}  // namespace corvale::mods
