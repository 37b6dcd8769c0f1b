/*
 * Sends the launcher's Discord rich presence over a local IPC stream. Frames carry an 8-byte
 * header (opcode, then payload length, both little-endian) and a JSON payload: a handshake on
 * connect, then SET_ACTIVITY commands. DiscordClient connects lazily and drops the stream after a
 * failed write, so the next update reconnects. Presence runs one sender thread: callers submit a
 * wanted state under mu_, the sender sends only the newest one, and flush waits for it to catch
 * up. Starting play bumps a generation and spawns a watcher that polls for the game and, when it
 * ends, returns to browsing or clears the activity, but only if no newer launch has replaced it.
 */
#include "presence.hpp"

#include <chrono>
#include <exception>
#include <thread>

#include "build_settings.hpp"
#include "launch.hpp"
#include "platform/process.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale::presence {

namespace json = zora_veve::json;
namespace text = zora_veve::text;
using zora_veve::fail;

namespace {

// Least significant byte first; for example, 0x01020304 appends the bytes 04 03 02 01.
void put_u32le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32le(const char* p) {
  std::uint32_t v = 0;
  // Walks from the highest byte down so each shift moves the earlier bytes up; p must point at
  // four readable bytes.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Number of characters (code points) of valid UTF-8 text.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx); for example, "é" (C3 A9) counts
  // as 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::int64_t system_unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // A clock set before the epoch gives 0.
  return secs < 0 ? 0 : secs;
}

}  // namespace

// ---- Wire format --------------------------------------------------------------------------

std::string encode_frame(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  out.reserve(8 + payload.size());
  put_u32le(out, opcode);
  put_u32le(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

// Produces {"client_id":…,"v":1}.
std::string handshake_payload(std::string_view client_id) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("client_id");
  w.string(client_id);
  w.key("v");
  w.integer(1);
  w.end_object();
  return out;
}

// A null activity writes "activity": null, which asks for the shown activity to be cleared. Every
// activity carries the same asset image and text, and timestamps appear only when a start time is
// set.
std::string set_activity_payload(const Activity* activity, std::uint32_t pid,
                                 std::string_view nonce) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("args");
  w.begin_object();
  w.key("activity");
  if (!activity) {
    w.null();
  } else {
    w.begin_object();
    w.key("assets");
    w.begin_object();
    w.key("large_image");
    w.string(large_image);
    w.key("large_text");
    w.string(large_text);
    w.end_object();
    w.key("details");
    w.string(activity->details);
    w.key("state");
    w.string(activity->state);
    if (activity->start) {
      w.key("timestamps");
      w.begin_object();
      w.key("start");
      w.integer(*activity->start);
      w.end_object();
    }
    w.end_object();
  }
  w.key("pid");
  w.uinteger(pid);
  w.end_object();
  w.key("cmd");
  w.string("SET_ACTIVITY");
  w.key("nonce");
  w.string(nonce);
  w.end_object();
  return out;
}

std::string nonce_from_bytes(std::array<std::uint8_t, 16> b) {
  // Sets the version nibble to 4 and the variant bits to 10, the random-UUID layout.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form: 32 hex digits plus 4 hyphens,
    // 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0x0F]);
  }
  return out;
}

// ---- Activity texts -------------------------------------------------------------------------

std::string cut_text(std::string_view s, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Counts characters at their lead bytes and, when character number max_chars + 1 begins,
    // returns everything before it, so a multibyte sequence is never split. For example, "abc"
    // with max 2 stops at i = 2 and gives "ab".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == max_chars) {
      return std::string(s.substr(0, i));
    }
  }
  return std::string(s);
}

Activity browsing_activity(std::uint64_t count) {
  // No start time, so the payload has no timestamps.
  return {std::string(browsing_state), std::to_string(count) + std::string(servers_online),
          std::nullopt};
}

Activity playing_activity(std::string_view server_name, unsigned players, unsigned max_players,
                          std::int64_t start) {
  // Invalid UTF-8 is repaired first because char_count and cut_text assume valid text. A name
  // shorter than 2 characters after trimming gets the fallback name.
  std::string name = text::to_valid_utf8(server_name);
  std::string_view trimmed = text::trim(name);
  std::string details = char_count(trimmed) < 2 ? std::string(unnamed_server)
                                                 : cut_text(trimmed, max_text_chars);
  // For example, 12 of 60 players gives "12/60" followed by the suffix.
  return {std::to_string(players) + "/" + std::to_string(max_players) +
              std::string(players_suffix),
          std::move(details), start};
}

// ---- DiscordClient --------------------------------------------------------------------------

DiscordClient::DiscordClient(std::string client_id, Connector connect, RandomBytes random,
                             std::uint32_t pid)
    : client_id_(std::move(client_id)),
      connect_(std::move(connect)),
      random_(std::move(random)),
      pid_(pid) {}

zora_veve::Result<std::unique_ptr<platform::IpcStream>, std::string_view> DiscordClient::connect() {
  auto stream = connect_();
  if (!stream) return fail(err_connect);
  if (!stream->write_all(encode_frame(op_handshake, handshake_payload(client_id_)))) {
    return fail(err_write);
  }
  // The reply: its header, then as many bytes as it announces (capped). Only its form is
  // checked; its opcode and content are not examined.
  char header[8];
  if (!stream->read_exact(header)) return fail(err_read);
  // The length sits in bytes 4 to 7 and is checked against the cap before the body is allocated.
  std::uint32_t length = get_u32le(header + 4);
  if (length > max_reply_bytes) return fail(err_read);
  std::string body(length, '\0');
  // An empty body skips the read.
  if (length > 0 && !stream->read_exact(body)) return fail(err_read);
  if (!text::is_valid_utf8(body)) return fail(err_utf8);
  // Only whether the reply parses is checked; the document itself is discarded.
  if (!json::Document::parse(body)) return fail(err_json);
  return stream;
}

bool DiscordClient::send_activity(const Activity* activity) {
  // Each command gets a fresh nonce from new random bytes.
  auto payload = set_activity_payload(activity, pid_, nonce_from_bytes(random_()));
  // Replies to earlier activities are never read; dropping them keeps the peer from blocking
  // on a full socket.
  stream_->discard_input();
  std::string header = encode_frame(op_frame, payload);
  // Keeps only the 8 header bytes of the encoded frame, so header and payload go out as two writes
  // that must both succeed.
  header.resize(8);
  return stream_->write_all(header) && stream_->write_all(payload);
}

void DiscordClient::set_presence(const Activity& activity) {
  // Connects lazily. On failure the call is logged at debug level and dropped; the next call tries
  // again.
  if (!stream_) {
    auto stream = connect();
    if (!stream) {
      ZV_LOG(debug, log_target, "Discord is not running: " + std::string(stream.error()));
      return;
    }
    stream_ = std::move(*stream);
    ZV_LOG(info, log_target, "connected to Discord");
  }
  if (!send_activity(&activity)) {
    ZV_LOG(debug, log_target,
           "Discord presence update failed, dropping connection: " + std::string(err_write));
    // Dropping the stream makes the next set_presence reconnect and handshake.
    stream_.reset();
  }
}

void DiscordClient::clear_activity() {
  // Sends nothing when not connected; a failed write is ignored and the stream is kept.
  if (stream_) (void)send_activity(nullptr);
}

// ---- Presence -------------------------------------------------------------------------------

Presence::Presence(PresenceOptions options)
    : options_(std::move(options)),
      enabled_(!text::trim(options_.application_id).empty()) {
  // A blank application id disables presence: no client and no thread are created, and the public
  // methods return early.
  if (!enabled_) return;
  // Each hook left empty gets its production default here; tests set them to control time,
  // processes and the socket.
  if (!options_.connect) {
    options_.connect = [] { return platform::connect_discord({}); };
  }
  if (!options_.random) {
    options_.random = [] {
      std::array<std::uint8_t, 16> b{};
      platform::secure_random(b);
      return b;
    };
  }
  if (!options_.pid) options_.pid = platform::process_id();
  if (!options_.game_running) options_.game_running = [] { return false; };
  if (!options_.now) options_.now = [] { return std::chrono::steady_clock::now(); };
  if (!options_.sleep) options_.sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
  if (!options_.unix_now) options_.unix_now = &system_unix_now;
  if (!options_.spawn) {
    options_.spawn = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  }
  client_ = std::make_unique<DiscordClient>(std::string(text::trim(options_.application_id)),
                                            options_.connect, options_.random, options_.pid);
  // Started last because sender_loop uses client_.
  sender_ = std::thread([this] { sender_loop(); });
}

Presence::~Presence() {
  if (!sender_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  sender_.join();
}

// The caller must hold mu_. This overwrites any state the sender has not picked up yet, and
// submitted_ counts submissions so flush and the sender can compare it with handled_.
void Presence::submit(Wanted wanted) {
  wanted_ = std::move(wanted);
  ++submitted_;
  changed_.notify_all();
}

bool Presence::current(std::uint64_t generation) const {
  return generation_.load() == generation && in_game_.load();
}

// The count is stored even when presence is disabled or a game is running, so the exit watcher can
// restore it later.
void Presence::show_browsing_presence(std::uint64_t count) {
  last_browsing_count_.store(count);
  if (!enabled_) return;
  std::lock_guard lock(mu_);
  if (in_game_.load()) return;  // kept for when the game ends
  submit(browsing_activity(count));
}

std::optional<std::uint64_t> Presence::start_playing_presence(std::string_view server_name,
                                                              unsigned players,
                                                              unsigned max_players) {
  if (!enabled_) return std::nullopt;
  auto activity = playing_activity(server_name, players, max_players, options_.unix_now());
  std::uint64_t generation;
  {
    std::lock_guard lock(mu_);
    // The new generation first, then the flag: an older watcher that looks now sees a
    // generation that is not its own.
    generation = generation_.fetch_add(1) + 1;
    in_game_.store(true);
    submit(std::move(activity));
  }
  // Spawned outside the lock.
  options_.spawn([this, generation] { watch_game_exit(generation); });
  return generation;
}

// Polls every exit_check_period. Until the game is first seen, it gives up after exit_start_limit;
// once seen, it waits for the game to stop. Either way it then resets the presence, and it returns
// early as soon as its generation is superseded.
void Presence::watch_game_exit(std::uint64_t generation) {
  auto started = options_.now();
  bool seen = false;
  for (;;) {
    options_.sleep(exit_check_period);
    if (!current(generation)) return;
    if (options_.game_running()) {
      seen = true;
      for (;;) {
        options_.sleep(exit_check_period);
        if (!current(generation)) return;
        if (!options_.game_running()) break;
      }
      break;
    }
    auto elapsed = options_.now() - started;
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= exit_start_limit) break;
  }
  std::lock_guard lock(mu_);
  // Checked again under the lock: a join may have started a newer launch meanwhile.
  if (!current(generation)) return;
  ZV_LOG(info, log_target,
         seen ? "DayZ is no longer running" : "DayZ is no longer running and never started");
  in_game_.store(false);
  std::uint64_t last = last_browsing_count_.load();
  // A count of 0 (never shown, or no servers) clears the activity instead of showing browsing.
  if (last != 0) submit(browsing_activity(last));
  else submit(Clear{});
}

void Presence::flush() {
  if (!enabled_) return;
  std::unique_lock lock(mu_);
  // Waits for the submissions made up to this call, not for later ones; a broken or stopping
  // sender also releases the wait.
  std::uint64_t target = submitted_;
  handled_cv_.wait(lock, [&] { return handled_ >= target || broken_ || stop_; });
}

void Presence::sender_loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || submitted_ != handled_; });
    // When stopping with work still pending, the loop sends it first.
    if (submitted_ == handled_ && stop_) return;
    // Copied under the lock and sent without it, so submitters are not blocked by socket I/O.
    Wanted wanted = wanted_;
    std::uint64_t seq = submitted_;
    lock.unlock();
    try {
      if (auto* activity = std::get_if<Activity>(&wanted)) client_->set_presence(*activity);
      else if (std::holds_alternative<Clear>(wanted)) client_->clear_activity();
    } catch (const std::exception& e) {
      // Nothing is sent again once the connection's state is unknown.
      ZV_LOG(error, log_target, "presence stopped after an unexpected failure",
             zora_veve::log::field("error", e.what()));
      lock.lock();
      broken_ = true;
      // Marks everything as handled so flush waiters wake up instead of waiting forever.
      handled_ = submitted_;
      handled_cv_.notify_all();
      return;
    }
    lock.lock();
    // Uses seq rather than submitted_: a submission made during the send stays pending and causes
    // another round.
    handled_ = seq;
    handled_cv_.notify_all();
  }
}

bool discord_available() { return !text::trim(build::discord_application_id).empty(); }

Presence& process_presence() {
  // Created once, thread-safely, as a function-local static, and never deleted, so its sender
  // thread lasts for the whole process.
  static Presence* presence = [] {
    PresenceOptions options;
    options.application_id = build::discord_application_id;
    // The exit watcher's game check: whether "DayZ_x64.exe" runs, by the launch's process
    // check.
    options.game_running = [] {
      return is_process_running(platform::system_process_table(), kGameImage);
    };
    return new Presence(std::move(options));
  }();
  return *presence;
}

}  // namespace corvale::presence
