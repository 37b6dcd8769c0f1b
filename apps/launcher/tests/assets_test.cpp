/*
 * Checks the compressed table of embedded files: each entry must decompress to its recorded size
 * and carry the media type its path implies, the listed script hashes must match SHA-256 of every
 * script body, and any path the table lacks must resolve to the page document. Further cases check
 * media types by extension, the content-security-policy text with hashes joined into script-src,
 * the configured context and the version grammar. The last two tests check that the context is
 * built on its own thread with an 8 MiB stack, and that a failed build ends the process with
 * status 101.
 */
#include "platform/shell/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "config/app_config.hpp"
#include "platform/shell/csp.hpp"
#include "platform/shell/media_type.hpp"

namespace corvale {
namespace {

using shell::Asset;
using shell::embedded_assets;

// Makes a CSP hash source: SHA-256 of the bytes, Base64-encoded by EVP_EncodeBlock and wrapped as
// 'sha256-…'. The buffer holds 4 output characters per 3 input bytes, rounded up, plus one for the
// NUL that EncodeBlock writes. For a 32-byte digest that is 4*11+1 = 45, and resizing to the
// returned count of 44 drops the NUL.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<size_t>(n));
  return "'sha256-" + b64 + "'";
}

// Every key must be rooted at '/', its media type must follow from the key alone, and decompress
// must give exactly the recorded byte count.
TEST(Assets, EveryEntryDecompressesToItsRecordedSize) {
  const auto& table = embedded_assets();
  ASSERT_FALSE(table.assets.empty());
  for (const Asset& a : table.assets) {
    EXPECT_TRUE(a.key.starts_with("/")) << a.key;
    EXPECT_EQ(a.media_type, shell::media_type_for(a.key)) << a.key;
    auto body = shell::decompress(a);
    ASSERT_TRUE(body) << a.key;
    EXPECT_EQ(body->size(), a.size) << a.key;
  }
  const Asset* doc = table.find("/index.html");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->media_type, "text/html; charset=utf-8");
  auto html = shell::decompress(*doc);
  EXPECT_NE(html->find("id=\"root\""), std::string::npos);
}

TEST(Assets, ScriptHashesCoverEachScriptFile) {
  const auto& table = embedded_assets();
  std::vector<std::string> expected;
  for (const Asset& a : table.assets) {
    // Hashes are gathered in table order, so global_hashes must list scripts in the order of their
    // assets, with nothing extra.
    if (a.media_type.starts_with("text/javascript")) expected.push_back(sha256_source(*shell::decompress(a)));
  }
  std::vector<std::string> actual(table.global_hashes.begin(), table.global_hashes.end());
  EXPECT_EQ(actual, expected);
  // The page's own list must equal the global one, so hashes_for adds nothing of its own for
  // /index.html.
  auto page = table.hashes_for("/index.html");
  EXPECT_EQ(std::vector<std::string>(page.begin(), page.end()), expected);  // no inline script
}

TEST(Assets, UnknownPathsAnswerWithTheDocument) {
  const auto& table = embedded_assets();
  const Asset* doc = table.find("/index.html");
  // Empty and root paths, route-like paths, missing files, /index.htm and an upper-case spelling
  // all fall back to the document, so lookup is exact and case-sensitive.
  for (const char* path : {"/", "", "/servers/1.2.3.4:2302", "/assets/missing.js", "/index.htm",
                           "/INDEX.HTML", "/index.html?x=1"}) {
    EXPECT_EQ(table.resolve(path), doc) << path;
  }
  for (const Asset& a : table.assets) {
    // For every real key, a query and fragment are cut before lookup, so each asset resolves to
    // itself rather than to the document.
    EXPECT_EQ(table.resolve(std::string(a.key) + "?v=2#x"), &a) << a.key;
  }
}

TEST(Assets, CorruptBytesAreRefused) {
  static const unsigned char junk[] = {1, 2, 3, 4, 5};
  // Bytes that are no valid compressed stream are refused. So is a real entry whose recorded size
  // is one larger than its body, which shows the size is compared and not assumed.
  EXPECT_FALSE(shell::decompress(Asset{"/x.js", "text/javascript", junk, 10}));
  const Asset& real = embedded_assets().assets[0];
  Asset wrong_size = real;
  wrong_size.size = real.size + 1;
  EXPECT_FALSE(shell::decompress(wrong_size));
}

TEST(Assets, MediaTypes) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-B4I-4Jjf.js", "text/javascript; charset=utf-8"},
      {"/assets/index-BnFcNgm8.CSS", "text/css; charset=utf-8"},
      {"/a.svg", "image/svg+xml"},
      {"/a.woff2", "font/woff2"},
      {"/a.png", "image/png"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  // The extension is matched case-insensitively (.CSS) and only in the last path segment, so a dot
  // in a directory name gives the octet-stream fallback.
  for (const auto& c : cases) EXPECT_EQ(shell::media_type_for(c.path), c.type) << c.path;
}

TEST(Csp, PolicyTextWithTheScriptHash) {
  auto ctx = config::build_app_context(embedded_assets());
  ASSERT_TRUE(ctx) << ctx.error();
  std::string_view hash = "'sha256-abc='";
  // Given hashes go into script-src after 'self'. With no hashes, script-src keeps only 'self'.
  EXPECT_EQ(shell::policy_text(ctx->csp, std::span(&hash, 1)),
            "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' "
            "'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; connect-src 'self'; "
            "object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'");
  EXPECT_EQ(shell::policy_text(ctx->csp, {}).substr(0, 45),
            "default-src 'self'; script-src 'self'; style-");
  // A directive list without script-src gets one appended that holds only the hashes.
  std::vector<shell::CspDirective> bare = {{"default-src", {"'none'"}}};
  EXPECT_EQ(shell::policy_text(bare, std::span(&hash, 1)),
            "default-src 'none'; script-src 'sha256-abc='");
}

TEST(AppContext, Configuration) {
  // The window's page is written without the leading slash that asset keys use, and the context
  // points at the very table it was built from.
  auto ctx = config::build_app_context(embedded_assets());
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->product_name, "Corvale");
  EXPECT_EQ(ctx->version.text, "0.42.0");
  EXPECT_EQ(ctx->identifier, "com.ostrand.corvale");
  const auto* w = ctx->window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title, "Corvale \u2014 DayZ Server Browser");
  EXPECT_EQ(w->page, "index.html");
  EXPECT_EQ(std::make_tuple(w->width, w->height, w->min_width, w->min_height),
            std::make_tuple(1380, 860, 1040, 640));
  EXPECT_FALSE(w->incognito);
  EXPECT_FALSE(w->zoom_hotkeys);
  EXPECT_EQ(ctx->deep_link_schemes, std::vector<std::string>{"duvezuzedev"});
  EXPECT_EQ(ctx->capability.window, "main");
  EXPECT_EQ(ctx->capability.opener_schemes,
            (std::vector<std::string>{"mailto", "tel", "http", "https"}));
  EXPECT_EQ(ctx->default_icon.rgba.size(), 262144u);
  EXPECT_EQ(ctx->assets, &embedded_assets());
}

TEST(AppContext, Versions) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0.42.0", true},  {"1.2.3-rc.1+build.5", true}, {"10.20.30", true},
      {"1.2", false},    {"01.2.3", false},            {"1.2.3-01", false},
      {"1.2.3-", false}, {"1.2.3+", false},            {"a.b.c", false},
      {"1.2.3.4", false}, {"", false},
  };
  // Three numeric parts are required, without leading zeros. An optional pre-release follows '-'
  // and an optional build follows '+'; neither may be empty, and a numeric pre-release identifier
  // may not have leading zeros either.
  for (const auto& c : cases) EXPECT_EQ(config::parse_version(c.text).ok(), c.ok) << c.text;
  auto v = config::parse_version("1.2.3-rc.1+b");
  EXPECT_EQ(std::make_tuple(v->major, v->minor, v->patch, v->pre, v->build),
            std::make_tuple(1u, 2u, 3u, std::string("rc.1"), std::string("b")));
}

}  // namespace
}  // namespace corvale

#include <pthread.h>

namespace corvale {
namespace {

// The callback runs on the builder's own thread and reads that thread's stack size through
// pthread_getattr_np. The builder returns the AppContext itself rather than a Result, as
// ctx.identifier is read directly.
TEST(AppContext, BuiltOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  auto ctx = config::build_on_context_thread([&]() -> zora_veve::Result<platform::AppContext, std::string> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return config::build_app_context(shell::embedded_assets());
  });
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(ctx.identifier, "com.ostrand.corvale");
}

// A failed Result is never returned: the process exits with code 101 and writes the error after a
// fixed prefix. EXPECT_EXIT matches that prefix as a regular expression against standard error.
TEST(AppContextDeathTest, AFailedBuildEndsTheProcessWithStatus101) {
  EXPECT_EXIT(config::build_on_context_thread(
                  []() -> zora_veve::Result<platform::AppContext, std::string> {
                    return zora_veve::fail(std::string("invalid version \"x\""));
                  }),
              ::testing::ExitedWithCode(101),
              "the generated application context failed during creation: invalid version");
}

}  // namespace
}  // namespace corvale
