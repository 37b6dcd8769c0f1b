/*
 * Picks the roster source once and routes each roster operation to the variant it holds.
 * choose_roster_source prefers a SteamApi built from the environment, and otherwise builds a
 * RosterService whose address comes from roster_base_url. The free functions test the variant with
 * get_if and run either the Steam work or the service work. Where only the service can answer,
 * they return nothing or an error instead.
 */
#include "dayz-core/roster/source.hpp"

#include "build_settings.hpp"
#include "dayz-core/support/env.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

namespace zora_veve::roster {

namespace {
constexpr const char* kTarget = "zora_veve::roster::source";
}

std::string roster_base_url(const std::optional<std::string>& roster_url,
                            std::string_view fallback) {
  std::string base;
  // An invalid UTF-8 or blank ROSTER_URL falls back to the default rather than failing; " a/b// "
  // becomes "a/b" after the trim and the loop below.
  if (roster_url && text::is_valid_utf8(*roster_url) && !text::is_blank(*roster_url)) {
    base = std::string(text::trim(*roster_url));
  } else {
    base = std::string(fallback);
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

RosterSource choose_roster_source(SourceOptions options) {
  // from_env consumes options.steam even when no key is found, so only the other members of
  // options are used after this point.
  if (auto steam = SteamApi::from_env(std::move(options.steam))) {
    ZV_LOG(info, kTarget, "using Steam directly (STEAM_API_KEY is set)");
    return RosterSource{std::move(*steam)};
  }
  // An empty default_roster_url in the options means the build's configured address is used.
  std::string fallback = options.default_roster_url.empty()
                             ? std::string(corvale::build::default_roster_url)
                             : std::move(options.default_roster_url);
  RosterService service(roster_base_url(env::get("ROSTER_URL"), fallback),
                        std::move(options.service_http));
  ZV_LOG(info, kTarget, "using the roster service");
  return RosterSource{std::move(service)};
}

boost::asio::awaitable<RosterResult<SharedServerList>> fetch_roster(RosterSource& source, bool farms) {
  if (auto* steam = source.steam()) {
    auto list = co_await steam->fetch_from_steam();
    // The Steam list arrives by value and is wrapped here in a shared const list, so both branches
    // return SharedServerList; the service branch already yields one.
    if (!list) co_return fail(std::move(list.error()));
    co_return std::make_shared<const ServerList>(std::move(*list));
  }
  co_return co_await source.service()->refresh_from_service(farms);
}

boost::asio::awaitable<RosterResult<ServerList>> search_roster(const RosterSource& source,
                                                               std::string query) {
  if (auto* steam = std::get_if<SteamApi>(&source.source)) {
    co_return co_await steam->search_steam(std::move(query));
  }
  co_return co_await source.service()->search(std::move(query));
}

boost::asio::awaitable<RosterResult<std::optional<ServiceModList>>> service_mod_list(
    const RosterSource& source, net::SocketAddr addr) {
  const RosterService* service = source.service();
  // With the Steam Web API there is no service copy to ask for, so this is an empty optional
  // rather than an error.
  if (!service) co_return std::optional<ServiceModList>{};
  co_return co_await service->service_mod_list(addr);
}

boost::asio::awaitable<RosterResult<std::string>> mod_index(const RosterSource& source) {
  const RosterService* service = source.service();
  if (!service) {
    co_return fail(RosterError::unreachable(std::string(detail_text::mod_index_needs_service)));
  }
  co_return co_await service->mod_index();
}

}  // namespace zora_veve::roster
