/*
 * Tests the updater library directly: reading and ordering versions, strictly parsing release
 * descriptions, checking for an offer, and downloading, verifying and installing a signed package.
 * The Updater fixture gives each test a temporary folder holding an "old program" file and a
 * Config that points at a fake HTTPS service, trusts that service's CA file and holds the fake
 * signer's public key. publish puts a description and a package on the service. The tests then
 * call check and download_and_install in that order and look at the program file and the folder
 * contents.
 */
#include "platform/updater.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "http_server.hpp"
#include "update_service.hpp"

namespace corvale::updater {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as binary. A missing file gives an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Builds a description in the platforms form, with the package listed under linux-x86_64 and fixed
// notes and pub_date values.
std::string description(std::string_view version, std::string_view url, std::string_view sig) {
  return R"({"version":")" + std::string(version) + R"(","notes":"Faster lists","pub_date":"2026-12-01T10:00:00Z",)" +
         R"("platforms":{"linux-x86_64":{"url":")" + std::string(url) + R"(","signature":")" +
         std::string(sig) + R"("}}})";
}

// SetUp runs before each test and creates the folder and the old program; TearDown removes the
// folder even when a test fails.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvale-install-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    program_ = dir_ / "corvale";
    std::ofstream(program_) << "old program";
    // The endpoint keeps the {{target}} and {{current_version}} placeholders; with version 0.42.0
    // the check requests /update/linux/0.42.0, which is the path publish serves.
    config_.endpoint = service_.base_url() + "/update/{{target}}/{{current_version}}";
    config_.public_key = signer_.public_key();
    config_.current_version = "0.42.0";
    config_.program = program_;
    config_.ca_file = service_.ca_file().string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Serves a release description for the running version and the package beside it.
  void publish(std::string_view version, const std::string& package, const std::string& sig,
               fakes::ServedFile served = {}) {
    // The body is always the package, so callers set only how it is delivered: status, length
    // announcement or truncation.
    served.body = package;
    service_.serve("/pkg/corvale", served);
    service_.serve("/update/linux/0.42.0",
                   {.body = description(version, service_.base_url() + "/pkg/corvale", sig)});
  }

  // Lists the names in the temporary folder. The tests expect only "corvale", which shows that no
  // temporary download file is left behind.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  fakes::Signer signer_;
  fakes::UpdateService service_;
  fs::path dir_, program_;
  Config config_;
};

// A 200,000-byte package: started fires once with the full size, the progress chunks add up to
// 200,000 and none arrives after finished, and the installed file ends up with mode 0755.
TEST_F(Updater, GoodReleaseIsOfferedDownloadedWithProgressAndReplacesTheProgram) {
  const std::string package(200'000, 'n');
  publish("0.43.0", package, signer_.sign(package));

  auto offer = check(config_);
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->release.version, "0.43.0");
  EXPECT_EQ((*offer)->release.notes, "Faster lists");
  EXPECT_FALSE((*offer)->blocked);

  std::vector<std::optional<uint64_t>> started;
  size_t received = 0;
  int finished = 0;
  Events events{.started = [&](std::optional<uint64_t> n) { started.push_back(n); },
                .progress = [&](size_t n) { EXPECT_EQ(finished, 0); received += n; },
                .finished = [&] { ++finished; }};
  auto installed = download_and_install(config_, (*offer)->release, events);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(started, (std::vector<std::optional<uint64_t>>{package.size()}));
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(read_file(program_), package);
  struct stat st {};
  ASSERT_EQ(::stat(program_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(folder(), std::vector<std::string>{"corvale"});  // no temporary file left
}

TEST_F(Updater, PrehashedSignatureIsAccepted) {
  const std::string package = "new program";
  // A signature made over a hash of the package, rather than over the raw bytes, must still
  // verify.
  publish("1.0.0", package, signer_.sign(package, {.prehashed = true}));
  auto offer = check(config_);
  ASSERT_TRUE(offer && offer->has_value());
  ASSERT_TRUE(download_and_install(config_, (*offer)->release, {}).ok());
  EXPECT_EQ(read_file(program_), package);
}

// Every refused release leaves the installed program as it was, without leftovers.
TEST_F(Updater, RefusedDownloadsLeaveTheProgramUntouched) {
  // Every case uses a 4096-byte package. A cap of 1u << 20 (1,048,576) leaves room for it, while a
  // cap of 1024 is below it whether or not the length is announced; send_only 1000 stops the body
  // after 1000 of the 4096 bytes.
  const std::string package(4096, 'n');
  fakes::Signer stranger;
  struct Case {
    const char* name;
    std::string sig;
    fakes::ServedFile served;
    size_t cap;
    const char* error;
  };
  const Case cases[] = {
      {"signed over other bytes", signer_.sign("another program"), {}, 1u << 20,
       "the package's signature does not match"},
      {"signed by another key", stranger.sign(package),
       {}, 1u << 20, "another key"},
      {"wrong key id", signer_.sign(package, {.key_id = std::string("12345678")}), {}, 1u << 20,
       "signed with another key than the updater's"},
      {"trusted comment changed", signer_.sign(package, {.forge_comment = true}), {}, 1u << 20,
       "trusted comment does not match"},
      {"not a signature", "bm90IGEgc2lnbmF0dXJl", {}, 1u << 20, "signature is malformed"},
      {"download cut short", signer_.sign(package), {.send_only = 1000}, 1u << 20, "cut short"},
      {"announced size over the cap", signer_.sign(package), {}, 1024, "larger than the limit"},
      {"unannounced size over the cap", signer_.sign(package), {.announce_length = false}, 1024,
       "larger than the limit"},
      {"package missing", signer_.sign(package), {.status = 404}, 1u << 20, "status 404"},
  };
  // Each case publishes again, replacing the served files, and sets its own cap, so no case
  // depends on the case before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.43.0", package, c.sig, c.served);
    config_.max_package_bytes = c.cap;
    auto offer = check(config_);
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(offer->has_value());
    bool finished = false;
    auto installed =
        download_and_install(config_, (*offer)->release, {.finished = [&] { finished = true; }});
    ASSERT_FALSE(installed.ok());
    // Only a part of each error message is checked, found anywhere in the full text.
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
    EXPECT_FALSE(finished);
    EXPECT_EQ(read_file(program_), "old program");
    EXPECT_EQ(folder(), std::vector<std::string>{"corvale"});
  }
}

// Neither an equal version, a lower one, a pre-release of the running version (which sorts lower)
// nor the running version with build metadata (which sorts equal) is offered. Passing such a
// release to download_and_install directly is refused as well.
TEST_F(Updater, OlderOrEqualVersionsAreNeverOffered) {
  const std::string package = "new program";
  for (const char* version : {"0.42.0", "0.41.9", "0.42.0-rc.1", "0.42.0+build.7"}) {
    SCOPED_TRACE(version);
    publish(version, package, signer_.sign(package));
    auto offer = check(config_);
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(offer->has_value());
    Release forced{.version = version, .url = service_.base_url() + "/pkg/corvale",
                   .signature = signer_.sign(package)};
    auto installed = download_and_install(config_, forced, {});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "this release is not newer than the running program");
  }
  EXPECT_EQ(read_file(program_), "old program");
}

// A plain-http endpoint is refused before any connection is made: twice for check and once for
// install. The server's request count stays at zero.
TEST_F(Updater, PlainHttpEndpointFailsEveryCheckWithoutARequest) {
  fakes::HttpServer plain;
  plain.on("/update/linux/0.42.0", [](const fakes::HttpRequest&) {
    return fakes::HttpReply::json(R"({"version":"9.0.0","url":"https://x/y","signature":"x"})");
  });
  config_.endpoint = plain.base_url() + "/update/{{target}}/{{current_version}}";
  for (int i = 0; i < 2; ++i) {
    auto offer = check(config_);
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.error(), "the update service address must use https");
  }
  Release r{.version = "9.0.0", .url = service_.base_url() + "/pkg/corvale", .signature = "x"};
  auto installed = download_and_install(config_, r, {});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "the update service address must use https");
  EXPECT_EQ(plain.request_count(), 0u);
}

TEST_F(Updater, UntrustedCertificateFailsTheCheck) {
  // With ca_file empty, verification uses the system store, which does not trust the fake
  // service's certificate, so the description download fails.
  config_.ca_file.clear();  // the system's store does not know the test certificate
  publish("0.43.0", "x", signer_.sign("x"));
  auto offer = check(config_);
  ASSERT_FALSE(offer);
  EXPECT_NE(offer.error().find("could not download the release description"), std::string::npos);
}

// When the folder is not writable, the check still returns the offer, with a blocked message that
// mentions the download page. Install then fails with that same text and never requests the
// package.
TEST_F(Updater, FolderTheUserCannotWriteIsSaidAtCheckAndNothingIsDownloaded) {
  const std::string package = "new program";
  publish("0.43.0", package, signer_.sign(package));
  config_.folder_writable = [](const fs::path&) { return false; };
  auto offer = check(config_);
  ASSERT_TRUE(offer && offer->has_value());
  ASSERT_TRUE((*offer)->blocked);
  EXPECT_NE((*offer)->blocked->find("download page"), std::string::npos);
  auto installed = download_and_install(config_, (*offer)->release, {});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), *(*offer)->blocked);
  for (const auto& path : service_.requested()) EXPECT_NE(path, "/pkg/corvale");
  EXPECT_EQ(read_file(program_), "old program");
}

TEST_F(Updater, FailedRenameKeepsTheOldFileAndRemovesTheTemporaryOne) {
  // A non-empty folder where the program should be: the rename over it fails.
  fs::remove(program_);
  // A non-empty directory takes the program's name, so the rename over it fails. The directory and
  // its file must survive, and the temporary file must be gone.
  fs::create_directory(program_);
  std::ofstream(program_ / "keep") << "kept";
  auto replaced = replace_program(program_, "new program");
  ASSERT_FALSE(replaced.ok());
  EXPECT_NE(replaced.error().find("could not put the new program in place"), std::string::npos);
  EXPECT_EQ(read_file(program_ / "keep"), "kept");
  EXPECT_EQ(folder(), std::vector<std::string>{"corvale"});
}

// read_release accepts both the flat form and the platforms form, and rejects wrong types,
// malformed versions, duplicate keys, a missing platform, http package addresses and a missing
// signature. A case with an empty error string must be accepted.
TEST(ReleaseDescription, IsReadStrictly) {
  const std::string sig = "c2ln";
  struct Case {
    std::string json;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"version":"1.2.3","url":"https://h/p","signature":"c2ln"})", ""},
      {R"({"version":"1.2.3","notes":null,"pub_date":null,"platforms":{"linux-x86_64":{"url":"https://h/p","signature":"c2ln"}}})", ""},
      {"not json", "not valid JSON"},
      {R"(["1.2.3"])", "not a JSON object"},
      {R"({"url":"https://h/p","signature":"c2ln"})", "has no `version`"},
      {R"({"version":123,"url":"https://h/p","signature":"c2ln"})", "`version` is not a text"},
      {R"({"version":"1.2","url":"https://h/p","signature":"c2ln"})", "not a semantic version"},
      {R"({"version":"v1.2.3","url":"https://h/p","signature":"c2ln"})", "not a semantic version"},
      {R"({"version":"1.2.3","version":"9.0.0","url":"https://h/p","signature":"c2ln"})", "twice"},
      {R"({"version":"1.2.3","notes":5,"url":"https://h/p","signature":"c2ln"})", "`notes` is not a text"},
      {R"({"version":"1.2.3","platforms":{"windows-x86_64":{"url":"https://h/p","signature":"c2ln"}}})", "no package for linux-x86_64"},
      {R"({"version":"1.2.3","platforms":[]})", "`platforms` is not an object"},
      {R"({"version":"1.2.3","url":"http://h/p","signature":"c2ln"})", "package address must use https"},
      {R"({"version":"1.2.3","url":"https://h/p"})", "has no `signature`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = read_release(c.json, "linux-x86_64");
    // An empty error string marks a description that must be accepted.
    if (*c.error == '\0') {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->version, "1.2.3");
      EXPECT_EQ(r->url, "https://h/p");
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
}

// compare returns -1, 0 or 1 following semantic version order, and swapping the arguments must
// negate the result. Numbers compare as numbers (0.10.0 > 0.9.0, beta.2 < beta.11), a pre-release
// sorts below its release, numeric identifiers sort below alphanumeric ones, and build metadata is
// ignored.
TEST(Versions, SemanticOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.42.0", "0.42.0", 0},          {"0.43.0", "0.42.0", 1},
      {"0.42.1", "0.42.0", 1},          {"1.0.0", "0.99.99", 1},
      {"0.10.0", "0.9.0", 1},           {"0.42.0-rc.1", "0.42.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-rc.1", "1.0.0-beta", 1},
      {"1.0.0+a", "1.0.0+b", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare(*a, *b), c.order);
    EXPECT_EQ(compare(*b, *a), -c.order);
  }
  // These are rejected: missing or extra parts, leading zeros in the core or in a numeric
  // pre-release part, an empty pre-release, non-digits and a leading sign.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "-1.2.3"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvale::updater
