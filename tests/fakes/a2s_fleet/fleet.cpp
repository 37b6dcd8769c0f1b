/*
 * Runs fake UDP query servers on one background io_context thread for tests. Fleet::add binds a
 * socket, encodes its script's replies once and spawns a serve coroutine. That coroutine reads
 * each request, records it, picks a Behaviour and answers with a challenge, the body in one or
 * more datagrams, a faulty shape, nothing, or an ICMP port unreachable. Fleet::set swaps a
 * server's script under that server's mutex; the fleet mutex guards state shared with test
 * threads. Shutdown, from the lifetime timer or stop, closes every socket so the loops and thread
 * end.
 */
#include "fleet.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvale::fakes::a2s {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {

// Completion token that yields (error_code, result) tuples instead of throwing, so the loops below
// inspect socket errors themselves.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kSplitAbove = 1400;     // datagram size a real server splits beyond
constexpr std::size_t kFragmentStream = 1248;  // stream bytes per automatic fragment

std::string text_of(const udp::endpoint& e) {
  std::string out;
  bool v6 = e.address().is_v6();
  if (v6) out.push_back('[');
  out.append(e.address().to_string());
  if (v6) out.push_back(']');
  out.push_back(':');
  out.append(std::to_string(e.port()));
  return out;
}

// A server's script with its reply bodies encoded once.
struct Prepared {
  ServerScript script;
  Bytes info, players, rules;
  // All three bodies are encoded at construction, so serving only reads immutable bytes and a
  // script passed to set is encoded on the caller's thread.
  explicit Prepared(ServerScript s)
      : script(std::move(s)),
        info(encode_info(script.info)),
        players(encode_players(script.players)),
        rules(encode_rules(script.rules)) {}
};

// One fake server: its socket and bound address text, its current script behind a shared pointer
// so a request in progress keeps its copy alive while set replaces it, and per-client state used
// only by the fleet thread.
struct Server {
  explicit Server(asio::io_context& io) : socket(io) {}
  udp::socket socket;
  std::string address;
  std::mutex mutex;  // guards `script`
  std::shared_ptr<const Prepared> script;
  // Challenges issued per client socket and request type; touched by the fleet thread only.
  struct Challenged {
    int issued = 0;
    // answer never issues -1 as a challenge value.
    std::int32_t last = -1;
  };
  // Keyed by client text and request type, so each type has its own challenge count per client.
  std::map<std::pair<std::string, std::uint8_t>, Challenged> challenged;
  // The order in which client sockets first asked; fleet thread only.
  std::map<std::string, std::size_t> client_order;
};

// The Internet checksum of RFC 1071.
std::uint16_t internet_checksum(const Bytes& data) {
  // Sums big-endian 16-bit words in 32 bits, an odd last byte as a high half, folds carries back
  // in and inverts: 0x4500 and 0xFFFF sum to 0x144FF, fold to 0x4500 and invert to 0xBAFF.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) sum += (data[i] << 8) | data[i + 1];
  if (data.size() % 2) sum += data.back() << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Writes v big-endian at offset `at`; the vector must already hold both bytes.
void put_be16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// An ICMP port unreachable about a datagram from `client` to `server` (both IPv4), quoting
// its IP header and the first eight bytes of its UDP header as a host's kernel does.
Bytes port_unreachable(const udp::endpoint& client, const udp::endpoint& server,
                       std::size_t udp_payload) {
  // An 8-byte ICMP header, a 20-byte IPv4 header without options and the 8-byte UDP header; the
  // quoted payload is only counted in the lengths, not copied.
  Bytes m(8 + 20 + 8, 0);
  m[0] = ICMP_DEST_UNREACH;
  m[1] = ICMP_PORT_UNREACH;
  const std::size_t ip = 8, udp = 28;
  // Version 4 with a header length of five 32-bit words.
  m[ip] = 0x45;
  put_be16(m, ip + 2, static_cast<std::uint16_t>(20 + 8 + udp_payload));
  m[ip + 8] = 64;  // time to live
  m[ip + 9] = IPPROTO_UDP;
  auto src = client.address().to_v4().to_bytes(), dst = server.address().to_v4().to_bytes();
  std::copy(src.begin(), src.end(), m.begin() + ip + 12);
  std::copy(dst.begin(), dst.end(), m.begin() + ip + 16);
  // The IP checksum covers its 20 bytes while its own field is still zero; the ICMP checksum at
  // offset 2 is computed last over the whole message, so it includes the finished IP checksum.
  put_be16(m, ip + 10, internet_checksum(Bytes(m.begin() + ip, m.begin() + udp)));
  // The quoted datagram went from client to server, so the client's port is its source.
  put_be16(m, udp, client.port());
  put_be16(m, udp + 2, server.port());
  put_be16(m, udp + 4, static_cast<std::uint16_t>(8 + udp_payload));
  put_be16(m, 2, internet_checksum(m));
  return m;
}

// A raw ICMP socket that sends and takes nothing in; -1 without the privilege.
int open_icmp_sender() {
  // Raw sockets need privilege on Linux; without it this returns -1, which refuse and can_refuse
  // treat as unable to refuse.
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return -1;
  constexpr int kIcmpFilter = 1;  // ICMP_FILTER of <linux/icmp.h>: a set bit drops that type
  const std::uint32_t drop_all = ~0u;
  ::setsockopt(fd, SOL_RAW, kIcmpFilter, &drop_all, sizeof drop_all);
  return fd;
}

}  // namespace

// Held by shared_ptr so the timer handler and thread lambda in start keep it alive while they run.
struct Fleet::Impl : std::enable_shared_from_this<Fleet::Impl> {
  // rng is seeded from the options, so a given seed gives the same sequence of challenges, split
  // ids and junk bytes.
  explicit Impl(Options o) : options(o), rng(o.seed), lifetime(io) {}
  ~Impl() {
    if (icmp_fd >= 0) ::close(icmp_fd);
  }

  Options options;
  asio::io_context io;
  std::mt19937_64 rng;  // fleet thread only
  asio::steady_timer lifetime;
  std::thread thread;
  int icmp_fd = -2;  // fleet thread only; -2: not opened yet

  mutable std::mutex mutex;  // guards servers, by_address, recorded, stopped
  std::vector<std::shared_ptr<Server>> servers;
  std::unordered_map<std::string, std::shared_ptr<Server>> by_address;
  std::vector<Request> recorded;
  // Counts every request, including those past max_recorded.
  std::size_t total_requests = 0;
  bool stopped = false;
  mutable std::condition_variable stopped_cv;

  void start() {
    // The timer is armed before the thread starts so io.run has work and does not return at once;
    // its handler shuts down unless the wait was cancelled.
    lifetime.expires_after(options.lifetime);
    lifetime.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->shutdown();
    });
    thread = std::thread([self = shared_from_this()] { self->io.run(); });
  }

  // Runs on the fleet thread.
  void shutdown() {
    // Copies the server list under the lock and closes sockets outside it; the stopped flag makes
    // a second call return early and makes add refuse new servers.
    std::vector<std::shared_ptr<Server>> all;
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
      all = servers;
    }
    boost::system::error_code ignored;
    // Cancelling the timer removes its pending wait, so io.run can return once the sockets are
    // closed.
    lifetime.cancel();
    // Closing the sockets ends every server loop; the thread returns once the pending
    // sends have drained.
    for (auto& s : all) s->socket.close(ignored);
    // Wakes callers of wait() on other threads.
    stopped_cv.notify_all();
  }

  void record(Request r) {
    std::lock_guard lock(mutex);
    ++total_requests;
    if (recorded.size() < options.max_recorded) recorded.push_back(std::move(r));
  }

  asio::awaitable<void> serve(std::shared_ptr<Server> server) {
    std::array<std::uint8_t, 2048> buffer;
    udp::endpoint peer;
    while (true) {
      auto [ec, n] = co_await server->socket.async_receive_from(asio::buffer(buffer), peer, use_tuple);
      // An aborted receive or closed socket means shutdown, so the coroutine ends.
      if (ec == asio::error::operation_aborted || !server->socket.is_open()) co_return;
      if (ec) continue;  // e.g. an ICMP error of an earlier send
      // A request needs at least 9 bytes: the four 0xFF marker bytes, a type byte and a trailing
      // four-byte challenge.
      if (n < 9 || buffer[0] != 0xFF || buffer[1] != 0xFF || buffer[2] != 0xFF ||
          buffer[3] != 0xFF) {
        continue;
      }
      Request r;
      r.server = server->address;
      r.client = text_of(peer);
      r.type = buffer[4];
      // The payload lies between the type byte and the last four bytes, which are always read as a
      // little-endian challenge; a 9-byte request has an empty payload.
      r.payload.assign(buffer.begin() + 5, buffer.begin() + static_cast<std::ptrdiff_t>(n - 4));
      std::uint32_t c = 0;
      for (int i = 0; i < 4; ++i) c |= static_cast<std::uint32_t>(buffer[n - 4 + i]) << (8 * i);
      r.challenge = static_cast<std::int32_t>(c);
      r.size = n;
      r.at = Clock::now();
      // Takes a reference to the current script under the server lock, so a concurrent set cannot
      // free it mid-request.
      std::shared_ptr<const Prepared> script;
      {
        std::lock_guard lock(server->mutex);
        script = server->script;
      }
      const Behaviour* b = behaviour_for(*server, script->script, r);
      bool challenge = false;
      // answer sets `challenge` when its reply is a challenge, which selects challenge_delay and
      // no gap below.
      auto datagrams = answer(*server, *script, b, r, challenge);
      record(std::move(r));
      // A refused request is recorded but gets only an ICMP error, and only when the socket's
      // local endpoint is known.
      if (b && !b->silent && b->fault == Fault::refused) {
        boost::system::error_code local_ec;
        auto local = server->socket.local_endpoint(local_ec);
        if (!local_ec) refuse(peer, local, n);
        continue;
      }
      if (datagrams.empty()) continue;
      // b is not null here, since answer returns nothing without a behaviour.
      auto delay = challenge ? b->challenge_delay : b->delay;
      auto gap = challenge ? std::chrono::milliseconds(0) : b->fragment_gap;
      // Only short answers with no delay or gap are sent inline; the rest go to their own
      // coroutine so this loop keeps receiving.
      if (delay.count() == 0 && gap.count() == 0 && datagrams.size() <= 8) {
        for (auto& d : datagrams) send(*server, peer, d);
      } else {
        asio::co_spawn(io, paced_send(server, peer, std::move(datagrams), delay, gap),
                       asio::detached);
      }
    }
  }

  static const Behaviour* behaviour_of(const ServerScript& s, std::uint8_t type) {
    // Request types 0x54, 0x55 and 0x56 take the info, players and rules behaviours; other types
    // get none and no answer.
    switch (type) {
      case 0x54: return &s.on_info;
      case 0x55: return &s.on_players;
      case 0x56: return &s.on_rules;
      default: return nullptr;
    }
  }

  // The behaviour of this request: its client's own when scripted, else its type's.
  static const Behaviour* behaviour_for(Server& server, const ServerScript& s, const Request& r) {
    // The k-th distinct client, by first request, uses by_client[k] for every type; later clients
    // fall back to the type's behaviour, and clearing the map at 100000 entries restarts the
    // numbering.
    if (!s.by_client.empty()) {
      if (server.client_order.size() > 100000) server.client_order.clear();  // bounded memory
      auto [it, added] = server.client_order.try_emplace(r.client, server.client_order.size());
      if (it->second < s.by_client.size()) return &s.by_client[it->second];
    }
    return behaviour_of(s, r.type);
  }

  void refuse(const udp::endpoint& client, const udp::endpoint& server, std::size_t size) {
    // Only IPv4 is handled; the ICMP socket is opened on the first refusal and reused, staying -1
    // when privilege is missing.
    if (!client.address().is_v4() || !server.address().is_v4()) return;
    if (icmp_fd == -2) icmp_fd = open_icmp_sender();
    if (icmp_fd < 0) return;
    Bytes m = port_unreachable(client, server, size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    auto dst = client.address().to_v4().to_bytes();
    // A raw ICMP socket uses only the destination address; the port stays zero.
    std::copy(dst.begin(), dst.end(), reinterpret_cast<std::uint8_t*>(&to.sin_addr));
    ::sendto(icmp_fd, m.data(), m.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  }

  void send(Server& server, const udp::endpoint& peer, const Bytes& d) {
    boost::system::error_code ignored;
    // Errors are discarded, so a failed send looks to the caller like a lost datagram.
    server.socket.send_to(asio::buffer(d), peer, 0, ignored);
  }

  // Takes the server and datagrams by value because it runs after the serve iteration that spawned
  // it has moved on.
  asio::awaitable<void> paced_send(std::shared_ptr<Server> server, udp::endpoint peer,
                                   std::vector<Bytes> datagrams, std::chrono::milliseconds delay,
                                   std::chrono::milliseconds gap) {
    asio::steady_timer timer(io);
    if (delay.count() > 0) {
      timer.expires_after(delay);
      co_await timer.async_wait(use_tuple);
    }
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      // Stops once shutdown has closed the socket.
      if (!server->socket.is_open()) co_return;
      // Without a gap, bursts are paced so that the receiver's socket buffer keeps up.
      if (i > 0 && (gap.count() > 0 || i % 8 == 0)) {
        // Without a gap, 20 datagrams pause 500 microseconds before indices 8 and 16 only.
        timer.expires_after(gap.count() > 0 ? std::chrono::duration_cast<Clock::duration>(gap)
                                            : std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::microseconds(500)));
        co_await timer.async_wait(use_tuple);
      }
      send(*server, peer, datagrams[i]);
    }
  }

  std::vector<Bytes> answer(Server& server, const Prepared& p, const Behaviour* b, const Request& r,
                            bool& challenge) {
    // Returns nothing for no behaviour, silence or refusal.
    if (!b || b->silent || b->fault == Fault::refused) return {};
    // The first `challenges` requests per client and type, or every request when negative, each
    // get a fresh challenge; after that a request must echo the last one or is sent it again, and
    // only a match gets the body.
    if (b->challenges != 0) {
      if (server.challenged.size() > 100000) server.challenged.clear();  // bounded memory
      auto& state = server.challenged[{r.client, r.type}];
      challenge = true;
      if (b->challenges < 0 || state.issued < b->challenges) {
        ++state.issued;
        std::int32_t value;
        // -1 is drawn again so no issued value equals the unset marker.
        do value = static_cast<std::int32_t>(rng()); while (value == -1);
        state.last = value;
        return {single_datagram(encode_challenge(value))};
      }
      if (r.challenge != state.last) return {single_datagram(encode_challenge(state.last))};
      // The body answers a matched challenge, so the ordinary delay and gap apply.
      challenge = false;
    }
    // Any type other than info or players takes the rules body, which happens only through a
    // by_client behaviour.
    const Bytes& content = r.type == 0x54 ? p.info : r.type == 0x55 ? p.players : p.rules;
    // A scripted body replaces the encoded one.
    const Bytes& body = b->body ? *b->body : content;
    return shape(body, *b);
  }

  std::vector<Bytes> shape(const Bytes& body, const Behaviour& b) {
    // One random id per answer, below 2^31, is shared by all its fragments.
    auto id = static_cast<std::int32_t>(rng() & 0x7FFFFFFF);
    std::size_t fragment = b.fragment_size;
    auto split = [&](std::size_t min_fragments) {
      std::size_t size = fragment ? fragment : kFragmentStream;
      // split(n) uses the scripted fragment size or 1248, shrunk so at least n fragments result: a
      // 96-byte body with n = 2 gives stream 100, size min(1248, 50) = 50 and two fragments.
      if (min_fragments > 1) size = std::min(size, std::max<std::size_t>(1, (body.size() + 4) / min_fragments));
      return split_datagrams(body, size, id);
    };
    switch (b.fault) {
      case Fault::none: {
        // A single datagram while it fits in 1400 bytes, so a 1397-byte body (1401 on the wire) is
        // split; a scripted fragment size always splits.
        if (fragment == 0 && body.size() + 4 <= kSplitAbove) return {single_datagram(body)};
        return split(1);
      }
      case Fault::header_only: return {Bytes{0xFF, 0xFF, 0xFF, 0xFF}};
      case Fault::wrong_type: {
        Bytes wrong = body;
        // An empty body gets one byte so there is a type byte to overwrite.
        if (wrong.empty()) wrong.push_back(0);
        wrong[0] = 0x6D;
        return {single_datagram(wrong)};
      }
      case Fault::short_challenge: return {single_datagram(Bytes{'A', 1, 2, 3})};
      case Fault::tiny_datagram: return {Bytes{0xFF, 0xFF, 0xFF}};
      case Fault::unknown_marker: {
        Bytes d = single_datagram(body);
        // Overwrites the FF FF FF FF marker with zeros.
        std::fill_n(d.begin(), 4, 0);
        return {d};
      }
      case Fault::junk: {
        // A type byte other than the reply's own, so that the junk is never a valid reply.
        auto other_type = [&] {
          std::uint8_t t;
          do t = static_cast<std::uint8_t>(rng()); while (!body.empty() && t == body[0]);
          return t;
        };
        Bytes d;
        switch (rng() % 3) {
          case 0:  // a single datagram
            put_u32(d, 0xFFFFFFFFu);
            d.push_back(other_type());
            break;
          case 1: {  // a split datagram with a random but valid split header
            put_u32(d, 0xFFFFFFFEu);
            put_u32(d, static_cast<std::uint32_t>(id));
            auto total = static_cast<std::uint8_t>(1 + rng() % 3);
            put_u8(d, total);
            put_u8(d, static_cast<std::uint8_t>(rng() % total));
            put_u16(d, static_cast<std::uint16_t>(rng()));
            break;
          }
          default:  // a split reply of one fragment around a single reply's header
            put_u32(d, 0xFFFFFFFEu);
            put_u32(d, static_cast<std::uint32_t>(id));
            put_u8(d, 1);
            put_u8(d, 0);
            put_u16(d, 1248);
            put_u32(d, 0xFFFFFFFFu);
            d.push_back(other_type());
        }
        // Then 0 to 63 random trailing bytes.
        for (auto n = rng() % 64; n > 0; --n) d.push_back(static_cast<std::uint8_t>(rng()));
        return {d};
      }
      case Fault::oversize: {
        Bytes d = single_datagram(body);
        // Pads with zeros to at least 8000 bytes; a longer datagram is kept whole.
        d.resize(std::max<std::size_t>(d.size(), 8000), 0);
        return {d};
      }
      case Fault::split_reversed: {
        auto d = split(2);
        std::reverse(d.begin(), d.end());
        return d;
      }
      case Fault::split_duplicate: {
        std::vector<Bytes> out;
        for (auto& d : split(2)) out.insert(out.end(), {d, d});
        return out;
      }
      case Fault::split_missing: {
        auto d = split(2);
        d.pop_back();
        return d;
      }
      case Fault::split_index_out_of_range: {
        auto d = split(2);
        // Byte 8 is the fragment count and byte 9 the index, so the last index is set one past the
        // end.
        d.back()[9] = d.back()[8];
        return d;
      }
      case Fault::split_count_changed: {
        auto d = split(2);
        // The second fragment announces one more fragment than the first.
        d[1][8] = static_cast<std::uint8_t>(d[1][8] + 1);
        return d;
      }
      case Fault::split_bzip2: {
        auto d = split(1);
        // Byte 7 is the id's top byte; its high bit, clear in every drawn id, is set on every
        // fragment.
        for (auto& x : d) x[7] |= 0x80;
        return d;
      }
      case Fault::split_no_stream_header: {
        std::size_t size = fragment ? fragment : kFragmentStream;
        // Same slicing as split(1), but the stream starts FE FF FF FF instead of FF FF FF FF.
        return split_datagrams(body, size, id, false);
      }
      case Fault::split_flood: {
        // Fragment 0 of 2 with a full 4,084-byte payload, repeated past the 1 MiB limit.
        Bytes d;
        put_u32(d, 0xFFFFFFFEu);
        put_u32(d, static_cast<std::uint32_t>(id));
        put_u8(d, 2);
        put_u8(d, 0);
        put_u16(d, 4084);
        d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});
        // 4096 bytes: the 12-byte split header, FF FF FF FF and 4080 filler bytes, matching the
        // announced 4084; (1 << 20) / 4084 + 1 = 257 copies, times three, gives 771.
        d.resize(4096, 'x');
        // Three times what the limit needs, so that some may be dropped on a loaded machine.
        return std::vector<Bytes>(3 * ((1u << 20) / 4084 + 1), d);
      }
      case Fault::split_short: {
        Bytes d;
        // Only the marker and id: the split header ends before its count byte.
        put_u32(d, 0xFFFFFFFEu);
        put_u32(d, static_cast<std::uint32_t>(id));
        return {d};
      }
      case Fault::refused: return {};
      case Fault::single_after_fragment: {
        // The first fragment of a split reply followed by the whole reply as a single datagram.
        auto d = split(2);
        return {d.front(), single_datagram(body)};
      }
    }
    // Reached only for a fault value outside the listed ones.
    return {};
  }
};

Fleet::Fleet() : Fleet(Options{}) {}

// The thread starts at once; servers added later join the running loop.
Fleet::Fleet(Options options) : impl_(std::make_shared<Impl>(options)) { impl_->start(); }

Fleet::~Fleet() {
  // stop waits for shutdown unless called on the fleet thread; join then waits for pending sends
  // to drain.
  stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Binds on the calling thread, so a bind failure throws to the caller; port 0 picks a free port,
// and the returned text is the actual bound address.
std::string Fleet::add(const std::string& ip, std::uint16_t port, ServerScript script) {
  auto server = std::make_shared<Server>(impl_->io);
  udp::endpoint endpoint(asio::ip::make_address(ip), port);
  server->socket.open(endpoint.protocol());
  server->socket.bind(endpoint);
  server->address = text_of(server->socket.local_endpoint());
  server->script = std::make_shared<const Prepared>(std::move(script));
  {
    std::lock_guard lock(impl_->mutex);
    // Checked after binding: on a stopped fleet the new socket is dropped along with the
    // exception.
    if (impl_->stopped) throw std::runtime_error("fleet has stopped");
    impl_->servers.push_back(server);
    impl_->by_address[server->address] = server;
  }
  // The coroutine holds the server, which lives until its loop ends.
  asio::co_spawn(impl_->io, impl_->serve(server), asio::detached);
  return server->address;
}

void Fleet::set(const std::string& address, ServerScript script) {
  std::shared_ptr<Server> server;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->by_address.find(address);
    if (it == impl_->by_address.end()) throw std::invalid_argument("no server at " + address);
    server = it->second;
  }
  // Encodes before taking the server lock, so requests keep being served meanwhile; a request
  // already holding the old script finishes with it.
  auto prepared = std::make_shared<const Prepared>(std::move(script));
  std::lock_guard lock(server->mutex);
  server->script = std::move(prepared);
}

std::vector<Request> Fleet::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy of at most max_recorded requests, in arrival order.
  return impl_->recorded;
}

std::vector<Request> Fleet::requests(const std::string& server) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Request> out;
  for (auto& r : impl_->recorded) {
    if (r.server == server) out.push_back(r);
  }
  return out;
}

std::size_t Fleet::request_count() const {
  std::lock_guard lock(impl_->mutex);
  // Counts all requests since the last clear, stored or not.
  return impl_->total_requests;
}

void Fleet::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
  impl_->total_requests = 0;
}

bool Fleet::can_refuse() {
  // Probes by opening and closing an ICMP socket; the fleet opens its own on its first refusal.
  int fd = open_icmp_sender();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::size_t Fleet::size() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->servers.size();
}

void Fleet::stop() {
  // A plain pointer: once the loop has ended this handler is never run, and holding the
  // fleet there would keep it alive for ever. The fleet outlives every run of the loop.
  asio::post(impl_->io, [impl = impl_.get()] { impl->shutdown(); });
  // shutdown runs on the fleet thread, so waiting there would deadlock; called from that thread,
  // stop only queues it.
  if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id()) {
    wait();
  }
}

bool Fleet::stopped() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stopped;
}

void Fleet::wait() const {
  // Blocks until shutdown has set stopped, whether from stop or the lifetime timer.
  std::unique_lock lock(impl_->mutex);
  impl_->stopped_cv.wait(lock, [&] { return impl_->stopped; });
}

}  // namespace corvale::fakes::a2s
