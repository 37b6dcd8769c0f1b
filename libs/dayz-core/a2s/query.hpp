// Asynchronous server queries over UDP: the exchange (request, challenges, split replies,
// per-cycle deadline, retries, ping) and the typed A2S_INFO, A2S_PLAYER and A2S_RULES queries.
// Run them on any Asio executor with co_await; they never log and never throw.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/options.hpp"
#include "dayz-core/a2s/packet.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "dayz-core/support/net_addr.hpp"

namespace zora_veve::a2s {

// A decoded reply and the best round-trip time of its attempt's request cycles.
template <class T>
struct Timed {
  T value;
  std::chrono::nanoseconds ping{0};
};

template <class T>
using Query = boost::asio::awaitable<QueryResult<Timed<T>>>;

// One complete request and response; the value is the reply body without its type byte.
// Makes options.retries + 1 attempts and returns the last attempt's error when all fail.
Query<Bytes> exchange(net::SocketAddr target, QueryOptions options, std::uint8_t request_type,
                      Bytes payload, std::uint8_t expected_type);

Query<ServerInfo> query_info(net::SocketAddr target, QueryOptions options);
Query<std::vector<Player>> query_players(net::SocketAddr target, QueryOptions options);
Query<ServerRules> query_rules(net::SocketAddr target, QueryOptions options);

}  // namespace zora_veve::a2s
