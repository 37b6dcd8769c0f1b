// The mod commands and server_details through the dispatcher, JSON in and JSON out, against
// temporary Steam folders, the loopback game-server fleet, the roster service double and the
// Steam Web API double.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "command_table.hpp"
#include "command_call.hpp"
#include "commands/app_state.hpp"
#include "fake_app.hpp"
#include "fleet.hpp"
#include "dayz-core/roster/backend.hpp"
#include "roster_service.hpp"
#include "steam_web_api.hpp"
#include "dayz-core/support/http.hpp"
#include "mods/mod.hpp"
#include "temp_tree.hpp"

namespace corvale::commands {
namespace {

namespace fake = corvale::fakes::a2s;
namespace roster = zora_veve::roster;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvale::fakes::FakeRosterService;
using corvale::fakes::FakeSteamWebApi;
using corvale::fakes::HttpReply;
using corvale::testing::FakeApp;
using corvale::testing::LogCapture;
using corvale::testing::TempTree;

using corvale::testing::failed;
using corvale::testing::ok;
using corvale::testing::Outcome;
// Wraps a value with testing::quoted, so an expected result that is a single JSON string can be
// compared with the output.
std::string q(const std::string& s) { return corvale::testing::quoted(s); }

// A Steam library in a temporary folder: the game folder and the Workshop content folder.
struct Library {
  TempTree t;
  // The Steam root is passed twice, then the game folder and the Workshop folder for app 221100.
  SteamPaths paths{t.dir("Steam"), t.dir("Steam"), t.dir("Steam/steamapps/common/DayZ"),
                   t.dir("Steam/steamapps/workshop/content/221100")};
  fs::path item(const std::string& id) {
    return t.dir("Steam/steamapps/workshop/content/221100/" + id);
  }
};

struct Config {
  // When empty, the locate callback in Harness fails with NoSteam.
  std::optional<SteamPaths> paths;
  std::string roster_url = "http://127.0.0.1:9";
  // An empty value leaves the workshop base URL at loopback port 9.
  std::string web_api;
  // Picks the SteamApi roster source instead of the RosterService at roster_url.
  bool steam_source = false;

  Config& with_paths(SteamPaths p) { paths = std::move(p); return *this; }
  Config& with_roster(std::string url) { roster_url = std::move(url); return *this; }
  Config& with_web_api(std::string url) { web_api = std::move(url); return *this; }
  Config& with_steam_source() { steam_source = true; return *this; }
};

class Harness {
 public:
  // Builds AppState options from the config, then hands the state to app_.records().manage; state_
  // points at the object manage returns.
  explicit Harness(Config s) {
    AppState::Options o;
    if (s.steam_source) {
      o.roster = roster::RosterSource{roster::SteamApi("key", {})};
    } else {
      o.roster = roster::RosterSource{roster::RosterService(s.roster_url)};
    }
    // The lambda captures its own copy of the optional paths, so every locate call gives the same
    // answer.
    o.locate = [paths = s.paths]() -> zora_veve::Result<SteamPaths, LocateError> {
      if (paths) return *paths;
      return zora_veve::fail(LocateError::of(LocateError::Kind::NoSteam));
    };
    o.query_options = {200ms, 0};
    o.workshop.base_url = s.web_api.empty() ? "http://127.0.0.1:9" : s.web_api;
    o.workshop.preview_scheme = "http://";
    // The commands called through app_ run against this state.
    state_ = &app_.records().manage(AppState::create(std::move(o)));
  }
  FakeApp& app() { return app_; }
  AppState& state() { return *state_; }

  Outcome call(std::string_view name, std::string_view args_json) {
    return testing::call(app_, name, args_json);
  }

 private:
  FakeApp app_;
  AppState* state_ = nullptr;
};

const std::string kInstallationRequired = "Could not find your DayZ installation. Is DayZ installed through Steam?";

TEST(ModCommands, NeedAnInstallation) {
  Harness h{Config()};
  EXPECT_EQ(h.call("installed_mod_ids", "{}"), failed(kInstallationRequired));
  EXPECT_EQ(h.call("prune_mod_links", "{}"), failed(kInstallationRequired));
  // Without workshopId the call is rejected while its arguments are decoded, before any command
  // code runs.
  EXPECT_EQ(h.call("mod_preview", "{}"),
            corvale::testing::rejected(q("invalid args `workshopId` for command `mod_preview`: "
                                         "command mod_preview missing required key workshopId")));
}

TEST(ModCommands, InstalledModIds) {
  Library lib;
  lib.item("431123");
  lib.item("0099");
  // "0099" and "+7" are numbered the way parse_workshop_id reads them, as the expected list below
  // is built with that same function.
  lib.item("+7");
  lib.item("abc");
  lib.t.file("Steam/steamapps/workshop/content/221100/555", "x");
  // A link to a folder counts as an item, while the plain file "555" and the non-numeric "abc" do
  // not.
  lib.t.link("Steam/steamapps/workshop/content/221100/8", lib.t.dir("elsewhere"));
  Harness h(Config().with_paths(lib.paths));
  // In listing order, which is the file system's.
  std::string want = "[";
  // Ids come in directory listing order, so the expectation is built by walking the folder the
  // same way.
  for (auto& e : fs::directory_iterator(lib.paths.workshop_dir)) {
    auto name = e.path().filename().string();
    if (name == "abc" || name == "555") continue;
    if (want.size() > 1) want += ',';
    want += std::to_string(*mods::parse_workshop_id(name));
  }
  EXPECT_EQ(h.call("installed_mod_ids", "{}"), ok(want + "]"));

  fs::remove_all(lib.paths.workshop_dir);
  // A missing Workshop folder gives an empty list rather than an error.
  EXPECT_EQ(h.call("installed_mod_ids", "{}"), ok("[]"));
}

TEST(ModCommands, PruneModLinks) {
  Library lib;
  lib.t.link("Steam/steamapps/common/DayZ/!corvale/@Live", lib.item("1"));
  lib.t.link("Steam/steamapps/common/DayZ/!corvale/@Dead", lib.t / "gone");
  Harness h(Config().with_paths(lib.paths));
  EXPECT_EQ(h.call("prune_mod_links", "{}"), ok(R"(["@Dead"])"));
  // The first prune already removed "@Dead", so a second one reports nothing and "@Live" stays.
  EXPECT_EQ(h.call("prune_mod_links", "{}"), ok("[]"));
  EXPECT_TRUE(fs::is_symlink(lib.paths.dayz_dir / "!corvale/@Live"));
}

TEST(ModCommands, ModIndex) {
  FakeRosterService service;
  Harness h(Config().with_roster(service.base_url()));
  EXPECT_EQ(h.call("mod_index", "{}"),
            failed("could not reach Steam: " + zora_veve::http::status_error_text(404)));
  service.set_mod_index(R"({"mods":[{"id":"1","name":"CF"}],"servers":{"1.2.3.4:2303":[0]},"covered":1,"roster_size":2})");
  EXPECT_EQ(h.call("mod_index", "{}"),
            ok(R"({"mods":[{"id":"1","name":"CF"}],"servers":{"1.2.3.4:2303":[0]},"covered":1,"roster_size":2})"));

  Harness steam(Config().with_steam_source());
  // A harness with the Steam source has no service to ask, so mod_index fails without any request.
  EXPECT_EQ(steam.call("mod_index", "{}"),
            failed("could not reach Steam: the mod index needs the roster service; this build "
                   "talks to Steam directly"));
}

TEST(ModDetails, CachedLookupInRequestOrder) {
  FakeSteamWebApi api;
  Harness h(Config().with_web_api(api.base_url()));
  EXPECT_EQ(h.call("mod_details", R"({"workshopIds":[]})"), ok("[]"));
  // An empty id list is answered without asking Steam.
  EXPECT_TRUE(api.file_details_requests().empty());

  std::string ids = "[";
  for (std::uint64_t id = 610000; id < 610250; ++id) {
    if (id != 610000) ids += ',';
    ids += std::to_string(id);
    if (id != 610007) {
      api.set_file_details(id, fmt::format(R"({{"publishedfileid":"{}","result":1,"title":"Mod {}","file_size":{}}})",
                                           id, id, id));
    }
  }
  // 610007 is left out of Steam's reply, so the output carries no entry for it.
  api.omit_file_details(610007);
  ids += "]";
  auto first = h.call("mod_details", R"({"workshopIds":)" + ids + "}");
  ASSERT_TRUE(first.ok) << first;
  auto requests = api.file_details_requests();
  ASSERT_EQ(requests.size(), 3u);
  // 250 ids go out in three requests of 100, 100 and 50.
  EXPECT_EQ(requests[0].size(), 100u);
  EXPECT_EQ(requests[1].size(), 100u);
  EXPECT_EQ(requests[2].size(), 50u);
  EXPECT_TRUE(first.json.starts_with(
      R"([{"workshop_id":610000,"title":"Mod 610000","size_bytes":610000},{"workshop_id":610001,)"))
      << first.json.substr(0, 200);
  EXPECT_EQ(first.json.find("610007"), std::string::npos);

  // Only the id Steam did not return is asked again.
  auto second = h.call("mod_details", R"({"workshopIds":)" + ids + "}");
  EXPECT_EQ(second, first);
  requests = api.file_details_requests();
  ASSERT_EQ(requests.size(), 4u);
  // The 249 ids Steam returned are answered from the cache, and only the omitted id is requested
  // again.
  EXPECT_EQ(requests[3], (std::vector<std::string>{"610007"}));

  // Steam's order does not matter; an id that was not asked for goes last.
  api.http().script(std::string(FakeSteamWebApi::file_details_path),
                    {HttpReply::json(R"({"response":{"publishedfiledetails":[
                      {"publishedfileid":"620099","result":1,"title":"Extra"},
                      {"publishedfileid":"620010","result":1,"title":"</script><b>x</b>\"q"},
                      {"publishedfileid":"620020","result":9},
                      {"publishedfileid":"620030","result":1,"title":"  ","file_size":"0"}]}})")});
  // Results follow the request order, and 620099, which was not requested, is put last; result 9,
  // a blank title and a file_size given as the string "0" each become null, and the title's markup
  // comes back as sent.
  EXPECT_EQ(h.call("mod_details", R"({"workshopIds":[620030,620010,620020]})"),
            ok(R"([{"workshop_id":620030,"title":null,"size_bytes":null},)"
               R"({"workshop_id":620010,"title":"</script><b>x</b>\"q","size_bytes":null},)"
               R"({"workshop_id":620020,"title":null,"size_bytes":null},)"
               R"({"workshop_id":620099,"title":"Extra","size_bytes":null}])"));
}

TEST(ModDetails, FailingChunkKeepsEarlierChunksCached) {
  FakeSteamWebApi api;
  Harness h(Config().with_web_api(api.base_url()));
  std::string ids = "[";
  // 150 ids make two requests: the first reply holds only 630000, written as a number, and the
  // second answers 500.
  for (std::uint64_t id = 630000; id < 630150; ++id) ids += (id == 630000 ? "" : ",") + std::to_string(id);
  ids += "]";
  api.http().script(std::string(FakeSteamWebApi::file_details_path),
                    {HttpReply::json(R"({"response":{"publishedfiledetails":[{"publishedfileid":630000,"result":1,"title":"A"}]}})"),
                     HttpReply::status_only(500)});
  EXPECT_EQ(h.call("mod_details", R"({"workshopIds":)" + ids + "}"),
            failed("could not reach Steam: " + zora_veve::http::status_error_text(500)));
  // The failed call still cached 630000 from its first chunk, so this call makes no request and
  // the total stays at 2.
  EXPECT_EQ(h.call("mod_details", R"({"workshopIds":[630000]})"),
            ok(R"([{"workshop_id":630000,"title":"A","size_bytes":null}])"));
  EXPECT_EQ(api.requests(FakeSteamWebApi::file_details_path).size(), 2u);

  HttpReply huge;
  // 20 MiB exceeds the 16777216-byte (16 MiB) body limit quoted in the message.
  huge.filler_bytes = 20u << 20;
  api.http().script(std::string(FakeSteamWebApi::file_details_path), {huge, HttpReply::json("<html>")});
  EXPECT_EQ(h.call("mod_details", R"({"workshopIds":[630001]})"),
            failed("could not reach Steam: error reading response body: the body exceeds the "
                   "limit of 16777216 bytes"));
  // 630001 was not cached by the failure, so it is asked for again and this reply fails to decode.
  EXPECT_EQ(h.call("mod_details", R"({"workshopIds":[630001]})"),
            failed("could not reach Steam: error decoding response body"));
}

// ---- mod_preview ----------------------------------------------------------------------------

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png-body";
// Used as a real JPEG preview and, in OnlyImagesThePageCanShow, as bytes that contradict an
// image/png type.
const std::string kJpeg = "\xFF\xD8\xFF\xE0jpeg-body";

struct PreviewFixture {
  // Declared before h so api.base_url() is ready when h is initialised; members are built in
  // declaration order.
  FakeSteamWebApi api;
  TempTree cache;
  Harness h{Config().with_web_api(api.base_url())};
  // Previews are written under cache/previews.
  PreviewFixture() { h.app().set_cache_dir(cache.root()); }

  // Registers Workshop details whose preview_url points at path on the fake server, and serves
  // image there.
  void serve(std::uint64_t id, std::string path, HttpReply image) {
    api.set_file_details(id, fmt::format(R"({{"publishedfileid":"{}","result":1,"preview_url":"{}{}"}})",
                                         id, api.base_url(), path));
    api.http().on(path, [image](const corvale::fakes::HttpRequest&) { return image; });
  }
  Outcome preview(std::uint64_t id) {
    return h.call("mod_preview", R"({"workshopId":)" + std::to_string(id) + "}");
  }
  std::size_t details_requests() const { return api.file_details_requests().size(); }
};

// An empty type sends no content-type header at all.
HttpReply image(std::string body, std::string type) {
  HttpReply r;
  r.body = std::move(body);
  if (!type.empty()) r.headers.push_back({"content-type", std::move(type)});
  return r;
}

TEST(ModPreview, DownloadsOnceThenServesFromMemoryAndDisk) {
  PreviewFixture f;
  // The type is read case-insensitively and its parameters are ignored, so this header is read as
  // image/png.
  f.serve(710001, "/p/1", image(kPng, "IMAGE/PNG; charset=binary"));
  std::string want = "data:image/png;base64," + mods::base64_encode(kPng);
  EXPECT_EQ(f.preview(710001), ok(q(want)));
  EXPECT_EQ(f.preview(710001), ok(q(want)));
  // The second call needs neither details nor image again.
  EXPECT_EQ(f.details_requests(), 1u);
  EXPECT_EQ(f.api.http().requests("/p/1").size(), 1u);
  // The image request is sent with an empty user agent.
  EXPECT_EQ(f.api.http().requests("/p/1")[0].user_agent(), "");
  std::ifstream file(f.cache / "previews/710001.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kPng);

  // A file from an earlier run is served without the network.
  f.cache.file("previews/710002.jpg", kJpeg);
  // A file already in the cache is read and typed from its extension, with no details request.
  EXPECT_EQ(f.preview(710002), ok(q("data:image/jpeg;base64," + mods::base64_encode(kJpeg))));
  EXPECT_EQ(f.details_requests(), 1u);
}

TEST(ModPreview, NoPreviewIsRemembered) {
  PreviewFixture f;
  f.api.set_file_details(710010, R"({"publishedfileid":"710010","result":1,"preview_url":"ftp://x/y.png"})");
  f.api.set_file_details(710011, R"({"publishedfileid":"710011","result":1,"preview_url":7})");
  for (std::uint64_t id : {710010, 710011, 710012}) {
    EXPECT_EQ(f.preview(id), failed("Steam returned no preview for this mod")) << id;
    EXPECT_EQ(f.preview(id), failed("Steam returned no preview for this mod")) << id;
  }
  EXPECT_EQ(f.details_requests(), 3u);
}

TEST(ModPreview, OnlyImagesThePageCanShow) {
  PreviewFixture f;
  HttpReply stated = image(kPng, "image/png");
  stated.headers.push_back({"content-length", "2000000"});
  // The body matches the 2000000-byte content-length, so that stated length alone is what rejects
  // it.
  stated.body = kPng + std::string(2000000 - kPng.size(), 'x');
  HttpReply chunked;
  chunked.headers.push_back({"content-type", "image/png"});
  // No content-length here; the 2 MiB body is rejected while it is read.
  chunked.filler_bytes = 2u << 20;
  struct Case {
    const char* what;
    HttpReply reply;
    std::string want;
  } cases[] = {
      {"no type", image(kPng, ""), "could not reach Steam: that URL is not an image"},
      {"html", image("<html>", "text/html"), "could not reach Steam: that URL is not an image"},
      {"svg", image("<svg onload=alert(1)/>", "image/svg+xml"),
       "could not reach Steam: that URL is not an image"},
      {"quote in the type", image(kPng, "image/png\"><script>"),
       "could not reach Steam: that URL is not an image"},
      {"bytes are not a PNG", image("<html>not a png</html>", "image/png"),
       "could not reach Steam: that URL is not an image"},
      {"JPEG bytes sent as PNG", image(kJpeg, "image/png"),
       "could not reach Steam: that URL is not an image"},
      {"empty body", image("", "image/png"), "could not reach Steam: that URL is not an image"},
      {"stated length too large", stated,
       "could not reach Steam: preview is 2000000 bytes, which is not a thumbnail"},
      {"body grows too large", chunked,
       "could not reach Steam: preview is larger than a thumbnail should be"},
      {"status 404", HttpReply::status_only(404),
       "could not reach Steam: " + zora_veve::http::status_error_text(404)},
  };
  std::uint64_t id = 710100;
  for (auto& c : cases) {
    ++id;
    f.serve(id, "/bad/" + std::to_string(id), c.reply);
    // Each case needs a type naming an image and bytes that match it.
    EXPECT_EQ(f.preview(id), failed(c.want)) << c.what;
    // Failures are not remembered: the next call asks again.
    EXPECT_EQ(f.preview(id), failed(c.want)) << c.what;
    // A rejected image is never written to the cache.
    EXPECT_FALSE(fs::exists(f.cache / "previews" / (std::to_string(id) + ".png"))) << c.what;
  }

  f.api.http().script(std::string(FakeSteamWebApi::file_details_path), {HttpReply::status_only(500)});
  EXPECT_EQ(f.preview(710200), failed("could not reach Steam: " + zora_veve::http::status_error_text(500)));
}

TEST(ModPreview, UnwritableCacheStillAnswers) {
  FakeSteamWebApi api;
  TempTree t;
  Harness h(Config().with_web_api(api.base_url()));
  // The cache dir is a file, so saving fails, yet the image is still returned.
  h.app().set_cache_dir(t.file("a-file", "x"));
  api.set_file_details(710300, fmt::format(R"({{"publishedfileid":"710300","result":1,"preview_url":"{}/p"}})",
                                           api.base_url()));
  api.http().on("/p", [](const corvale::fakes::HttpRequest&) { return image(kJpeg, "image/jpeg"); });
  EXPECT_EQ(h.call("mod_preview", R"({"workshopId":710300})"),
            ok(q("data:image/jpeg;base64," + mods::base64_encode(kJpeg))));

  Harness none{Config()};
  // With no cache directory known, mod_preview fails before it queries Steam.
  none.app().set_cache_dir({});
  EXPECT_EQ(none.call("mod_preview", R"({"workshopId":1})"),
            failed("no cache directory: the cache folder is not known"));
}

// ---- server_details -------------------------------------------------------------------------

fake::ServerScript modded_server() {
  fake::ServerScript s;
  // Players are name, score and duration; Bob's quotes check JSON escaping.
  s.players = {{"Ann", 3, 12.5f}, {"Bob \"B\"", -1, 0.25f}};
  fake::PayloadContent p;
  // The first field is the hash (0x11 appears as 17 in kRulesJson), followed by the workshop id
  // and the name; the first name carries a ";-mod=" and a path to check that link names are
  // sanitised.
  p.mods = {{0x11, 8, 1559212036, "CF;-mod=../../evil"},
            {0x22, 8, 1564026768, "Missing Mod"},
            {0x33, 8, 0, "@Trader"}};
  s.rules.payload = p;
  return s;
}

// Replaces the digits after "ping_ms": with 0 so exact comparisons do not depend on timing, e.g.
// "ping_ms":37, becomes "ping_ms":0,; with no such key the text is returned unchanged.
std::string without_ping(std::string json) {
  const std::string key = R"("ping_ms":)";
  auto at = json.find(key);
  if (at == std::string::npos) return json;
  auto digits = at + key.size();
  auto end = json.find_first_not_of("0123456789", digits);
  return json.replace(digits, end - digits, "0");
}

const std::string kRulesJson =
    R"({"island":null,"platform":null,"language":null,"allowed_build":null,"required_build":null,)"
    R"("required_version":null,"client_port":null,"time_left":null,"extra":{},"payload":{"version":3,)"
    R"("flags":0,"dlcs":[],"mods":[{"workshop_id":1559212036,"name":"CF;-mod=../../evil","hash":17},)"
    R"({"workshop_id":1564026768,"name":"Missing Mod","hash":34},{"workshop_id":0,"name":"@Trader",)"
    R"("hash":51}],"signatures":[],"description":""}})";
const std::string kPlayersJson =
    R"([{"name":"Ann","score":3,"duration":12.5},{"name":"Bob \"B\"","score":-1,"duration":0.25}])";

TEST(ServerDetails, ExactReply) {
  fake::Fleet fleet;
  Library lib;
  FakeSteamWebApi api;
  lib.item("1559212036");
  lib.t.file("Steam/steamapps/workshop/content/221100/1559212036/mod.cpp", "name = \"Community Framework\";");
  // This extra item only raises library_size to 2.
  lib.item("999");
  Harness h(Config().with_paths(lib.paths).with_web_api(api.base_url()));
  auto addr = fleet.add("127.0.0.1", 0, modded_server());
  auto out = h.call("server_details", R"({"queryAddr":")" + addr + R"("})");
  ASSERT_TRUE(out.ok) << out;
  std::string source = (lib.paths.workshop_dir / "1559212036").string();
  // ";" becomes "_" and the slashes are dropped, so "CF;-mod=../../evil" links as
  // "CF_-mod=....evil"; the mod with id 0 is listed as unavailable under its name without "@".
  EXPECT_EQ(without_ping(out.json),
            R"({"rules":)" + kRulesJson + R"(,"players":)" + kPlayersJson +
                R"(,"ping_ms":0,"mod_plan":{"ready":[{"workshop_id":1559212036,"link_name":)"
                R"("CF_-mod=....evil","source_path":)" + q(source) +
                R"(}],"missing":[{"workshop_id":1564026768,"name":"Missing Mod"}],)"
                R"("mod_names":["CF_-mod=....evil"],"library_size":2,)"
                R"("unavailable":[{"name":"Trader","present_locally":false}],"outdated":[]},)"
                R"("mods_from_service":null})");
  // After the call, all 64 query slots are free again.
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
  // The update times of the ready mods were asked for.
  ASSERT_EQ(api.file_details_requests().size(), 1u);
  // Update times are asked for only the ready mod, not the missing one.
  EXPECT_EQ(api.file_details_requests()[0], (std::vector<std::string>{"1559212036"}));
}

TEST(ServerDetails, WithoutAPlan) {
  fake::Fleet fleet;
  LogCapture log;
  Library lib;
  auto plain = fake::ServerScript{};
  plain.on_players.silent = true;
  auto plain_addr = fleet.add("127.0.0.1", 0, plain);
  auto modded_addr = fleet.add("127.0.0.1", 0, modded_server());

  // No mods: no plan, and a silent player query gives an empty list.
  Harness h(Config().with_paths(lib.paths));
  auto out = h.call("server_details", R"({"queryAddr":")" + plain_addr + R"("})");
  ASSERT_TRUE(out.ok) << out;
  // No mods in the rules gives a null mod_plan, and a silent player query gives an empty players
  // list instead of a failure.
  EXPECT_EQ(without_ping(out.json),
            R"({"rules":{"island":null,"platform":null,"language":null,"allowed_build":null,)"
            R"("required_build":null,"required_version":null,"client_port":null,"time_left":null,)"
            R"("extra":{},"payload":{"version":0,"flags":0,"dlcs":[],"mods":[],"signatures":[],)"
            R"("description":""}},"players":[],"ping_ms":0,"mod_plan":null,"mods_from_service":null})");

  // Steam and DayZ not located: no plan.
  Harness unlocated{Config()};
  auto no_paths = unlocated.call("server_details", R"({"queryAddr":")" + modded_addr + R"("})");
  ASSERT_TRUE(no_paths.ok) << no_paths;
  EXPECT_NE(no_paths.json.find(R"("mod_plan":null)"), std::string::npos);

  // A Workshop folder that cannot be read: no plan and one warning.
  Library broken;
  fs::remove_all(broken.paths.workshop_dir);
  // A file stands where the Workshop folder should be, so the scan fails.
  broken.t.file("Steam/steamapps/workshop/content/221100", "a file");
  Harness unreadable(Config().with_paths(broken.paths));
  auto scan_failed = unreadable.call("server_details", R"({"queryAddr":")" + modded_addr + R"("})");
  ASSERT_TRUE(scan_failed.ok) << scan_failed;
  // The failed scan is logged as one warning, and the reply carries a null plan instead of an
  // error.
  EXPECT_NE(scan_failed.json.find(R"("mod_plan":null)"), std::string::npos);
  int warnings = 0;
  for (auto& line : log.lines()) {
    warnings += line.find("WARN") != std::string::npos &&
                line.find("mod scan failed: could not read the Workshop folder: Not a directory") !=
                    std::string::npos;
  }
  EXPECT_EQ(warnings, 1);
}

TEST(ServerDetails, Failures) {
  fake::Fleet fleet;
  Harness h{Config()};
  // An address without a port is rejected before anything is sent.
  EXPECT_EQ(h.call("server_details", R"({"queryAddr":"1.2.3.4"})"),
            failed("'1.2.3.4' is not a valid ip:port address"));
  EXPECT_EQ(fleet.request_count(), 0u);
  auto silent = fake::ServerScript{};
  fake::Behaviour quiet;
  quiet.silent = true;
  silent.all(quiet);
  auto addr = fleet.add("127.0.0.1", 0, silent);
  auto out = h.call("server_details", R"({"queryAddr":")" + addr + R"("})");
  EXPECT_FALSE(out.ok);
  // A failed query still frees its slot.
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
}

TEST(ServerDetails, ModsFromTheRosterService) {
  fake::Fleet fleet;
  FakeRosterService service;
  Library lib;
  auto s = fake::ServerScript{};
  s.on_rules.silent = true;
  auto addr = fleet.add("127.0.0.1", 0, s);
  // The service's "checked" value is echoed as mods_from_service.
  service.set_server_mods(addr, R"({"mods":[{"id":"1559212036","name":"CF"}],"checked":1000})");
  Harness h(Config().with_paths(lib.paths).with_roster(service.base_url()));
  auto out = h.call("server_details", R"({"queryAddr":")" + addr + R"("})");
  ASSERT_TRUE(out.ok) << out;
  EXPECT_NE(out.json.find(R"("mods_from_service":1000})"), std::string::npos) << out;
  // With rules silent, the plan is built from the service's mod list, and CF, not installed here,
  // is missing under the name the service gave.
  EXPECT_NE(out.json.find(R"("missing":[{"workshop_id":1559212036,"name":"CF"}])"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace corvale::commands
