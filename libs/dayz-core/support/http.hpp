// The one HTTP client of the library: libcurl driven by a single process-wide worker thread
// (curl multi), awaited from Asio coroutines.
//
// Every request has a whole-request time limit, a cap on the reply body, TLS certificate and
// host-name checks that cannot be switched off, and only http and https. Error descriptions
// never hold the request address (host, path or query): they are fixed texts chosen by the
// failure's kind, so a secret in a query parameter cannot reach a message.
//
//   http::Client client({.user_agent = "x/1.0", .timeout = 60s});
//   auto reply = co_await client.send({.url = base + "/roster", .query = {{"since", "7"}}});
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "dayz-core/support/result.hpp"

namespace zora_veve::http {

struct Settings {
  std::string user_agent;                       // sent as "user-agent" when not empty
  std::chrono::milliseconds timeout{30'000};    // the whole request, connect to last byte
  std::size_t max_body_bytes = 64u << 20;       // a longer reply body is refused
  std::size_t max_header_bytes = 64u << 10;     // all header lines of one reply together
};

struct Error {
  enum class Kind {
    builder,    // the address is not a valid http or https URL
    connect,    // no connection: name resolution, refused, TLS handshake or certificate
    timeout,    // the time limit passed before the reply head arrived
    transport,  // sending or receiving failed otherwise
    cancelled,  // the awaiting operation was cancelled
  };
  Kind kind = Kind::transport;
  std::string reason;  // a fixed text about the cause; never an address

  // One line for the user: "builder error", "error sending request: timed out", ...
  std::string describe() const;
  bool operator==(const Error&) const = default;
};

// Why a reply body could not be read whole after its head arrived.
struct BodyError {
  std::string reason;
  std::string describe() const;  // "error reading response body: ..."
  bool operator==(const BodyError&) const = default;
};

struct Header {
  std::string name;  // lower case
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;  // scheme, host and path; may hold a query of its own
  // Appended to the URL's query, form-encoded ("a b" becomes a+b, "\" becomes %5C).
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<Header> headers;
  std::string body;
};

struct Response {
  std::uint16_t status = 0;
  std::vector<Header> headers;  // of the final reply, in arrival order
  // Empty for status 400 and above: those bodies are never read.
  std::string body;
  std::optional<BodyError> body_error;  // the body was cut short, too long or timed out

  // The first header of that name (compared without case), value without surrounding blanks.
  std::optional<std::string_view> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

// The description of an error status, for callers that report one as a failure:
// "HTTP status client error (404 Not Found)".
std::string status_error_text(std::uint16_t status);

// Form-encodes one component (application/x-www-form-urlencoded).
std::string form_encode(std::string_view text);

class Client {
 public:
  explicit Client(Settings settings = {});
  const Settings& settings() const { return settings_; }

  // Sends one request. An error means no reply head arrived; a reply of any status is a
  // Response. Cancellable through the awaiting operation's cancellation slot.
  boost::asio::awaitable<Result<Response, Error>> send(Request request) const;

 private:
  Settings settings_;
};

}  // namespace zora_veve::http
