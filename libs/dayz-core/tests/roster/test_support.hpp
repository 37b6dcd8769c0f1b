// Shared helpers of the roster tests: running a coroutine to its end, capturing log lines,
// and building server entries.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/net_addr.hpp"

namespace corvale::fakes {}
namespace fakes = corvale::fakes;

namespace roster_test {

// Runs the coroutine on a fresh event loop until it ends and returns its value.
template <class T>
T run(boost::asio::awaitable<T> task) {
  // Each call builds its own io_context, so no executor state carries over between tests.
  boost::asio::io_context io;
  // The result is held in an optional because T need not be default constructible.
  std::optional<T> out;
  std::exception_ptr error;
  // The wrapper captures task and out by reference; both stay alive because io.run returns before
  // this function does.
  auto wrapper = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  // The completion handler receives any exception escaping the wrapper, and it is rethrown on the
  // caller's thread once the loop has drained.
  boost::asio::co_spawn(io, wrapper(), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

// Captures every log line while alive.
class LogCapture {
 public:
  // Replaces the global log configuration with a single directive admitting every target (nullopt)
  // at trace level, without colour codes. Each line goes to lines_.
  LogCapture() {
    zora_veve::log::Config config;
    config.filter = zora_veve::log::Filter({{std::nullopt, zora_veve::log::Level::trace}});
    config.colour = false;
    config.sink = [this](std::string_view line) {
      // The sink may be called from other threads, so appending happens under the mutex.
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
    zora_veve::log::detail::reset_for_tests(std::move(config));
  }
  // Installs a configuration with an empty filter and no sink that refers to this object, so
  // logging after destruction cannot reach the freed lines_.
  ~LogCapture() {
    zora_veve::log::Config quiet;
    quiet.filter = zora_veve::log::Filter(std::vector<zora_veve::log::Directive>{});
    zora_veve::log::detail::reset_for_tests(std::move(quiet));
  }
  // Returns a copy taken under the lock, so callers can iterate while logging continues.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines holding `text`.
  std::vector<std::string> matching(std::string_view text) const {
    std::vector<std::string> out;
    for (auto& l : lines()) {
      if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Meant for literal addresses that are known to parse; there is no error path here.
inline zora_veve::net::SocketAddr addr(std::string_view text) {
  return zora_veve::net::parse_socket_addr(text).value();
}

// Sets only the fields roster tests tend to vary, leaving steam_id, bots, region, secure and
// keywords at their defaults.
inline zora_veve::roster::ServerSummary server(std::string_view query_addr,
                                               std::uint16_t players = 0,
                                               std::string name = "server",
                                               std::string map = "chernarusplus") {
  zora_veve::roster::ServerSummary s;
  s.query_addr = addr(query_addr);
  s.game_port = 2302;
  s.name = std::move(name);
  s.map = std::move(map);
  s.players = players;
  s.max_players = 60;
  s.version = "1.26.159040";
  s.os = "w";
  return s;
}

}  // namespace roster_test

namespace roster_test {

// One server entry as the roster service writes it, by hand rather than by the writer
// under test.
inline std::string server_json(std::string_view query_addr, int players = 0,
                               std::string_view name = "server") {
  // Written by hand so reader tests do not depend on to_json. name is inserted without escaping,
  // so it must not contain quotes or backslashes. suspected_fake is left out, which the reader
  // accepts as its default.
  std::string out = R"({"query_addr":")" + std::string(query_addr) +
                    R"(","game_port":2302,"steam_id":1,"name":")" + std::string(name) +
                    R"(","map":"chernarusplus","players":)" + std::to_string(players) +
                    R"(,"max_players":60,"bots":0,"version":"1.26","os":"w","secure":true,)"
                    R"("dedicated":true,"region":3,"keywords":{"first_person_only":false,)"
                    R"("battleye":true,"private_hive":false,"external":false,"modded":false,)"
                    R"("queue_size":null,"day_multiplier":null,"night_multiplier":null,)"
                    R"("shard":null,"time":null}})";
  return out;
}

inline std::string json_array(const std::vector<std::string>& items) {
  std::string out = "[";
  // Puts a comma before every item except the first.
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

}  // namespace roster_test
