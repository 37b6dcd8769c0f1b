// The Steam quick commands through the dispatcher, with the fake Steamworks library as the
// process-wide client and without any library.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "command_table.hpp"
#include "commands/app_state.hpp"
#include "fake_app.hpp"
#include "steam_fixture.hpp"

namespace corvale::commands {
namespace {

using testing::FakeApp;
namespace sw = platform::steamworks;

struct Reply {
  bool ok = false;
  std::string json;
  std::thread::id thread;
};

Reply call(FakeApp& app, std::string_view name, std::string_view args_json) {
  auto doc = json::Document::parse(args_json);
  EXPECT_TRUE(doc);
  Payload payload{false, doc->root()};
  Context ctx{app};
  auto settled = std::make_shared<std::promise<Reply>>();
  auto future = settled->get_future();
  bool handled = command_table().invoke(ctx, name, payload, [settled](bool ok, std::string json) {
    settled->set_value({ok, std::move(json), std::this_thread::get_id()});
  });
  EXPECT_TRUE(handled) << name;
  if (!handled) return {};
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return future.get();
}

void with_paths(FakeApp& app, std::optional<SteamPaths> paths) {
  AppState::Options o;
  o.locate = [paths]() -> zora_veve::Result<SteamPaths, LocateError> {
    if (paths) return *paths;
    return zora_veve::fail(LocateError::of(LocateError::Kind::NoSteam));
  };
  app.records().manage(AppState::create(std::move(o)));
}

class SteamCommands : public ::testing::Test {
 protected:
  void use_library(const char* file) {
    steam::detail::reset_connector_for_tests({[file] { return sw::load({{file}}); }, &clock});
  }
  void TearDown() override { steam::detail::reset_connector_for_tests({}); }

  fakes::FakeSteam fake;
  testing::FakeClock clock{fake};
  FakeApp app;
};

TEST_F(SteamCommands, WithoutTheLibrary) {
  use_library("/nonexistent/libsteam_api.so");
  with_paths(app, std::nullopt);
  struct Case {
    const char* name;
    const char* args;
    const char* reply;
  } cases[] = {
      {"steam_friends", "{}", "[]"},
      {"steam_avatar", R"({"steamId":"76561198000000001"})", "null"},
      {"steam_paths", "{}", "null"},
      {"can_install_mods", "{}", "true"},
  };
  for (const auto& c : cases) {
    auto r = call(app, c.name, c.args);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.json, c.reply) << c.name;
  }
  EXPECT_EQ(fake.calls("InitFlat"), 0);
}

TEST_F(SteamCommands, FriendsFromTheFakeLibrary) {
  use_library(fakes::kFakeSteamApi);
  fake.add_friend({76561198000000002u, "Zed <i>", true, 221100, 0x0A000001, 2302, 27016});
  fake.add_friend({18446744073709551615u, "amy", true, 221100, 0, 2302, 0});
  fake.add_friend({3, "Other", true, 440, 0x0A000001, 1, 2});
  auto r = call(app, "steam_friends", "{}");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json,
            R"([{"steam_id":"76561198000000002","name":"Zed <i>","server":{"query_addr":"10.0.0.1:27016","game_port":2302}},)"
            R"({"steam_id":"18446744073709551615","name":"amy","server":null}])");
  // Connecting may take seconds: the reply does not come from the delivering thread.
  EXPECT_NE(r.thread, std::this_thread::get_id());
}

TEST_F(SteamCommands, AvatarFromTheFakeLibrary) {
  use_library(fakes::kFakeSteamApi);
  std::vector<uint8_t> pixels(steam::kAvatarBytes, 0);
  pixels[0] = 255;
  pixels[1] = 7;
  pixels.back() = 9;
  fake.set_avatar(76561198000000002u, 5, true, 64, 64, true, pixels);
  auto r = call(app, "steam_avatar", R"({"steamId":"+76561198000000002"})");
  EXPECT_TRUE(r.ok);
  ASSERT_TRUE(r.json.starts_with(R"({"size":64,"rgba":[255,7,0,0,)")) << r.json.substr(0, 80);
  EXPECT_TRUE(r.json.ends_with(",0,9]}"));
  auto doc = json::Document::parse(r.json);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().find("rgba")->size(), steam::kAvatarBytes);
  EXPECT_NE(r.thread, std::this_thread::get_id());

  // Not known yet: null, and Steam is asked for the user's data.
  r = call(app, "steam_avatar", R"({"steamId":"42"})");
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(fake.user_info_requests(), (std::vector<std::pair<uint64_t, bool>>{{42, false}}));
}

TEST_F(SteamCommands, AvatarIdsThatAreNotNumbersNeverReachSteam) {
  use_library(fakes::kFakeSteamApi);
  for (const char* id : {"76561198000000000 ", " 1", "-1", "", "+", "18446744073709551616",
                         "1e3", "0x10", "\xd9\xa1\xd9\xa2"}) {
    auto args = "{\"steamId\":" + json::to_json(std::string(id)) + "}";
    auto r = call(app, "steam_avatar", args);
    EXPECT_TRUE(r.ok) << id;
    EXPECT_EQ(r.json, "null") << id;
  }
  EXPECT_EQ(fake.calls("InitFlat"), 0);
  EXPECT_EQ(fake.calls("GetMediumFriendAvatar"), 0);

  auto r = call(app, "steam_avatar", R"({"steamId":"18446744073709551615"})");
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(fake.calls("GetMediumFriendAvatar"), 1);

  auto bad = call(app, "steam_avatar", R"({"steamId":42})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json,
            R"("invalid args `steamId` for command `steam_avatar`: invalid type: integer `42`, expected a string")");
}

TEST_F(SteamCommands, SteamPaths) {
  use_library("/nonexistent/libsteam_api.so");
  SteamPaths paths{"/home/u/.steam/steam", "/games", "/games/steamapps/common/DayZ",
                   "/games/steamapps/workshop/content/221100"};
  with_paths(app, paths);
  auto r = call(app, "steam_paths", "{}");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json,
            R"({"steam_root":"/home/u/.steam/steam","library_root":"/games","dayz_dir":"/games/steamapps/common/DayZ","workshop_dir":"/games/steamapps/workshop/content/221100"})");

  FakeApp other;
  paths.library_root = "/games/\xff";
  with_paths(other, paths);
  r = call(other, "steam_paths", "{}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, R"("path contains invalid UTF-8 characters")");
}

}  // namespace
}  // namespace corvale::commands
