/*
 * A loopback HTTP/1.1 test server built on Boost.Asio coroutines and Beast parsing, all run by one
 * io_context on one background thread. The accept loop spawns one coroutine per connection; that
 * coroutine parses each request into an HttpRequest and passes it to Impl::answer, which logs it
 * and picks a reply. The reply comes from the path's scripted queue first, then a method-and-path
 * handler, then a path-only handler. Test threads register handlers, queue replies and read the
 * log through HttpServer, so these tables and the log share one mutex with the serving thread.
 */
#include "http_server.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fmt/format.h>

namespace corvale::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Header names are stored lower-cased by to_request, so lowering the looked-up name makes header()
// case-insensitive.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Linear search that returns the first pair with this exact name, so a repeated query parameter or
// header yields its first value.
std::optional<std::string> find(const Pairs& pairs, std::string_view name) {
  for (auto& [k, v] : pairs) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// Only the reason phrase of the status line comes from here; any unlisted code still goes out with
// its number and the generic phrase "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Completion handlers given this return the error code inside a tuple rather than throwing, so
// every coroutine below tests `ec` itself and simply ends the connection on failure.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

}  // namespace

std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Maps one hex digit to its value, or to -1, which makes the caller copy the '%' literally.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // For example "a+b%41" decodes to "a bA": '+' becomes a space and a '%' followed by two hex
  // digits becomes one byte.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Splits on '&' and then on the first '=', so "a=1&&b&c=x=y" gives (a,1), (b,""), (c,"x=y"); empty
// pieces are skipped and pairs stay in input order.
Pairs parse_form(std::string_view text) {
  Pairs out;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(form_decode(piece), "");
    } else {
      out.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
    }
  }
  return out;
}

std::optional<std::string> HttpRequest::param(std::string_view name) const {
  return find(params, name);
}
std::optional<std::string> HttpRequest::header(std::string_view name) const {
  return find(headers, lower(name));
}
// Decodes the body on every call, whatever the request's content type.
Pairs HttpRequest::form() const { return parse_form(body); }

HttpReply HttpReply::json(std::string body, int status) {
  HttpReply r;
  r.status = status;
  r.headers.emplace_back("content-type", "application/json");
  r.body = std::move(body);
  return r;
}

HttpReply HttpReply::status_only(int status) {
  HttpReply r;
  r.status = status;
  return r;
}

struct HttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::uint16_t port = 0;
  std::string host;

  mutable std::mutex mutex;
  std::map<std::string, Handler> by_path;
  std::map<std::pair<std::string, std::string>, Handler> by_method;
  std::map<std::string, std::deque<HttpReply>> scripted;
  std::vector<HttpRequest> log;

  // A handler copied out under the lock is called after the lock is released, so a handler may
  // itself call requests() or on() without deadlocking on this non-recursive mutex.
  HttpReply answer(const HttpRequest& req) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      log.push_back(req);
      // A scripted reply is used once and consumed; once the path's queue runs dry, requests fall
      // through to the handlers.
      if (auto it = scripted.find(req.path); it != scripted.end() && !it->second.empty()) {
        HttpReply r = std::move(it->second.front());
        it->second.pop_front();
        return r;
      }
      if (auto it = by_method.find({req.method, req.path}); it != by_method.end()) {
        handler = it->second;
      } else if (auto it2 = by_path.find(req.path); it2 != by_path.end()) {
        handler = it2->second;
      }
    }
    // A request with no scripted reply and no handler is still logged and gets a JSON 404.
    if (!handler) return HttpReply::json(R"({"error":"no handler"})", 404);
    try {
      return handler(req);
    } catch (const std::exception& e) {
      return HttpReply::json(fmt::format(R"({{"error":"handler threw: {}"}})", e.what()), 500);
    }
  }

  static HttpRequest to_request(const beast::http::request<beast::http::string_body>& msg) {
    HttpRequest r;
    r.method = std::string(msg.method_string());
    r.target = std::string(msg.target());
    auto q = r.target.find('?');
    // For "/a?b=1" the path is "/a" and the query "b=1"; without '?', substr to npos keeps the
    // whole target as the path and the query stays empty.
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = r.target.substr(q + 1);
    r.params = parse_form(r.query);
    for (auto& field : msg) {
      r.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
    }
    r.body = msg.body();
    return r;
  }

  // A zero or negative delay returns at once without creating a timer; false means the wait ended
  // with an error and the caller drops the connection.
  asio::awaitable<bool> pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) co_return true;
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    auto [ec] = co_await timer.async_wait(tuple_awaitable);
    co_return !ec;
  }

  asio::awaitable<bool> write(tcp::socket& socket, std::string_view data) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(data.data(), data.size()),
                                              tuple_awaitable);
    (void)n;
    co_return !ec;
  }

  // The buffer lives across loop iterations because it may already hold bytes of the next request
  // on a keep-alive connection; a fresh parser is made per request.
  asio::awaitable<void> serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    for (;;) {
      beast::http::request_parser<beast::http::string_body> parser;
      parser.body_limit(max_request_body);
      parser.header_limit(64 * 1024);
      auto [ec, n] = co_await beast::http::async_read(socket, buffer, parser, tuple_awaitable);
      (void)n;
      // An oversized body gets a fixed 413 with Connection: close and the connection ends, since
      // the rest of the body is never read.
      if (ec == beast::http::error::body_limit) {
        co_await write(socket, "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n");
        co_return;
      }
      if (ec) co_return;
      auto& msg = parser.get();
      bool keep_alive = msg.keep_alive();
      HttpReply reply = answer(to_request(msg));
      // Returning destroys the socket, so the client sees the connection close with no reply at
      // all.
      if (reply.drop) co_return;
      if (!co_await pause(reply.delay)) co_return;

      // The reply's own headers are written as given; Content-Length or Transfer-Encoding and
      // Connection are appended after them by this code.
      std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
      for (auto& [k, v] : reply.headers) head += fmt::format("{}: {}\r\n", k, v);
      // 204, 304 and HEAD replies announce Content-Length 0 and send neither body nor filler, even
      // if the reply sets them.
      bool no_body = reply.status == 304 || reply.status == 204 || msg.method_string() == "HEAD";
      if (reply.filler_bytes && !no_body) {
        head += "Transfer-Encoding: chunked\r\n";
      } else {
        head += fmt::format("Content-Length: {}\r\n", no_body ? 0 : reply.body.size());
      }
      if (!keep_alive) head += "Connection: close\r\n";
      head += "\r\n";
      if (!co_await write(socket, head)) co_return;
      if (!no_body) {
        if (!co_await pause(reply.body_delay)) co_return;
        // Filler goes out in chunks of at most 64 KiB, so memory stays flat: 100000 bytes are sent
        // as a chunk sized "10000" (65536), then one sized "86a0" (34464), then the final "0"
        // chunk.
        if (reply.filler_bytes) {
          std::string chunk(64 * 1024, 'x');
          std::size_t left = *reply.filler_bytes;
          while (left > 0) {
            std::size_t k = std::min(left, chunk.size());
            std::string piece = fmt::format("{:x}\r\n", k);
            piece.append(chunk.data(), k);
            piece += "\r\n";
            if (!co_await write(socket, piece)) co_return;
            left -= k;
          }
          if (!co_await write(socket, "0\r\n\r\n")) co_return;
        } else if (!reply.body.empty()) {
          if (!co_await write(socket, reply.body)) co_return;
        }
      }
      if (!keep_alive) co_return;
    }
  }

  // Each connection coroutine runs detached on the same io_context, so all connections are served
  // in turn on the single server thread.
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(tuple_awaitable);
      if (ec) {
        // Aborting the acceptor ends the loop; any other accept error is skipped and accepting
        // continues.
        if (ec == asio::error::operation_aborted) co_return;
        continue;
      }
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

HttpServer::HttpServer(std::string host, std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  auto address = asio::ip::make_address(host);
  // Any address that is not loopback is rejected before a socket is opened.
  if (!address.is_loopback()) throw std::invalid_argument("test doubles listen on loopback only");
  tcp::endpoint endpoint(address, port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // With port 0 the system picks a free port, so the real number is read back from the bound
  // endpoint.
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->host = address.is_v6() ? "[" + host + "]" : host;
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  // The lambda reads impl_ through `this`; impl_ is set before the thread starts and not replaced
  // afterwards.
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

HttpServer::~HttpServer() {
  // Stopping the io_context makes run() return on the server thread; pending coroutines are left
  // unfinished and are destroyed along with Impl.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t HttpServer::port() const { return impl_->port; }
std::string HttpServer::base_url() const {
  return fmt::format("http://{}:{}", impl_->host, impl_->port);
}

void HttpServer::on(std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->by_path[std::move(path)] = std::move(handler);
}

void HttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->by_method[{std::move(method), std::move(path)}] = std::move(handler);
}

// Replies are appended to any already queued for the path, so several script() calls accumulate in
// call order.
void HttpServer::script(std::string path, std::vector<HttpReply> replies) {
  std::lock_guard lock(impl_->mutex);
  auto& queue = impl_->scripted[std::move(path)];
  for (auto& r : replies) queue.push_back(std::move(r));
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

// Matches on the path without the query, so "/a?x=1" and "/a" are both counted under "/a".
std::vector<HttpRequest> HttpServer::requests(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<HttpRequest> out;
  for (auto& r : impl_->log) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log.size();
}

void HttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace corvale::fakes
