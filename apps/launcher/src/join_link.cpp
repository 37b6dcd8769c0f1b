/*
 * Turns deep-link URLs into a server address that waits for the page. parse_join_link accepts the
 * join link scheme with host "join" and an IPv4 "ip:port" whose address is outside the refused
 * ranges and whose port is not zero. The first valid link of a batch is stored in the Pending
 * record, announced with an event whose payload is null, and the main window is focused. The page
 * then collects the address through take_join_link, which clears it. setup registers the URL
 * listener and handles links present at start.
 */
#include "join_link.hpp"

#include "alerts_loop.hpp"
#include "commands/app_state.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/number.hpp"
#include "dayz-core/support/text.hpp"
#include "platform/shell/url.hpp"

namespace corvale {

namespace net = zora_veve::net;
namespace json = zora_veve::json;

namespace {

constexpr std::string_view target = "corvale::join_link";

// A dotted-decimal IPv4 address, ':', and a 16-bit decimal port (leading zeros allowed, any
// number of them).
std::optional<net::SocketAddr> parse_ipv4_socket(std::string_view s) {
  // Only the first ':' splits the text, and any v6 result is refused below.
  auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto ip = net::parse_ip(s.substr(0, colon));
  auto port = zora_veve::number::parse_digits(s.substr(colon + 1), 0xFFFF);
  if (!ip || ip->v6 || !port) return std::nullopt;
  return net::SocketAddr{*ip, static_cast<uint16_t>(*port)};
}

}  // namespace

bool refused_join_address(const net::IpAddr& ip) {
  struct Range {
    uint8_t a, b, c;
    int prefix;
  };
  static constexpr Range ranges[] = {
      {0, 0, 0, 8},      {10, 0, 0, 8},      {100, 64, 0, 10},  {127, 0, 0, 8},
      {169, 254, 0, 16}, {172, 16, 0, 12},   {192, 0, 2, 24},   {192, 168, 0, 16},
      {198, 51, 100, 24}, {203, 0, 113, 24}, {224, 0, 0, 4},    {240, 0, 0, 4},
  };
  uint32_t addr = (uint32_t{ip.bytes[0]} << 24) | (uint32_t{ip.bytes[1]} << 16) |
                  (uint32_t{ip.bytes[2]} << 8) | ip.bytes[3];
  for (const Range& r : ranges) {
    uint32_t base = (uint32_t{r.a} << 24) | (uint32_t{r.b} << 16) | (uint32_t{r.c} << 8);
    uint32_t mask = ~uint32_t{0} << (32 - r.prefix);
    if ((addr & mask) == base) return true;
  }
  return false;
}

std::optional<net::SocketAddr> parse_join_link(std::string_view text) {
  // Surrounding white space is trimmed first. Scheme and host compare regardless of ASCII case,
  // and trailing slashes after the address are dropped. Any further path segment or query leaves
  // text that fails the IPv4 parse.
  text = zora_veve::text::trim(text);
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  auto scheme = text.substr(0, sep);
  auto rest = text.substr(sep + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto host = rest.substr(0, slash);
  auto addr_text = rest.substr(slash + 1);
  if (!zora_veve::text::ascii_iequals(scheme, join_link_scheme) ||
      !zora_veve::text::ascii_iequals(host, "join")) {
    return std::nullopt;
  }
  while (!addr_text.empty() && addr_text.back() == '/') addr_text.remove_suffix(1);
  auto addr = parse_ipv4_socket(addr_text);
  // Port 0 is refused here, although parse_ipv4_socket accepts it.
  if (!addr || addr->port == 0 || refused_join_address(addr->ip)) return std::nullopt;
  return addr;
}

void Pending::put(net::SocketAddr addr) {
  std::lock_guard lock(mu_);
  // A newer link overwrites an unread older one; the mutex guards against a put and the page's
  // take racing.
  addr_ = addr;
}

// Returns the address and clears it, so each link is handed out at most once.
std::optional<net::SocketAddr> Pending::take() {
  std::lock_guard lock(mu_);
  auto out = addr_;
  addr_.reset();
  return out;
}

void focus_main_window(platform::AppHandle& app) { app.focus_window(platform::main_window); }

void deliver_join_link(platform::AppHandle& app, net::SocketAddr addr) {
  // The address is stored before the event is emitted, so a page reacting to the event finds it.
  // The event carries only null.
  app.records().get<Pending>().put(addr);
  app.emit(join_link_event, "null");
  focus_main_window(app);
}

void deliver_first_join_link(platform::AppHandle& app, const std::vector<std::string>& links) {
  for (const auto& link : links) {
    auto addr = parse_join_link(link);
    if (!addr) continue;
    ZV_LOG(info, target, "opened from a join link",
           zora_veve::log::field("addr", addr->to_string()));
    deliver_join_link(app, *addr);
    return;
  }
}

void on_open_url(platform::AppHandle& app, std::string_view payload) {
  // A payload that is not a JSON array of strings is ignored.
  auto urls = json::from_json<std::vector<std::string>>(payload);
  if (!urls) return;
  for (const auto& u : *urls) {
    // One entry that fails normalisation drops the whole batch, not just that entry.
    if (!shell::normalise_url(u)) return;
  }
  deliver_first_join_link(app, *urls);
}

void on_second_instance(platform::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& /*cwd*/) {
  // The working directory is not used, and the window is focused even when the arguments hold no
  // link.
  app.deep_links().check_command_line(args);
  focus_main_window(app);
}

void setup(platform::AppHandle& app) {
  app.deep_links().listen([&app](std::string_view payload) { on_open_url(app, payload); });
  auto links = app.deep_links().current();
  if (!links.empty()) deliver_first_join_link(app, links);
  // The alerts task works on the application state; a shell without one has nothing to watch.
  if (app.records().find<commands::AppState>()) alerts::start_alerts(app);
}

std::optional<std::string> take_join_link(Pending& pending) {
  auto addr = pending.take();
  if (!addr) return std::nullopt;
  // The text is "ip:port"; a second call before a new link arrives returns none.
  return addr->to_string();
}

}  // namespace corvale
