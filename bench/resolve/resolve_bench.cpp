// resolve-bench: wall time of resolve_servers, called through the dispatcher as the page calls
// it, over a fleet of loopback servers of which a share never answers.
//
//   resolve-bench [--servers 1000] [--silent 0.1] [--rounds 3]
//
// Each silent server holds its query permit for the whole query, (retries + 1) x 1.5 s = 3 s,
// and 64 permits exist, so the reply cannot come before ceil(silent / 64) x 3 s; the servers
// that answer add little on top. Prints one line per round and that bound.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "commands/app_state.hpp"
#include "dayz-core/support/json.hpp"
#include "fleet.hpp"
#include "platform/app.hpp"

namespace fake = corvale::fakes::a2s;
using namespace corvale;
using Clock = std::chrono::steady_clock;

namespace {

// Just enough of the running shell for the dispatcher: the registered records.
class BenchApp final : public platform::AppHandle {
 public:
  BenchApp() : links_({}) {}
  void emit(std::string_view, std::string) override {}
  void focus_window(std::string_view) override {}
  platform::Records& records() override { return records_; }
  platform::DeepLinks& deep_links() override { return links_; }
  platform::UrlOpener& url_opener() override { std::abort(); }
  const std::filesystem::path& cache_dir() const override { return cache_; }

 private:
  platform::Records records_;
  platform::DeepLinks links_;
  std::filesystem::path cache_ = "/nonexistent";
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "resolve-bench: %s\nusage: resolve-bench [--servers N] [--silent F] [--rounds N]\n",
               why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned servers = 1000, rounds = 3;
  double silent_share = 0.1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage(("missing value after " + a).c_str());
    std::string v = argv[++i];
    if (a == "--servers") servers = static_cast<unsigned>(std::stoul(v));
    else if (a == "--silent") silent_share = std::stod(v);
    else if (a == "--rounds") rounds = static_cast<unsigned>(std::stoul(v));
    else usage(("unknown argument " + a).c_str());
  }
  if (servers == 0 || silent_share < 0 || silent_share > 1) usage("bad --servers or --silent");

  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  // Silent servers spread evenly through the list: every (1 / share)-th one.
  fake::Fleet fleet(fake::Fleet::Options{std::chrono::minutes(10), 1000, 1});
  unsigned silent = 0;
  std::string args = R"({"queryAddrs":[)";
  for (unsigned i = 0; i < servers; ++i) {
    fake::ServerScript script;
    script.info.name = "Bench server " + std::to_string(i);
    script.info.players = static_cast<std::uint8_t>(i % 60);
    bool quiet = std::floor((i + 1) * silent_share) > std::floor(i * silent_share);
    script.on_info.silent = quiet;
    silent += quiet;
    std::string addr = fleet.add("127.0.0." + std::to_string(1 + i % 8), 0, script);
    args += (i ? ",\"" : "\"") + addr + "\"";
  }
  args += "]}";

  BenchApp app;
  zora_veve::roster::RosterSource source{zora_veve::roster::RosterService("http://127.0.0.1:9")};
  commands::AppState::Options options;
  options.roster = std::move(source);
  options.locate = [] {
    return zora_veve::Result<SteamPaths, LocateError>(
        zora_veve::fail(LocateError::of(LocateError::Kind::NoSteam)));
  };
  auto& state = app.records().manage(commands::AppState::create(std::move(options)));
  auto attempt = state.query_options.timeout * (state.query_options.retries + 1);
  unsigned waves = (silent + commands::kQueryPermits - 1) / commands::kQueryPermits;
  double bound_s = std::chrono::duration<double>(attempt).count() * waves;

  std::printf("resolve_servers over %u loopback servers, %u silent; %zu permits, %.1f s per "
              "silent server\n",
              servers, silent, commands::kQueryPermits,
              std::chrono::duration<double>(attempt).count());
  std::printf("bound from the permits and the query time: ceil(%u / %zu) x %.1f s = %.2f s\n",
              silent, commands::kQueryPermits, std::chrono::duration<double>(attempt).count(),
              bound_s);

  std::vector<double> walls;
  for (unsigned r = 0; r < rounds; ++r) {
    auto doc = zora_veve::json::Document::parse(args);
    if (!doc) usage("could not build the arguments");
    platform::Payload payload{false, doc->root()};
    platform::Context ctx{app};
    std::promise<std::pair<bool, std::string>> settled;
    auto reply = settled.get_future();
    auto began = Clock::now();
    invoke_handler(ctx, "resolve_servers", payload,
                   [&](bool ok, std::string json) { settled.set_value({ok, std::move(json)}); });
    auto [ok, json] = reply.get();
    double wall = std::chrono::duration<double>(Clock::now() - began).count();
    auto entries = zora_veve::json::Document::parse(json);
    std::size_t answered = ok && entries ? entries->root().size() : 0;
    walls.push_back(wall);
    std::printf("round %u: %zu entries, wall %.3f s (%.3f s above the bound)\n", r + 1, answered,
                wall, wall - bound_s);
    if (answered != servers - silent) {
      std::fprintf(stderr, "resolve-bench: expected %u entries\n", servers - silent);
      return 1;
    }
  }
  std::sort(walls.begin(), walls.end());
  std::printf("wall: min %.3f s, median %.3f s, max %.3f s; bound %.2f s\n", walls.front(),
              walls[walls.size() / 2], walls.back(), bound_s);
  std::fflush(stdout);
  _exit(0);  // the runtime's threads end with the process
}
