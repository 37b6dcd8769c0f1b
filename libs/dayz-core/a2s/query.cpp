#include "dayz-core/a2s/query.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zora_veve::a2s {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

udp::endpoint to_endpoint(const net::SocketAddr& a) {
  if (a.ip.v6) {
    asio::ip::address_v6::bytes_type bytes;
    std::copy(a.ip.bytes.begin(), a.ip.bytes.end(), bytes.begin());
    return {asio::ip::address_v6(bytes, a.ip.scope_id), a.port};
  }
  asio::ip::address_v4::bytes_type bytes;
  std::copy_n(a.ip.bytes.begin(), 4, bytes.begin());
  return {asio::ip::address_v4(bytes), a.port};
}

QueryError io_error(const boost::system::error_code& ec) { return QueryError::Io{ec.message()}; }

// Sends the request and receives one complete response body (type byte first). Every datagram
// of the reply must arrive before the cycle's deadline.
asio::awaitable<QueryResult<Bytes>> receive_reply(udp::socket& socket, asio::steady_timer& timer,
                                                  const Bytes& request,
                                                  const QueryOptions& options) {
  auto [send_ec, sent] = co_await socket.async_send(asio::buffer(request), use_tuple);
  (void)sent;
  if (send_ec) co_return fail(io_error(send_ec));
  const auto deadline = Clock::now() + options.timeout;
  timer.expires_at(deadline);
  ReplyAssembler assembler;
  std::array<std::uint8_t, kMaxDatagram> buffer;
  while (true) {
    if (Clock::now() >= deadline) co_return fail(QueryError::Timeout{});
    auto got = co_await (socket.async_receive(asio::buffer(buffer), use_tuple) ||
                         timer.async_wait(use_tuple));
    if (got.index() == 1) co_return fail(QueryError::Timeout{});
    auto [ec, n] = std::get<0>(got);
    if (ec) co_return fail(io_error(ec));
    auto fed = assembler.feed(ByteView(buffer.data(), n));
    if (!fed) co_return fail(std::move(fed).error());
    if (*fed) co_return std::move(**fed);
  }
}

// One attempt: a fresh socket, the first request and at most three challenge cycles.
asio::awaitable<QueryResult<Timed<Bytes>>> attempt(const udp::endpoint& target,
                                                   const QueryOptions& options,
                                                   std::uint8_t request_type, ByteView payload,
                                                   std::uint8_t expected_type) {
  auto executor = co_await asio::this_coro::executor;
  udp::socket socket(executor);
  boost::system::error_code ec;
  socket.open(target.protocol(), ec);
  if (!ec) {
    socket.bind(udp::endpoint(target.address().is_v6() ? asio::ip::address(asio::ip::address_v6::any())
                                                        : asio::ip::address(asio::ip::address_v4::any()),
                              0),
                ec);
  }
  if (!ec) socket.connect(target, ec);
  if (ec) co_return fail(io_error(ec));
  asio::steady_timer timer(executor);

  constexpr unsigned kMaxChallengeCycles = 3;
  std::int32_t challenge = kNoChallenge;
  std::optional<std::chrono::nanoseconds> best;
  for (unsigned challenge_cycles = 0;; ++challenge_cycles) {
    Bytes request = build_request(request_type, payload, challenge);
    const auto start = Clock::now();
    auto body = co_await receive_reply(socket, timer, request, options);
    if (!body) co_return fail(std::move(body).error());
    auto rtt = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    best = best ? std::min(*best, rtt) : rtt;

    if (body->empty()) co_return fail(truncated(1, 0));
    const std::uint8_t type = (*body)[0];
    if (type == expected_type) {
      body->erase(body->begin());
      co_return Timed<Bytes>{std::move(*body), *best};
    }
    if (type != kChallengeReply) co_return fail(QueryError::UnexpectedHeader{type});
    PacketReader r(ByteView(*body).subspan(1));
    const std::int32_t next = r.i32();
    if (!r.ok()) co_return fail(*r.error());
    if (challenge_cycles == kMaxChallengeCycles) {
      co_return fail(QueryError::UnexpectedHeader{kChallengeReply});
    }
    challenge = next;
  }
}

// Every attempt in turn; always a value (optional only because co_spawn wants a result that
// can be default-constructed).
asio::awaitable<std::optional<QueryResult<Timed<Bytes>>>> attempts(net::SocketAddr target,
                                                                    QueryOptions options,
                                                                    Request request) {
  const udp::endpoint endpoint = to_endpoint(target);
  for (std::uint32_t n = 0;; ++n) {
    auto result =
        co_await attempt(endpoint, options, request.type, request.payload, request.reply);
    if (result || n >= options.retries) co_return result;
  }
}

}  // namespace

Query<Bytes> exchange(net::SocketAddr target, QueryOptions options, Request request) {
  // The exchange runs on a strand of its own: on a pool of threads, the completion of one
  // operation of a receive-or-deadline pair and the cancellation of the other would otherwise
  // run at the same time. A cancellation of the caller's reaches it through the strand too.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto result = co_await asio::co_spawn(strand, attempts(target, options, std::move(request)),
                                        asio::use_awaitable);
  co_return std::move(*result);
}

}  // namespace zora_veve::a2s
