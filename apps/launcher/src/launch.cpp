/*
 * Builds and checks everything needed to start the game, then watches the outcome. build_game_args
 * turns a LaunchRequest into an argument list, with mod entries normalised by mod_arg_entries.
 * That list is either percent-encoded into a Steam run link or, when choose_road finds the game's
 * program, handed to that program directly or through the anti-cheat launcher. steam_road_refusal
 * runs process_road_refusal first and then adds the splitting rules. After a start, watch_launch
 * polls the process table through LaunchServices, and the output logger drains the anti-cheat
 * launcher's pipe into the log.
 */
#include "launch.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

namespace corvale {

namespace text = zora_veve::text;
namespace zlog = zora_veve::log;

namespace {

constexpr std::string_view kTarget = "corvale::launch";

bool contains_path_separator(std::string_view s) {
  return s.find('/') != std::string_view::npos || s.find('\\') != std::string_view::npos;
}

// Only bytes below 0x20 and DEL count; bytes from 0x80 up, as in multibyte UTF-8, do not.
bool has_control(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Whether Steam could split or merge this value when it reads its run link: white space of
// any kind, double quotes and control characters.
bool splits_on_steam(std::string_view s) {
  // An empty value passes here; the empty address is refused separately. Any other value passes
  // only as a single token as long as itself: "a b" yields two tokens, and " a" yields one of
  // length 1 against 2.
  if (s.empty()) return false;
  if (s.find('"') != std::string_view::npos || has_control(s)) return true;
  auto tokens = text::split_whitespace(s);
  return tokens.size() != 1 || tokens.front().size() != s.size();
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

constexpr std::string_view kNicknameRefusal =
    "Your nickname contains a space, a quote or a control character, which the Steam launch "
    "cannot pass to DayZ intact. Choose a nickname without them in Settings.";
constexpr std::string_view kPasswordRefusal =
    "The server password contains a space, a quote or a control character, which the Steam "
    "launch cannot pass to DayZ intact.";
constexpr std::string_view kAddressRefusal = "The server address cannot be passed to DayZ.";
constexpr std::string_view kCustomArgRefusal =
    "One of your custom launch arguments contains a quote or a control character, which the "
    "Steam launch cannot pass to DayZ intact. Remove it in Settings.";
constexpr std::string_view kNulRefusal =
    "A launch value contains a NUL character, which cannot be passed to DayZ.";

std::string mod_refusal(std::string_view entry) {
  // to_valid_utf8 keeps the message valid text even when the entry's bytes are not.
  return "The mod entry \"" + text::to_valid_utf8(entry) +
         "\" holds a character that cannot be passed to DayZ safely.";
}

}  // namespace

// Examples: " CF " becomes "@CF", "@CF" and "mods/CF" stay unchanged, and a blank entry is
// dropped.
std::vector<std::string> mod_arg_entries(const std::vector<std::string>& mods) {
  std::vector<std::string> out;
  for (const auto& raw : mods) {
    std::string_view entry = text::trim(raw);
    if (entry.empty()) continue;
    if (entry.front() == '@' || contains_path_separator(entry)) out.emplace_back(entry);
    else out.push_back("@" + std::string(entry));
  }
  return out;
}

// The ip is pasted unchanged, and an empty password or nickname adds nothing. Entries are joined
// with ';', which is why process_road_refusal refuses a ';' inside an entry.
std::vector<std::string> build_game_args(const LaunchRequest& r) {
  std::vector<std::string> out;
  out.push_back("-connect=" + r.ip);
  out.push_back("-port=" + std::to_string(r.game_port));
  if (r.password && !r.password->empty()) out.push_back("-password=" + *r.password);
  if (r.nickname && !r.nickname->empty()) out.push_back("-name=" + *r.nickname);
  auto entries = mod_arg_entries(r.mods);
  if (!entries.empty()) {
    std::string mod = "-mod=";
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) mod += ';';
      mod += entries[i];
    }
    out.push_back(std::move(mod));
  }
  for (const auto& a : r.extra_args) {
    if (!a.empty()) out.push_back(a);
  }
  return out;
}

std::string display_command_line(const std::filesystem::path& program,
                                 const std::vector<std::string>& args) {
  std::string out = "\"" + text::to_valid_utf8(program.string()) + "\"";
  for (const auto& a : args) {
    std::string arg = text::to_valid_utf8(a);
    out += ' ';
    // Only a space triggers quoting; other characters, quotes included, are copied unchanged.
    if (arg.find(' ') != std::string::npos) out += "\"" + arg + "\"";
    else out += arg;
  }
  return out;
}

// Arguments are joined with single spaces, then every byte outside the kept set becomes %XX in
// upper-case hex. A space becomes %20, '@' becomes %40 and ';' becomes %3B, and multibyte
// characters are encoded byte by byte.
std::string steam_run_url(const LaunchRequest& request) {
  static constexpr char hex[] = "0123456789ABCDEF";
  auto args = build_game_args(request);
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ' ';
    joined += args[i];
  }
  std::string out(kSteamRunPrefix);
  for (unsigned char c : joined) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '=' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // c is unsigned char, so both indexes fall within 0 to 15.
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

LaunchRequest masked(const LaunchRequest& request) {
  LaunchRequest copy = request;
  // An absent or empty password is kept as it is; only a non-empty one becomes the mask.
  if (copy.password && !copy.password->empty()) copy.password = std::string(kPasswordMask);
  return copy;
}

// The normalised mod entries are checked, since those are what reach "-mod=". The ip is checked
// for NUL only, so an empty one passes here, and the port is not checked.
std::optional<std::string> process_road_refusal(const LaunchRequest& r) {
  if (has_nul(r.ip) || (r.password && has_nul(*r.password)) || (r.nickname && has_nul(*r.nickname)))
    return std::string(kNulRefusal);
  for (const auto& a : r.extra_args) {
    if (has_nul(a)) return std::string(kNulRefusal);
  }
  for (const auto& entry : mod_arg_entries(r.mods)) {
    if (has_nul(entry)) return std::string(kNulRefusal);
    if (entry.find(';') != std::string::npos) return mod_refusal(entry);
  }
  return std::nullopt;
}

// The order of the checks decides which message the user sees: NUL first, then address, password,
// nickname, mods and finally extra arguments.
std::optional<std::string> steam_road_refusal(const LaunchRequest& r) {
  if (auto refusal = process_road_refusal(r)) return refusal;
  if (r.ip.empty() || splits_on_steam(r.ip)) return std::string(kAddressRefusal);
  if (r.password && splits_on_steam(*r.password)) return std::string(kPasswordRefusal);
  if (r.nickname && splits_on_steam(*r.nickname)) return std::string(kNicknameRefusal);
  for (const auto& entry : mod_arg_entries(r.mods)) {
    if (splits_on_steam(entry)) return mod_refusal(entry);
  }
  for (const auto& a : r.extra_args) {
    if (!splits_on_steam(a)) continue;
    // The nickname travels among the extra arguments when it comes from the settings.
    if (a.starts_with("-name=")) return std::string(kNicknameRefusal);
    return std::string(kCustomArgRefusal);
  }
  return std::nullopt;
}

std::variant<SteamRoad, LaunchPlan> choose_road(const std::optional<std::filesystem::path>& dayz_dir,
                                                const std::vector<std::string>& game_args,
                                                bool direct_start) {
  // The error code below makes an unreadable folder count as missing, which falls back to Steam
  // instead of throwing.
  if (!direct_start || !dayz_dir) return SteamRoad{};
  std::error_code ec;
  auto game = *dayz_dir / kGameImage;
  if (!std::filesystem::is_regular_file(game, ec)) return SteamRoad{};
  auto anti_cheat = *dayz_dir / kAntiCheatImage;
  if (std::filesystem::is_regular_file(anti_cheat, ec)) {
    // The fixed leading arguments come first and the game arguments follow unchanged.
    LaunchPlan plan{anti_cheat, {"0", "1", "1", "-exe", std::string(kGameImage)}, true};
    plan.args.insert(plan.args.end(), game_args.begin(), game_args.end());
    return plan;
  }
  return LaunchPlan{game, game_args, false};
}

// ---- Process check and watchers ------------------------------------------------------------

namespace {

class SystemWatchClock final : public WatchClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::steady_clock::duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

WatchClock& system_watch_clock() {
  // It is never destroyed, so detached watcher threads still running at exit never meet a
  // destroyed clock.
  static auto* clock = new SystemWatchClock();  // never destroyed
  return *clock;
}

void LaunchServices::spawn(std::function<void()> body) const {
  // Nobody joins the body, so it must own or outlive everything it touches.
  if (start_thread) start_thread(std::move(body));
  else std::thread(std::move(body)).detach();
}

const LaunchServices& launch_services(const platform::Records& records) {
  // Registered services win. The fallback is built once and kept for the life of the process.
  if (const auto* registered = records.find<LaunchServices>()) return *registered;
  static const auto* fallback = new LaunchServices();  // never destroyed
  return *fallback;
}

bool is_process_running(platform::ProcessTable& table, std::string_view image_name) {
  auto running = table.has_image(image_name);
  if (running) return *running;
  // Every failed check is logged at debug level. The atomic exchange lets exactly one caller, on
  // any thread, log the warning.
  ZV_LOG(debug, kTarget,
         "could not check for " + std::string(image_name) + ": " + running.error());
  // A broken check counts as running, which quietly ends launch watching and friend alerts:
  // say so once where the default filter shows it.
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    ZV_LOG(warn, kTarget, "cannot list processes; the game counts as running",
           zlog::field("error", running.error()));
  }
  return true;
}

void watch_launch(platform::AppHandle& app, const LaunchServices& services, std::string command,
                  bool used_battleye) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  WatchClock& clock = *services.clock;
  // There is a sleep before the first check, so with a steady clock the game is checked at 3, 6, …
  // 180 s, 60 checks in all, before giving up.
  auto start = clock.now();
  auto elapsed = [&] { return duration_cast<seconds>(clock.now() - start); };
  while (elapsed() < kLaunchWaitLimit) {
    clock.sleep_for(kLaunchCheckEvery);
    if (is_process_running(*services.processes, kGameImage)) {
      ZV_LOG(info, kTarget, "DayZ started", zlog::field("secs", elapsed().count()));
      return;
    }
  }
  ZV_LOG(warn, kTarget, "DayZ did not start within " + std::to_string(kLaunchWaitLimit.count()) + "s");
  LaunchFailed failed;
  failed.command = std::move(command);
  // A listing that fails counts as running, so steam_missing then reads false.
  failed.steam_missing = !is_process_running(*services.processes, platform::steam_client_image());
  failed.used_battleye = used_battleye;
  failed.waited_secs = static_cast<uint64_t>(kLaunchWaitLimit.count());
  app.emit(kLaunchFailedEvent, zora_veve::json::to_json(failed));
}

// Each read is appended to pending. Complete lines are cut at '\n', a trailing '\r' is dropped,
// and the unfinished tail waits for the next read. A tail over 64 KiB without a newline is logged
// as one line, so pending stays near 64 KiB plus one 8 KiB read. A failed or zero-byte read ends
// the loop.
void log_battleye_output(std::unique_ptr<platform::OutputPipe> pipe) {
  constexpr size_t kBuffer = 8 << 10;
  constexpr size_t kLongestLine = 64 << 10;  // a longer run without a line end counts as a line
  std::vector<char> buffer(kBuffer);
  std::string pending;
  bool logging = true;
  auto take_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text::is_valid_utf8(line)) {
      logging = false;
      return;
    }
    std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) ZV_LOG(info, "battleye", trimmed);
  };
  for (;;) {
    auto n = pipe->read(buffer);
    if (!n || *n == 0) break;
    if (!logging) continue;  // keep draining: the launcher must not meet a closed pipe
    pending.append(buffer.data(), *n);
    size_t from = 0;
    // Testing logging in the loop condition stops at the first invalid line, so no later line is
    // logged.
    for (size_t nl; logging && (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
      take_line(std::string_view(pending).substr(from, nl - from));
    }
    pending.erase(0, from);
    if (logging && pending.size() > kLongestLine) {
      take_line(pending);
      pending.clear();
    }
  }
  // A last line without a line end is still logged after the stream ends.
  if (logging && !pending.empty()) take_line(pending);
}

}  // namespace corvale

namespace zora_veve::json {

Result<corvale::LaunchRequest> Codec<corvale::LaunchRequest>::read(Value v) {
  constexpr size_t kRequiredInArray = 4;
  // Only arrays get this length check; objects go straight to the field reader. A three-value
  // array fails here before any field is read.
  if (v.kind() == Kind::array && v.size() < kRequiredInArray) {
    return fail(invalid_length(v.size(), "struct LaunchRequest with 6 elements"));
  }
  auto form = json::read<detail::LaunchRequestForm>(v);
  if (!form) return fail(std::move(form).error());
  // The filled form is moved out as its LaunchRequest base.
  return static_cast<corvale::LaunchRequest&&>(std::move(*form));
}

void Codec<corvale::LaunchRequest>::write(Writer& w, const corvale::LaunchRequest& r) {
  // Writing through the same form keeps the field names identical to the reader's; the request is
  // copied into the form.
  detail::LaunchRequestForm form{r};
  json::write(w, form);
}

}  // namespace zora_veve::json
