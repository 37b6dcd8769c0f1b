// Join links ("duvezuzedev://join/ip:port"), the pending join link the page takes, the setup
// hook and the single-instance hand-over.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dayz-core/support/net_addr.hpp"
#include "platform/app.hpp"

namespace corvale {

inline constexpr std::string_view join_link_scheme = "duvezuzedev";
inline constexpr std::string_view join_link_event = "join-link";

// The server address of a valid join link: an IPv4 address outside the refused ranges and a
// port other than 0. None for anything else.
std::optional<zora_veve::net::SocketAddr> parse_join_link(std::string_view text);

// Whether an IPv4 address lies in one of the ranges a join link may not name.
bool refused_join_address(const zora_veve::net::IpAddr& ip);

// The one join link waiting for the page; a newer one replaces an older one.
class Pending {
 public:
  void put(zora_veve::net::SocketAddr addr);
  std::optional<zora_veve::net::SocketAddr> take();

 private:
  std::mutex mu_;
  std::optional<zora_veve::net::SocketAddr> addr_;
};

// Stores `addr` as pending, tells the page with "join-link" and brings the window to the
// front. Safe on any thread.
void deliver_join_link(platform::AppHandle& app, zora_veve::net::SocketAddr addr);
// Delivers the first valid join link among `links`; the others are ignored.
void deliver_first_join_link(platform::AppHandle& app, const std::vector<std::string>& links);
void focus_main_window(platform::AppHandle& app);

// The listener of "deep-link://new-url": `payload` is a JSON array of URL texts.
void on_open_url(platform::AppHandle& app, std::string_view payload);
// A second start's argument list (program path first) and working directory.
void on_second_instance(platform::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);
// Runs once on the main thread after the window "main" exists.
void setup(platform::AppHandle& app);

// The quick command take_join_link: the pending address as "ip:port", or none.
std::optional<std::string> take_join_link(Pending& pending);

}  // namespace corvale
