// A fleet of fake DayZ game servers answering A2S_INFO, A2S_PLAYER and A2S_RULES on loopback:
// one thread serving any number of UDP ports (127.0.0.x are distinct hosts), each server
// scripted per request type or per client socket (direct answer, challenges, delay, silence
// with the port bound, split replies and their faults, junk, refusal), recording every
// request it receives and stopping by itself when its lifetime ends. Usable in-process by
// tests and as the fake-a2s-fleet program.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encode.hpp"

namespace corvale::fakes::a2s {

enum class Fault : std::uint8_t {
  none,
  header_only,               // a single datagram of just FF FF FF FF
  wrong_type,                // the body with type byte 0x6D
  short_challenge,           // 'A' and only three challenge bytes
  tiny_datagram,             // a datagram of three bytes
  unknown_marker,            // 00 00 00 00 in place of the header
  junk,                      // a valid single or split header, then random bytes; never a
                             // whole reply of the requested type
  oversize,                  // one datagram of 8,000 bytes: the body, then padding
  split_reversed,            // fragments sent last first
  split_duplicate,           // every fragment sent twice
  split_missing,             // the last fragment is never sent
  split_index_out_of_range,  // the last fragment numbered as the total
  split_count_changed,       // the second fragment announces one more fragment
  split_bzip2,               // the response id has its top bit set
  split_no_stream_header,    // the reassembled stream starts FE FF FF FF
  split_flood,               // copies of one full fragment until past 1 MiB
  split_short,               // a split datagram that ends after its response id
  single_after_fragment,     // the first fragment, then the whole reply as a single datagram
  refused,                   // an ICMP port unreachable, as from a closed port: the client sees
                             // "connection refused" (IPv4; needs a raw socket, see can_refuse)
};

struct Behaviour {
  bool silent = false;  // the port stays bound but this request type is never answered
  // Challenge replies before the answer, counted per client socket; -1: challenge forever.
  // Once they are spent, a request that does not echo the last challenge is challenged again.
  int challenges = 0;
  std::chrono::milliseconds delay{0};            // before the answer's first datagram
  std::chrono::milliseconds challenge_delay{0};  // before a challenge reply
  std::chrono::milliseconds fragment_gap{0};  // between the datagrams of a split reply
  // Stream bytes per fragment; 0 splits only replies longer than a 1,400-byte datagram.
  std::size_t fragment_size = 0;
  Fault fault = Fault::none;
  std::optional<Bytes> body;  // this reply body (type byte first) instead of the content's
};

struct ServerScript {
  InfoContent info;
  std::vector<PlayerEntry> players;
  RulesContent rules;
  Behaviour on_info, on_players, on_rules;
  // Per client socket, in the order they first ask: every request of the n-th client behaves
  // as by_client[n]; later clients as on_info, on_players and on_rules. A query makes each
  // attempt on a new socket, so this scripts one behaviour per attempt.
  std::vector<Behaviour> by_client;

  ServerScript& all(const Behaviour& b) {
    on_info = on_players = on_rules = b;
    return *this;
  }
};

struct Request {
  std::string server;  // "ip:port" of the server that received it
  std::string client;  // "ip:port" of the sender
  std::uint8_t type = 0;
  std::int32_t challenge = -1;  // the request's last four bytes
  Bytes payload;                // between the type and the challenge
  std::size_t size = 0;         // the whole datagram
  std::chrono::steady_clock::time_point at;
};

class Fleet {
 public:
  struct Options {
    std::chrono::milliseconds lifetime = std::chrono::minutes(2);  // then it stops by itself
    std::size_t max_recorded = 100000;                              // requests kept
    std::uint64_t seed = 1;                                         // challenges and junk
  };

  Fleet();
  explicit Fleet(Options options);
  ~Fleet();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // Binds a server (port 0: a free port) and returns its "ip:port". Throws when the
  // address cannot be bound.
  std::string add(const std::string& ip, std::uint16_t port, ServerScript script);
  // Replaces a server's script; its next request uses it.
  void set(const std::string& server, ServerScript script);

  std::vector<Request> requests() const;  // in arrival order
  std::vector<Request> requests(const std::string& server) const;
  std::size_t request_count() const;  // also those past max_recorded
  void clear_requests();

  // Whether this process may send the ICMP errors of Fault::refused (CAP_NET_RAW).
  static bool can_refuse();

  std::size_t size() const;
  void stop();
  bool stopped() const;
  // Blocks until the fleet has stopped (lifetime over or stop()).
  void wait() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvale::fakes::a2s
