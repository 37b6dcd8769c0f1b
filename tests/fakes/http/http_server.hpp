// A scriptable HTTP/1.1 server on loopback for test doubles. It runs on a thread of its
// own, answers each request with the handler registered for its path, records every
// request, and stops when destroyed.
//
//   fakes::HttpServer server;
//   server.on("/roster", [](const fakes::HttpRequest&) { return fakes::HttpReply::json("[]"); });
//   client.get(server.base_url() + "/roster");
//   EXPECT_EQ(server.requests("/roster").size(), 1u);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::fakes {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and raw query
  std::string path;
  std::string query;   // raw, without '?'
  Pairs params;        // the query decoded (form encoding), in order
  Pairs headers;       // names lower case
  std::string body;

  std::optional<std::string> param(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
  std::string user_agent() const { return header("user-agent").value_or(""); }
  // The body decoded as a form (application/x-www-form-urlencoded).
  Pairs form() const;
};

struct HttpReply {
  int status = 200;
  Pairs headers;
  std::string body;
  // Waits before the reply head is sent, and between the head and the body.
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds body_delay{0};
  // Sends this many filler bytes ('x') as a chunked body instead of `body`, generated on
  // the fly so a huge body costs no memory.
  std::optional<std::size_t> filler_bytes;
  // Ends the connection after reading the request, without any reply.
  bool drop = false;

  static HttpReply json(std::string body, int status = 200);
  static HttpReply status_only(int status);
};

using Handler = std::function<HttpReply(const HttpRequest&)>;

// Form decoding of one component: '+' is a space, %XX a byte.
std::string form_decode(std::string_view text);
Pairs parse_form(std::string_view text);

class HttpServer {
 public:
  // Listens on `port` of `host` (0: an ephemeral port); `host` must be a loopback address.
  explicit HttpServer(std::string host = "127.0.0.1", std::uint16_t port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // Handler for a path, any method; a later registration replaces an earlier one.
  void on(std::string path, Handler handler);
  // Handler for one method and path; preferred over a path-only handler.
  void on(std::string method, std::string path, Handler handler);
  // Replies to the next requests of `path` with these, one each, before its handler.
  void script(std::string path, std::vector<HttpReply> replies);

  std::vector<HttpRequest> requests() const;
  std::vector<HttpRequest> requests(std::string_view path) const;
  std::size_t request_count() const;
  void clear_requests();

  // Largest request body accepted (a larger one is answered 413).
  static constexpr std::size_t max_request_body = 1u << 20;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvale::fakes
