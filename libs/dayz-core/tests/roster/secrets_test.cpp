// No request address and no API key reaches an error text or a log line, whatever fails.
#include <gtest/gtest.h>

#include "dayz-core/roster/backend.hpp"
#include "dayz-core/roster/source.hpp"
#include "dayz-core/roster/steam.hpp"
#include "roster_service.hpp"
#include "steam_web_api.hpp"
#include "test_support.hpp"

using namespace zora_veve::roster;
using namespace std::chrono_literals;
using roster_test::run;

namespace {

// The key is distinctive, so a plain substring search finds it in any message or log line.
const std::string kKey = "S3CRETK3Y0123456789";

// Checks every secret separately and names the one found, so a single leak does not hide another.
void expect_clean(const std::string& text, const std::vector<std::string>& secrets) {
  for (auto& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << "'" << s << "' in: " << text;
}

// Each reply fails in a different way. Two delay the headers or the body by 2s, past the 300ms
// timeout. One sends 2 MiB (2u << 20) of filler, past the 1 MiB (1u << 20) body limit. One drops
// the connection, one sends a body that is not JSON, and the rest are bare statuses.
std::vector<fakes::HttpReply> faults() {
  fakes::HttpReply slow = fakes::HttpReply::json("{}");
  slow.delay = 2000ms;
  fakes::HttpReply slow_body = fakes::HttpReply::json("[1]");
  slow_body.body_delay = 2000ms;
  fakes::HttpReply huge;
  huge.filler_bytes = 2u << 20;
  fakes::HttpReply drop;
  drop.drop = true;
  return {slow, slow_body, huge, drop, fakes::HttpReply::json("<not json>"),
          fakes::HttpReply::status_only(500), fakes::HttpReply::status_only(403),
          fakes::HttpReply::status_only(404), fakes::HttpReply::status_only(304)};
}

TEST(Secrets, SteamErrorsAndLogsHoldNoKeyNorAddress) {
  fakes::FakeSteamWebApi api;
  SteamApiOptions o;
  o.host = api.base_url();
  o.http.timeout = 300ms;
  o.http.max_body_bytes = 1u << 20;
  o.retry_pause = 1ms;
  SteamApi steam(kKey, o);
  // The secrets also include the loopback address, the fake server's port and the API names in the
  // request path. The request address must not leak either, not only the key.
  std::vector<std::string> secrets = {kKey, "127.0.0.1", std::to_string(api.http().port()),
                                      "GetServerList", "IGameServersService"};
  roster_test::LogCapture logs;
  for (auto& fault : faults()) {
    // Each fault is scripted twice, so a retry of the shard meets the same failure.
    api.http().script(std::string(fakes::FakeSteamWebApi::server_list_path), {fault, fault});
    auto r = run(steam.query_shard("\\appid\\221100", 10));
    if (!r.ok()) expect_clean(r.error().message(), secrets);
    // The fault is scripted several more times, giving the refresh failing replies for the several
    // shards it asks.
    for (auto& fault2 : {fault, fault, fault}) {
      api.http().script(std::string(fakes::FakeSteamWebApi::server_list_path), {fault2, fault2});
    }
    auto refresh = run(steam.fetch_from_steam());
    if (!refresh.ok()) expect_clean(refresh.error().message(), secrets);
  }
  // The server is destroyed at the closing brace, leaving a base URL with nothing listening on it,
  // so the connection attempt fails.
  std::string dead;
  {
    fakes::HttpServer gone;
    dead = gone.base_url();
  }
  SteamApiOptions d = o;
  d.host = dead;
  SteamApi nowhere(kKey, d);
  auto r = run(nowhere.fetch_from_steam());
  ASSERT_FALSE(r.ok());
  expect_clean(r.error().message(), secrets);
  // Some log line must exist, so the check over all lines below is not passed vacuously.
  ASSERT_FALSE(logs.lines().empty());
  for (auto& line : logs.lines()) expect_clean(line, secrets);
}

TEST(Secrets, ServiceErrorsAndLogsHoldNoAddress) {
  fakes::FakeRosterService double_;
  auto settings = service_http_settings();
  settings.timeout = 300ms;
  settings.max_body_bytes = 1u << 20;
  // A base address with a path of its own, as a user's ROSTER_URL may have.
  RosterService service(double_.base_url() + "/roster-base-marker/T0K3N", settings);
  RosterSource source{std::move(service)};
  // The base path segments count as secrets too, since a user's address may carry a token in its
  // path.
  std::vector<std::string> secrets = {"127.0.0.1", std::to_string(double_.http().port()),
                                      "roster-base-marker", "T0K3N"};
  roster_test::LogCapture logs;
  for (auto& fault : faults()) {
    // All four endpoints sit under the base path, so every operation meets the fault.
    for (const char* path : {"/roster-base-marker/T0K3N/roster", "/roster-base-marker/T0K3N/search",
                             "/roster-base-marker/T0K3N/mods/server", "/roster-base-marker/T0K3N/mods"}) {
      double_.http().script(path, {fault, fault});
    }
    auto roster = run(fetch_roster(source, false));
    if (!roster.ok()) expect_clean(roster.error().message(), secrets);
    auto found = run(search_roster(source, "x"));
    if (!found.ok()) expect_clean(found.error().message(), secrets);
    auto mods = run(service_mod_list(source, roster_test::addr("1.2.3.4:5")));
    if (!mods.ok()) expect_clean(mods.error().message(), secrets);
    auto index = run(mod_index(source));
    if (!index.ok()) expect_clean(index.error().message(), secrets);
  }
  // Four requests per fault means each operation sent exactly one, even though two replies were
  // scripted. The service source does not retry these faults.
  EXPECT_EQ(double_.http().request_count(), 4 * faults().size());
  for (auto& line : logs.lines()) expect_clean(line, secrets);
}

}  // namespace
