/*
 * Sends HTTP requests through libcurl on one detached worker thread that owns a curl multi handle,
 * and resumes Asio coroutines with the result. Client::send builds a Transfer holding the easy
 * handle, limits and callbacks. When the coroutine suspends, StartTransfer attaches a Completion
 * and queues the transfer to Engine. The worker adds it to the multi handle and runs libcurl; when
 * the transfer ends, outcome_of turns the curl code plus what on_header and on_body recorded into
 * a Response or an Error. Completion posts that result back to the coroutine's own executor, and
 * cancellation queues the transfer on a second list the worker drains before each perform step.
 */
#include "dayz-core/support/http.hpp"

#include "dayz-core/support/json.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

namespace zora_veve::http {

namespace asio = boost::asio;

namespace {

using Outcome = Result<Response, Error>;

// ASCII only: header names are ASCII, and the locale must not change what they match.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Strips the CRLF that ends each header line as well as the blanks around a value.
std::string_view trim_ows(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Fixed texts for libcurl's result codes. libcurl's own error buffer names the host and
// port, so it is never used.
Error error_from_code(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The reason is empty so that describe() gives just "builder error".
      return {Error::Kind::builder, ""};
    case CURLE_OPERATION_TIMEDOUT:
      return {Error::Kind::timeout, "timed out"};
    case CURLE_COULDNT_RESOLVE_HOST:
      return {Error::Kind::connect, "could not resolve the host name"};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {Error::Kind::connect, "could not resolve the proxy name"};
    case CURLE_COULDNT_CONNECT:
      return {Error::Kind::connect, "could not connect"};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {Error::Kind::connect, "the server's certificate was not accepted"};
    case CURLE_SSL_CONNECT_ERROR:
      return {Error::Kind::connect, "the TLS handshake failed"};
    case CURLE_GOT_NOTHING:
      return {Error::Kind::transport, "the server closed the connection without a reply"};
    case CURLE_RECV_ERROR:
      return {Error::Kind::transport, "receiving the reply failed"};
    case CURLE_SEND_ERROR:
      return {Error::Kind::transport, "sending the request failed"};
    case CURLE_WEIRD_SERVER_REPLY:
      return {Error::Kind::transport, "the reply was not valid HTTP"};
    default:
      // Other codes fall back to libcurl's generic message for that code, lowercased.
      return {Error::Kind::transport, lower(curl_easy_strerror(code))};
  }
}

// Used only after a final head arrived, so these texts speak of the body rather than the
// connection.
std::string body_reason(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "timed out";
    case CURLE_PARTIAL_FILE: return "the connection closed before the body was complete";
    case CURLE_RECV_ERROR: return "receiving the body failed";
    case CURLE_BAD_CONTENT_ENCODING: return "the body's content encoding was invalid";
    default: return lower(curl_easy_strerror(code));
  }
}

// Lets Transfer hold a completion of any handler type behind one virtual call.
struct CompletionBase {
  virtual ~CompletionBase() = default;
  virtual void complete(Outcome outcome) = 0;
};

// libcurl callbacks get a raw pointer to this object, so it must outlive the easy handle's stay in
// the multi handle; active_ ensures this by holding a shared_ptr.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string body_out;  // the request body; libcurl reads it in place
  std::size_t max_body = 0;
  std::size_t max_header = 0;
  // Counted across every reply, interim ones included, and never reset, so all heads together must
  // fit within max_header.
  std::size_t header_bytes = 0;
  // Set once a final head (status 200 or above) has ended. From then on, failures become a
  // BodyError on the Response instead of an Error.
  bool head_done = false;
  bool skip_body = false;
  bool body_over_cap = false;
  bool header_over_cap = false;
  Response response;
  std::unique_ptr<CompletionBase> completion;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }
};

// libcurl calls this once per header line, including status lines and the blank line that ends
// each head. Returning fewer bytes than given aborts the transfer, which is how the caps and the
// error-status skip stop it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  t->header_bytes += n;
  if (t->header_bytes > t->max_header) {
    t->header_over_cap = true;
    return 0;
  }
  if (line.starts_with("HTTP/")) {  // the status line of a new (possibly interim) reply
    // Clearing here drops the headers of an interim reply such as 100 Continue, so only the final
    // reply's headers remain.
    t->response.headers.clear();
    t->head_done = false;
    return n;
  }
  if (trim_ows(line).empty()) {  // the end of one reply's head
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return n;  // an interim reply; the final one follows
    t->head_done = true;
    // Clamped so any code fits the three-digit range stored in the uint16_t.
    t->response.status = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 999));
    if (code >= 400) {
      t->skip_body = true;  // error bodies are never read
      // Aborting here makes libcurl report a write error, which outcome_of turns back into a
      // Response because head_done is set.
      return 0;
    }
    // A declared length over the cap fails before any body byte arrives; without a length (-1 or
    // 0), only on_body enforces the cap.
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) {
      if (static_cast<std::uint64_t>(length) > t->max_body) {
        t->body_over_cap = true;
        return 0;
      }
      // With room for the JSON reader's padding, so that it reads the body in place.
      t->response.body.reserve(static_cast<std::size_t>(length) + json::kPadding);
    }
    return n;
  }
  auto colon = line.find(':');
  // Lines with no colon or with an empty name are ignored.
  if (colon == std::string_view::npos || colon == 0) return n;
  t->response.headers.push_back(
      {lower(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
  return n;
}

// Checks before appending, so the body never grows past max_body. With a 10-byte cap, a 6-byte
// chunk is kept and the next 6-byte chunk is refused.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->response.body.size() + n > t->max_body) {
    t->body_over_cap = true;
    return 0;
  }
  t->response.body.append(data, n);
  return n;
}

// Once a final head has arrived, the caller always gets a Response: either an error status with
// its body dropped, or a BodyError with the partial body freed. Before that, an oversized head
// takes precedence over the curl code, since curl reports only the aborted write.
Outcome outcome_of(Transfer& t, CURLcode code) {
  if (code == CURLE_OK) return std::move(t.response);
  if (t.head_done) {
    if (t.skip_body) {
      t.response.body.clear();
      return std::move(t.response);
    }
    t.response.body.clear();
    // Releases the capacity reserved from Content-Length as well as the partial data.
    t.response.body.shrink_to_fit();
    t.response.body_error =
        BodyError{t.body_over_cap ? fmt::format("the body exceeds the limit of {} bytes", t.max_body)
                                  : body_reason(code)};
    return std::move(t.response);
  }
  if (t.header_over_cap) {
    return fail(Error{Error::Kind::transport,
                      fmt::format("the reply head exceeds the limit of {} bytes", t.max_header)});
  }
  return fail(error_from_code(code));
}

// Loopback is never sent through a proxy; other hosts follow the usual proxy variables.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(name); v && *v) {
      list += ',';
      list += v;
      // NO_PROXY is preferred over no_proxy, and only the first non-empty one is added.
      break;
    }
  }
  return list;
}

// One worker thread drives every transfer of the process through one curl multi handle, so
// no runtime thread ever blocks on the network and connections are reused across clients.
class Engine {
 public:
  static Engine& get() {
    static Engine* engine = new Engine();  // process-wide, never destroyed
    return *engine;
  }

  const std::string& no_proxy() const { return no_proxy_; }

  // Queues under the mutex, then wakes curl_multi_poll so the worker picks the transfer up without
  // waiting out its poll timeout.
  void submit(std::shared_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

  // Only queues the request; the worker checks active_, so a transfer that has already finished is
  // not completed a second time.
  void cancel(std::shared_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  Engine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    no_proxy_ = no_proxy_list();
    // Detached: the worker runs for the life of the process and uses the members initialized
    // above.
    std::thread([this] { run(); }).detach();
  }

  void finish(const std::shared_ptr<Transfer>& t, Outcome outcome) {
    // Moving the completion out first turns any later finish for the same transfer into a no-op.
    auto completion = std::move(t->completion);
    if (completion) completion->complete(std::move(outcome));
  }

  void run() {
    for (;;) {
      // Swapping under the lock lets libcurl run without the mutex, so submit and cancel never
      // wait on network work.
      std::deque<std::shared_ptr<Transfer>> incoming, cancels;
      {
        std::lock_guard lock(mutex_);
        incoming.swap(incoming_);
        cancels.swap(cancels_);
      }
      for (auto& t : incoming) {
        if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
          // A transfer that never joined the multi handle is completed at once and dropped.
          finish(t, fail(Error{Error::Kind::transport, "the request could not be started"}));
          continue;
        }
        active_.emplace(t->easy, t);
      }
      // Cancels are handled after adds, so a transfer submitted and cancelled in the same pass is
      // removed before perform ever runs it.
      for (auto& t : cancels) {
        auto it = active_.find(t->easy);
        if (it == active_.end()) continue;  // already finished
        curl_multi_remove_handle(multi_, t->easy);
        active_.erase(it);
        finish(t, fail(Error{Error::Kind::cancelled, "the request was cancelled"}));
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active_.find(msg->easy_handle);
        if (it == active_.end()) continue;
        auto t = it->second;
        CURLcode code = msg->data.result;
        // Removed before finish, so the Transfer no longer belongs to the multi handle once its
        // last shared_ptr may drop.
        curl_multi_remove_handle(multi_, t->easy);
        active_.erase(it);
        finish(t, outcome_of(*t, code));
      }
      // Waits up to 1000 ms for socket activity or a curl_multi_wakeup from submit or cancel.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::string no_proxy_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<Transfer>> incoming_, cancels_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;  // worker thread only
};

// Completes the awaiting coroutine on its own executor, keeping that executor's work count
// up until then so its event loop cannot run out while the request is in flight.
template <class Handler>
class Completion final : public CompletionBase {
 public:
  // handler_ is declared first, so the slot and the executor are read from the stored handler;
  // reordering the members would read them from a moved-from handler.
  explicit Completion(Handler handler)
      : handler_(std::move(handler)),
        slot_(asio::get_associated_cancellation_slot(handler_)),
        executor_(asio::prefer(asio::get_associated_executor(handler_),
                               asio::execution::outstanding_work.tracked)) {}

  asio::cancellation_slot& slot() { return slot_; }

  // Runs on the worker thread, but the handler itself runs only on its executor. The lambda
  // carries the tracked executor, so the work count drops only after the lambda is destroyed.
  void complete(Outcome outcome) override {
    auto executor = executor_;
    asio::post(executor, [handler = std::move(handler_), slot = slot_,
                          executor = std::move(executor_),
                          outcome = std::move(outcome)]() mutable {
      // Clears the cancel handler so a later cancellation can no longer reach this transfer.
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(outcome));
    });
  }

 private:
  Handler handler_;
  asio::cancellation_slot slot_;
  std::decay_t<decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                                     asio::execution::outstanding_work.tracked))>
      executor_;
};

// For example, {{"q","a b"},{"x","1&2"}} gives q=a+b&x=1%262.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  return out;
}

// Checks the address and builds the final URL; none when it is not a usable http(s) URL.
// The query is appended as encoded here: libcurl's URL parser would rewrite its escapes.
std::optional<std::string> build_url(const Request& r) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* scheme = nullptr;
  char* host = nullptr;
  char* full = nullptr;
  // Requires a non-empty host and an http or https scheme, and removes the fragment before the URL
  // is read back.
  if (curl_url_set(u, CURLUPART_URL, r.url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host &&
      (std::string_view(scheme) == "http" || std::string_view(scheme) == "https") &&
      curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
    out = full;
    if (!r.query.empty()) {
      *out += out->find('?') == std::string::npos ? '?' : '&';
      *out += query_string(r.query);
    }
  }
  curl_free(full);
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return out;
}

// Builds the easy handle; none when the request cannot be built.
std::shared_ptr<Transfer> make_transfer(const Settings& s, Request r) {
  auto url = build_url(r);
  if (!url) return nullptr;
  auto t = std::make_shared<Transfer>();
  t->easy = curl_easy_init();
  // Returning here destroys t, and its destructor skips the null handle.
  if (!t->easy) return nullptr;
  t->max_body = s.max_body_bytes;
  t->max_header = s.max_header_bytes;
  t->body_out = std::move(r.body);
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url->c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx arrives as a Response.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A zero or negative timeout becomes 1 ms, since libcurl reads 0 as no limit.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, s.timeout.count())));
  // An empty string asks libcurl to offer every encoding it supports and to decode the body.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, Engine::get().no_proxy().c_str());
  if (!s.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  // Both callbacks receive the raw Transfer pointer, and the shared_ptr held in active_ keeps it
  // alive while libcurl may call them.
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  for (auto& h : r.headers) {
    t->header_list = curl_slist_append(t->header_list, (h.name + ": " + h.value).c_str());
  }
  if (r.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    if (r.method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    // Every non-GET method sends body_out, even when it is empty, and the explicit size lets bytes
    // equal to zero inside the body be sent whole.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body_out.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body_out.size()));
    // An empty Expect header stops libcurl from waiting for 100 Continue before it sends a larger
    // body.
    t->header_list = curl_slist_append(t->header_list, "Expect:");
  }
  if (t->header_list) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  return t;
}

}  // namespace

std::string Error::describe() const {
  if (kind == Kind::builder) return "builder error";
  if (reason.empty()) return "error sending request";
  return "error sending request: " + reason;
}

std::string BodyError::describe() const { return "error reading response body: " + reason; }

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (auto& h : headers) {
    // Stored names are already lower case, so only the argument is lowered, one character at a
    // time, without a copy.
    if (h.name.size() == name.size() &&
        std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) {
          return a == ascii_lower(b);
        })) {
      return std::string_view(h.value);
    }
  }
  return std::nullopt;
}

std::string status_error_text(std::uint16_t status) {
  const char* phrase = "";
  switch (status) {
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 408: phrase = "Request Timeout"; break;
    case 410: phrase = "Gone"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    default: break;
  }
  // Any status below 500 is called a client error, including codes outside 400 to 499.
  const char* kind = status >= 500 ? "server error" : "client error";
  if (*phrase) return fmt::format("HTTP status {} ({} {})", kind, status, phrase);
  return fmt::format("HTTP status {} ({})", kind, status);
}

std::string form_encode(std::string_view text) {
  // For example, "a/b c" becomes "a%2Fb+c"; each byte of a multibyte character is escaped on its
  // own.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (ascii_alnum || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

Client::Client(Settings settings) : settings_(std::move(settings)) {}

namespace {

// Hands the transfer to the worker when the awaiting coroutine suspends.
struct StartTransfer {
  std::shared_ptr<Transfer> transfer;

  template <class Handler>
  void operator()(Handler handler) {
    auto completion = std::make_unique<Completion<Handler>>(std::move(handler));
    auto& slot = completion->slot();
    // With no connected slot, no cancel handler is installed, and the request runs until it
    // completes or times out.
    if (slot.is_connected()) {
      // A weak pointer, so the stored cancel handler does not keep a finished transfer alive.
      std::weak_ptr<Transfer> weak = transfer;
      slot.assign([weak](asio::cancellation_type) {
        if (auto t = weak.lock()) Engine::get().cancel(std::move(t));
      });
    }
    // The completion is attached before submit because the worker may finish the transfer as soon
    // as it is queued.
    transfer->completion = std::move(completion);
    Engine::get().submit(std::move(transfer));
  }
};

}  // namespace

asio::awaitable<Result<Response, Error>> Client::send(Request request) const {
  auto transfer = make_transfer(settings_, std::move(request));
  // A URL that build_url rejects, or a failed easy handle, returns a builder error without
  // suspending.
  if (!transfer) co_return fail(Error{Error::Kind::builder, ""});
  // Named, not a temporary inside the co_await: g++ 12 may destroy such temporaries twice.
  StartTransfer start{std::move(transfer)};
  auto outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(
      std::move(start), asio::use_awaitable);
  co_return outcome;
}

}  // namespace zora_veve::http
