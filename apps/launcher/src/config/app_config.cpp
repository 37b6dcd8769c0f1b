/*
 * Builds the application context from compiled-in constants and checks them as it goes. The
 * version text goes through parse_version, which cuts off a build suffix after '+', then a
 * pre-release suffix after '-', then reads three dotted numbers, with valid_identifiers and
 * numeric_part checking each piece. build_app_context also checks the development address, then
 * fills one window, the content policy, the page's shell permissions, the deep-link scheme, the
 * updater settings and the icon, and returns the first failure as text. build_on_context_thread
 * runs any such builder on a worker thread with an 8 MiB stack and joins it before handing back
 * the result.
 */
#include "config/app_config.hpp"

#include <pthread.h>

#include <algorithm>
#include <optional>

#include "build_settings.hpp"
#include "platform/exit.hpp"
#include "platform/shell/url.hpp"

namespace corvale::config {

using platform::AppContext;
using platform::Version;
using platform::WindowConfig;

namespace {

constexpr std::string_view product_name = "Corvale";
constexpr std::string_view version_text = "0.42.0";
constexpr std::string_view identifier = "com.ostrand.corvale";
constexpr std::string_view dev_url = "http://localhost:1420";
constexpr std::string_view frontend_dist = "../dist";
// Join links are accepted only when their scheme equals join_link_scheme, so this registered
// scheme and that separate constant must stay equal.
constexpr std::string_view deep_link_scheme = "duvezuzedev";

// The empty check is needed because all_of is true on an empty range.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leading zeros such as "01" are refused, and so is anything over 19 digits. Even
// 9999999999999999999 stays below 18446744073709551615, so the accumulation below cannot overflow.
std::optional<uint64_t> numeric_part(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<uint64_t>(c - '0');
  return v;
}

// Each dot-separated identifier must be non-empty ASCII letters, digits or '-'. Empty input,
// "a..b" and a trailing "a." all fail on the empty check. With numeric_rule set, an all-digit
// identifier may not start with zero: "alpha.01" fails, but "alpha.0a" passes.
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    auto id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (numeric_rule && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

// '+' is cut first because a build suffix may itself contain '-'. Example: "1.2.3-rc.1+exp-7"
// gives build "exp-7", then pre "rc.1" at the first '-', leaving core "1.2.3".
zora_veve::Result<Version, std::string> parse_version(std::string_view text) {
  auto bad = [&] { return zora_veve::fail("invalid version \"" + std::string(text) + "\""); };
  Version v;
  v.text = std::string(text);
  auto core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return bad();
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return bad();
    core = core.substr(0, dash);
  }
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return bad();
    auto n = numeric_part(core.substr(0, dot));
    if (!n) return bad();
    *parts[i] = *n;
    // After the third part the remaining core is emptied.
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  return v;
}

zora_veve::Result<AppContext, std::string> build_app_context(const shell::AssetTable& assets) {
  AppContext ctx;
  ctx.product_name = std::string(product_name);
  // The constant is still parsed, so an edit that breaks the version rules surfaces here with the
  // parser's message.
  auto version = parse_version(version_text);
  if (!version) return zora_veve::fail(std::move(version).error());
  ctx.version = std::move(*version);
  ctx.identifier = std::string(identifier);
  // The address is only checked; the text as written, not any normalised form, is what gets
  // stored.
  if (!shell::normalise_url(dev_url)) {
    return zora_veve::fail("invalid development address \"" + std::string(dev_url) + "\"");
  }
  ctx.dev_url = std::string(dev_url);
  ctx.frontend_dist = std::string(frontend_dist);

  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Corvale \u2014 DayZ Server Browser";
  main.width = 1380;
  main.height = 860;
  main.min_width = 1040;
  main.min_height = 640;
  ctx.windows.push_back(std::move(main));

  ctx.csp = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", {"'self'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"form-action", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
  };

  // This label must match the window label "main" set above.
  ctx.capability.window = "main";
  ctx.capability.shell_commands = {
      std::string(shell::cmd_app_version),  std::string(shell::cmd_open_url),
      std::string(shell::cmd_exit),         std::string(shell::cmd_restart),
      std::string(shell::cmd_updater_check), std::string(shell::cmd_updater_install)};
  ctx.capability.opener_schemes = {"mailto", "tel", "http", "https"};

  ctx.deep_link_schemes = {std::string(deep_link_scheme)};

  std::string host = build::update_host;
  if (!host.empty()) {
    if (host.find("://") == std::string::npos) host = "https://" + host;
    while (!host.empty() && host.back() == '/') host.pop_back();
    ctx.updater.endpoints.push_back(host + "/update/{{target}}/{{current_version}}");
  }
  ctx.updater.public_key = build::updater_pubkey;
  ctx.updater.windows_install_mode = "passive";

  ctx.default_icon = default_icon();
  // Only a pointer is kept, so the asset table must outlive the returned context.
  ctx.assets = &assets;
  return ctx;
}

AppContext build_app_context_on_thread(const shell::AssetTable& assets) {
  // Capturing assets by reference holds because the worker thread is joined before
  // build_on_context_thread returns.
  return build_on_context_thread([&assets] { return build_app_context(assets); });
}

AppContext build_on_context_thread(
    const std::function<zora_veve::Result<AppContext, std::string>()>& build) {
  // This state is shared with the worker: the worker reads the builder through the pointer and
  // writes result. The join below orders that write before the read at the end.
  struct Job {
    const std::function<zora_veve::Result<AppContext, std::string>()>* build;
    std::optional<AppContext> result;
  } job{&build, std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  // If setting the stack size fails, pthread_create is never tried and created stays false, which
  // is fatal.
  bool created = pthread_attr_setstacksize(&attr, 8u * 1024 * 1024) == 0 &&
                 pthread_create(
                     &thread, &attr,
                     [](void* p) -> void* {
                       auto* j = static_cast<Job*>(p);
                       auto ctx = (*j->build)();
                       // result is set only after a successful build. The dereference after the
                       // join relies on this branch ending the process.
                       if (!ctx) {
                         platform::exit_with_message(
                             "error while running the application: the generated application "
                             "context failed during creation: " + ctx.error(),
                             101);
                       }
                       j->result = std::move(*ctx);
                       return nullptr;
                     },
                     &job) == 0;
  // The attributes can be destroyed whether or not creation succeeded; destroying them does not
  // affect a thread already created.
  pthread_attr_destroy(&attr);
  if (!created) platform::fatal("unable to create thread with 8MiB stack");
  // Joining also keeps build and job alive for the whole run of the worker.
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace corvale::config
