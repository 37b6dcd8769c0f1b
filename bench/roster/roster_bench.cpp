// Roster benchmarks. Each reports its time, its throughput where it reads or writes JSON, and
// `peak_MiB`: the largest amount of heap memory held at once during one iteration, above what
// was held before it (counted by replacing the global allocation functions; buffers the
// parser reserves but never touches count in full).
//
// BM_SimdjsonParseRoster30k is simdjson's own parse of the same bytes into its document, with
// a reused parser: the bound the strict reader is measured against. After the benchmarks the
// program prints the reader's share of it, and the memory of one read of the roster: the heap
// the records hold, the heap and resident peaks while reading, and what stays resident.
//
//   bench_roster [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <new>
#include <fstream>
#include <random>
#include <sstream>

#include <simdjson.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "dayz-core/roster/backend.hpp"
#include "dayz-core/roster/spam.hpp"
#include "dayz-core/roster/steam.hpp"
#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/json.hpp"
#include "roster_service.hpp"
#include "steam_web_api.hpp"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
             static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace zora_veve::roster;
namespace fakes = corvale::fakes;

// Tracks the peak of one iteration above the memory held when it starts.
class PeakMeter {
 public:
  void begin() {
    base_ = g_live.load();
    g_peak.store(base_);
  }
  void end() { worst_ = std::max(worst_, g_peak.load() - base_); }
  void report(benchmark::State& state) const {
    state.counters["peak_MiB"] = static_cast<double>(worst_) / (1024.0 * 1024.0);
  }

 private:
  std::int64_t base_ = 0, worst_ = 0;
};

const std::string& roster_text() {
  static const std::string text = fakes::sample_roster_json(30000);
  return text;
}

ServerList roster_list() {
  auto list = zora_veve::json::from_json<ServerList>(roster_text());
  if (!list) std::abort();
  return std::move(*list);
}

// Fastest time per iteration of the two reading benchmarks, for the ratio printed at the end.
double g_read_secs = 0, g_simdjson_secs = 0;

void note_fastest(double& slot, double secs) {
  if (slot == 0 || secs < slot) slot = secs;
}

void BM_ReadRoster30k(benchmark::State& state) {
  const std::string& text = roster_text();
  PeakMeter meter;
  for (auto _ : state) {
    meter.begin();
    auto start = std::chrono::steady_clock::now();
    auto list = zora_veve::json::from_json_in_place<ServerList>(text);
    note_fastest(g_read_secs,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!list || list->size() != 30000) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(list);
    meter.end();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
  meter.report(state);
}
BENCHMARK(BM_ReadRoster30k)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SimdjsonParseRoster30k(benchmark::State& state) {
  const simdjson::padded_string text(roster_text());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    simdjson::dom::element root;
    if (parser.parse(text).get(root)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
    note_fastest(g_simdjson_secs,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonParseRoster30k)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_WriteRoster30k(benchmark::State& state) {
  ServerList list = roster_list();
  PeakMeter meter;
  std::size_t bytes = 0;
  for (auto _ : state) {
    meter.begin();
    std::string text = servers_to_json(list);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
    meter.end();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  meter.report(state);
}
BENCHMARK(BM_WriteRoster30k)->Unit(benchmark::kMillisecond);

RosterDelta delta_of_5000(const ServerList& list) {
  std::mt19937 rng(7);
  RosterDelta d;
  d.base = 1;
  d.version = 2;
  for (int i = 0; i < 500; ++i) d.removed.push_back(list[rng() % list.size()].query_addr);
  for (int i = 0; i < 4500; ++i) {
    ServerPatch p;
    const ServerSummary& target = list[rng() % list.size()];
    p.query_addr = target.query_addr;
    switch (i % 9) {
      case 0: p.full = target; p.full->players = 1; break;
      case 1:
        p.query_addr = zora_veve::net::SocketAddr{zora_veve::net::IpAddr::v4(11, 0, (i >> 8) & 255, i & 255), 27016};
        p.full = target;
        p.full->query_addr = p.query_addr;
        break;
      case 2: p.history = std::vector<std::uint16_t>(48, 7); break;
      case 3: p.queue = 4; p.time = zora_veve::a2s::GameClock{12, 30}; break;
      default: p.players = static_cast<std::uint16_t>(i % 60);
    }
    d.changed.push_back(std::move(p));
  }
  return d;
}

void BM_ApplyDelta5kTo30k(benchmark::State& state) {
  ServerList list = roster_list();
  RosterDelta delta = delta_of_5000(list);
  PeakMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    ServerList work = list;
    RosterDelta d = delta;
    state.ResumeTiming();
    meter.begin();
    apply_delta(std::move(d), work);
    benchmark::DoNotOptimize(work);
    meter.end();
    state.PauseTiming();  // freeing the copies is not part of applying
    work = {};
    d = {};
    state.ResumeTiming();
  }
  meter.report(state);
}
BENCHMARK(BM_ApplyDelta5kTo30k)->Unit(benchmark::kMillisecond);

// Three shards of 10,000: two populated, one empty holding six listing farms of 400 servers.
std::vector<ServerList> shards() {
  auto convert = [](const std::string& raw_json) {
    auto raws = zora_veve::json::from_json<std::vector<RawServer>>(raw_json);
    if (!raws) std::abort();
    ServerList out;
    for (auto& r : *raws) out.push_back(*summary_from_raw(r));
    return out;
  };
  std::vector<ServerList> out = {convert(fakes::sample_raw_servers_json(10000, 1, 5)),
                                 convert(fakes::sample_raw_servers_json(10000, 2, 3)),
                                 convert(fakes::sample_raw_servers_json(10000, 3, 0))};
  for (std::size_t i = 0; i < 2400; ++i) {  // 6 hosts x 400 entries, even maps
    auto& s = out[2][i];
    s.query_addr.ip = zora_veve::net::IpAddr::v4(12, 0, 0, static_cast<std::uint8_t>(i / 400));
    s.query_addr.port = static_cast<std::uint16_t>(20000 + i);
    static const char* maps[] = {"chernarusplus", "enoch", "deerisle"};
    s.map = maps[i % 3];
  }
  return out;
}

void BM_MergeShardsAndFlagFarms(benchmark::State& state) {
  auto base = shards();
  PeakMeter meter;
  std::size_t flagged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ShardResult> results;
    for (std::size_t i = 0; i < base.size(); ++i) {
      results.push_back({"shard" + std::to_string(i), RosterResult<ServerList>(base[i])});
    }
    state.ResumeTiming();
    meter.begin();
    auto merged = merge_shards(std::move(results));
    flag_listing_farms(*merged);
    meter.end();
    flagged = 0;
    for (auto& s : *merged) flagged += s.suspected_fake;
    benchmark::DoNotOptimize(merged);
  }
  state.counters["flagged"] = static_cast<double>(flagged);
  meter.report(state);
}
BENCHMARK(BM_MergeShardsAndFlagFarms)->Unit(benchmark::kMillisecond);

// One name copied onto 10,000 empty hosts while 10,000 other hosts have it populated: every
// empty entry sees every populated host, the shape a filter that collects them all pays for
// in time and memory with the product of both counts.
void BM_FlagFarmsOneNameOnManyHosts(benchmark::State& state) {
  const std::size_t hosts = 10000;
  ServerList base;
  base.reserve(2 * hosts);
  for (std::size_t i = 0; i < 2 * hosts; ++i) {
    ServerSummary s;
    s.query_addr = {zora_veve::net::IpAddr::v4(13, static_cast<std::uint8_t>(i >> 16),
                                              static_cast<std::uint8_t>(i >> 8),
                                              static_cast<std::uint8_t>(i)),
                    27016};
    s.name = "The Same Name | 1pp";
    s.map = "chernarusplus";
    s.players = i < hosts ? 10 : 0;
    s.max_players = 60;
    base.push_back(std::move(s));
  }
  PeakMeter meter;
  std::size_t flagged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ServerList list = base;
    state.ResumeTiming();
    meter.begin();
    flag_listing_farms(list);
    meter.end();
    flagged = 0;
    for (auto& s : list) flagged += s.suspected_fake;
    state.PauseTiming();
    list = {};
    state.ResumeTiming();
  }
  state.counters["flagged"] = static_cast<double>(flagged);
  meter.report(state);
}
BENCHMARK(BM_FlagFarmsOneNameOnManyHosts)->Unit(benchmark::kMillisecond);

// The whole Steam refresh from the loopback double: three requests of 10,000 entries each,
// decoding, conversion, merge, farm filter and farm memory.
void BM_FetchFromSteamLoopback(benchmark::State& state) {
  fakes::FakeSteamWebApi api;
  for (auto [filter, host, players] :
       {std::tuple{populated_chernarus_filter(), 1u, 5u}, {populated_elsewhere_filter(), 2u, 3u},
        {empty_shard_filter({}), 3u, 0u}}) {
    api.set_servers(filter, fakes::sample_raw_servers_json(10000, host, players));
  }
  SteamApiOptions options;
  options.host = api.base_url();
  SteamApi steam("bench", options);
  PeakMeter meter;
  for (auto _ : state) {
    meter.begin();
    boost::asio::io_context io;
    std::size_t count = 0;
    auto task = [&]() -> boost::asio::awaitable<void> {
      auto r = co_await steam.fetch_from_steam();
      count = r ? r->size() : 0;
    };
    boost::asio::co_spawn(io, task(), [](std::exception_ptr) {});
    io.run();
    if (count != 30000) state.SkipWithError("refresh failed");
    meter.end();
  }
  meter.report(state);
}
BENCHMARK(BM_FetchFromSteamLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// A "Vm...:" line of /proc/self/status in MiB.
double status_mib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      std::istringstream fields(line.substr(std::strlen(key)));
      double kib = 0;
      fields >> kib;
      return kib / 1024.0;
    }
  }
  return 0;
}

void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM starts again from VmRSS
}

// One read of the roster in a process that has read nothing yet (run first, before the
// benchmarks, so the numbers are not blurred by memory they left behind).
void report_read_memory() {
  const std::string& text = roster_text();
  malloc_trim(0);
  reset_peak_rss();
  double rss_before = status_mib("VmRSS:");
  std::int64_t heap_before = g_live.load();
  g_peak.store(heap_before);
  auto list = zora_veve::json::from_json_in_place<ServerList>(text);
  if (!list) std::abort();
  double heap_peak = static_cast<double>(g_peak.load() - heap_before) / (1024.0 * 1024.0);
  double heap_held = static_cast<double>(g_live.load() - heap_before) / (1024.0 * 1024.0);
  double rss_peak = status_mib("VmHWM:") - rss_before;
  double rss_held = status_mib("VmRSS:") - rss_before;
  std::printf(
      "read of %zu servers (%.1f MB of JSON): records hold %.1f MiB of heap; while reading, heap "
      "peak %.1f MiB and resident peak %.1f MiB above the start; %.1f MiB stays resident\n",
      list->size(), static_cast<double>(text.size()) / 1e6, heap_held, heap_peak, rss_peak,
      rss_held);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  report_read_memory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_read_secs > 0 && g_simdjson_secs > 0) {
    std::printf("reading 30,000 servers runs at %.0f %% of simdjson's parse of the same bytes\n",
                100.0 * g_simdjson_secs / g_read_secs);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("process peak RSS: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
