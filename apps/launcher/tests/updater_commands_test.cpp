/*
 * Runs the updater's check and install commands end to end against a local fake HTTPS update
 * service and a fake signer. The check answer carries a numeric handle; install names that handle
 * plus a channel, sends progress events for that channel through the emit callback, and then
 * replies. The test checks the order of those events and that the program file then holds exactly
 * the package bytes.
 */
#include "platform/shell/updater_commands.hpp"

#include <fstream>
#include <future>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "dayz-core/support/json.hpp"
#include "update_service.hpp"

namespace corvale::updater {
namespace {

namespace fs = std::filesystem;
namespace json = zora_veve::json;

// One settled command answer: the ok flag and the JSON text, which on failure is a quoted message.
struct Reply {
  bool ok = false;
  std::string json{};
};

// Calls one command and waits for its answer, which comes from another thread.
Reply call(Commands& commands, std::string_view cmd, std::string_view args,
           Commands::Emit emit = [](std::string_view, std::string) {}) {
  // The arguments are parsed here so that each test can write them as JSON text.
  auto doc = json::Document::parse(args);
  EXPECT_TRUE(doc);
  platform::Payload payload{.bytes = false, .args = doc->root()};
  // get() below waits with no timeout, so a command that never answers hangs the test instead of
  // failing it.
  std::promise<Reply> done;
  commands.call(cmd, payload, [&](bool ok, std::string j) { done.set_value({ok, std::move(j)}); },
                std::move(emit));
  return done.get_future().get();
}

TEST(UpdaterCommands, CheckOffersAHandleAndInstallSendsProgressOnItsChannel) {
  // mkdtemp replaces the trailing XXXXXX in place, so tmpl then names the new folder.
  char tmpl[] = "/tmp/corvale-install-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  std::ofstream(dir / "corvale") << "old program";

  fakes::Signer signer;
  fakes::UpdateService service;
  // The package is 70,000 bytes, and the started event must report that exact size.
  const std::string package(70'000, 'n');
  service.serve("/pkg", {.body = package});
  // The description is served at the path that the endpoint template below expands to for target
  // linux and version 0.42.0, and its url points back at /pkg on the same service.
  service.serve("/update/linux/0.42.0",
                {.body = R"({"version":"0.43.0","notes":null,"url":")" + service.base_url() +
                         R"(/pkg","signature":")" + signer.sign(package) + R"("})"});
  Config config;
  config.endpoint = service.base_url() + "/update/{{target}}/{{current_version}}";
  config.public_key = signer.public_key();
  config.current_version = "0.42.0";
  config.program = dir / "corvale";
  config.ca_file = service.ca_file().string();
  config.download_page = "https://corvale.app";
  Commands commands(config);

  // The first offer gets handle 1. The offer's date is null because the served description has
  // none.
  Reply offer = call(commands, cmd_check, "{}");
  ASSERT_TRUE(offer.ok) << offer.json;
  EXPECT_EQ(offer.json,
            R"({"version":"0.43.0","notes":null,"current_version":"0.42.0","date":null,)"
            R"("handle":1,"blocked":null,"download_page":"https://corvale.app"})");

  // Handle 9 was never offered, so install refuses it without downloading anything.
  Reply unknown = call(commands, cmd_install, R"({"handle":9,"channel":"c1"})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.json, R"("this update is no longer offered")");

  // The emit callback appends from the install's thread. It is read only after call() returns,
  // when the reply has settled.
  std::vector<std::string> events;  // written by the install's thread until it settles
  Reply installed = call(commands, cmd_install, R"({"handle":1,"channel":"c1"})",
                         [&](std::string_view name, std::string payload) {
                           EXPECT_EQ(name, progress_event);
                           events.push_back(std::move(payload));
                         });
  ASSERT_TRUE(installed.ok) << installed.json;
  // At least three events are expected: started, one or more progress events, and then finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), R"({"channel":"c1","event":"started","size":70000})");
  EXPECT_EQ(events.back(), R"({"channel":"c1","event":"finished"})");
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_TRUE(events[i].starts_with(R"({"channel":"c1","event":"progress","bytes":)")) << events[i];
  }
  std::ifstream in(dir / "corvale", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvale::updater
