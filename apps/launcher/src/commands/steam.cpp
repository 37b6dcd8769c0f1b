// The Steam quick commands. steam_friends and steam_avatar may wait for Steam (the first of
// them pays for connecting, which can take seconds while Steam starts), so they run on the
// blocking pool instead of the thread that delivered the call, and the window stays
// responsive; their replies are the same.
#include "commands/steam.hpp"

#include <boost/asio/post.hpp>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dayz-core/a2s/dayz.hpp"
#include "commands/app_state.hpp"
#include "runtime/pools.hpp"
#include "steam_client.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/number.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale::commands {

struct FriendServer {
  std::string query_addr;
  uint16_t game_port = 0;
};

// The persona name is sent as text: the page renders it as text, never as markup.
struct FriendEntry {
  std::string steam_id;  // decimal: the page's numbers cannot hold every 64-bit id
  std::string name;
  std::optional<FriendServer> server;
};

struct AvatarImage {
  uint32_t size = steam::kAvatarSide;
  std::vector<uint8_t> rgba;
};

}  // namespace corvale::commands

template <>
struct zora_veve::json::Record<corvale::commands::FriendServer> {
  using T = corvale::commands::FriendServer;
  static constexpr std::string_view name = "FriendServer";
  static constexpr auto fields = std::make_tuple(json::req("query_addr", &T::query_addr),
                                                 json::req("game_port", &T::game_port));
};

template <>
struct zora_veve::json::Record<corvale::commands::FriendEntry> {
  using T = corvale::commands::FriendEntry;
  static constexpr std::string_view name = "FriendEntry";
  static constexpr auto fields = std::make_tuple(json::req("steam_id", &T::steam_id),
                                                 json::req("name", &T::name),
                                                 json::req("server", &T::server));
};

template <>
struct zora_veve::json::Record<corvale::commands::AvatarImage> {
  using T = corvale::commands::AvatarImage;
  static constexpr std::string_view name = "AvatarImage";
  static constexpr auto fields =
      std::make_tuple(json::req("size", &T::size), json::req("rgba", &T::rgba));
};

namespace corvale::commands {

namespace {

constexpr const char* kTarget = "corvale::commands";
constexpr std::string_view kPathNotText = "path contains invalid UTF-8 characters";

// A quick command whose body may block: the arguments are decoded on the delivering thread,
// the body runs on the blocking pool and settles from there. Such a command never fails: a
// body that throws replies with the empty value of its reply type.
template <class F, class... T>
void quick_off_main(CommandTable& table, std::string name, F body, Arg<T>... args) {
  table.add(name, [name, body, args...](Context& ctx, const Payload& payload, Settle settle) {
    auto decoded = decode_args(name, payload, args...);
    if (!decoded) {
      settle(false, json::to_json(decoded.error()));
      return;
    }
    boost::asio::post(runtime::blocking(), [ctx, name, body, values = std::move(*decoded),
                                            settle = std::move(settle)]() mutable {
      using Reply = decltype(std::apply([&](auto&... v) { return body(ctx, std::move(v)...); },
                                        values));
      std::string reply;
      try {
        reply = json::to_json(
            std::apply([&](auto&... v) { return body(ctx, std::move(v)...); }, values));
      } catch (const std::exception& e) {
        ZV_LOG(error, kTarget, "quick command failed", zora_veve::log::field("command", name),
               zora_veve::log::field("error", std::string(e.what())));
        reply = json::to_json(Reply{});
      }
      settle(true, std::move(reply));
    });
  });
}

zora_veve::Result<std::optional<SteamPaths>, std::string> steam_paths(Context& ctx) {
  const auto& paths = ctx.app.records().get<AppState>().steam_paths;
  if (!paths) return std::optional<SteamPaths>{};
  for (const auto* p : {&paths->steam_root, &paths->library_root, &paths->dayz_dir,
                        &paths->workshop_dir}) {
    if (!zora_veve::text::is_valid_utf8(p->native())) return zora_veve::fail(std::string(kPathNotText));
  }
  return std::optional<SteamPaths>(*paths);
}

std::vector<FriendEntry> steam_friends(Context&) {
  std::vector<FriendEntry> out;
  for (auto& f : steam::friends_in_dayz()) {
    FriendEntry e{std::to_string(f.steam_id), std::move(f.name), std::nullopt};
    if (f.query_addr) e.server = FriendServer{std::move(*f.query_addr), f.game_port};
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<AvatarImage> steam_avatar(Context&, std::string steam_id) {
  auto id = zora_veve::number::parse_unsigned(steam_id, UINT64_MAX);
  if (!id) return std::nullopt;
  auto rgba = steam::medium_avatar(*id);
  if (!rgba) return std::nullopt;
  return AvatarImage{steam::kAvatarSide, std::move(*rgba)};
}

}  // namespace

void add_steam_commands(CommandTable& table) {
  table.quick("steam_paths", &steam_paths);
  quick_off_main(table, "steam_friends", &steam_friends);
  quick_off_main(table, "steam_avatar", &steam_avatar, arg<std::string>("steamId"));
  table.quick("can_install_mods", [](Context&) { return true; });
}

}  // namespace corvale::commands
