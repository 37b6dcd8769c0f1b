// The large reply's road to the page with a 30,000-server roster: the check and the slices
// (LiteralReply::make, on the settling thread) and the scripts written from them (on the main
// thread), each with its throughput over the reply's bytes.
//
//   bench_bridge [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <string>

#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/json.hpp"
#include "platform/shell/bridge.hpp"
#include "roster_service.hpp"

namespace {

using corvale::shell::LiteralReply;

// The roster_list reply's text for 30,000 servers, as the core writes it.
const std::string& reply_text() {
  static const std::string text = [] {
    auto list = zora_veve::json::from_json<zora_veve::roster::ServerList>(
        corvale::fakes::sample_roster_json(30000));
    std::string out;
    zora_veve::json::Writer w(out);
    w.begin_object();
    w.key("servers");
    zora_veve::roster::write_servers(w, *list);
    w.key("age_secs");
    w.raw("0");
    w.end_object();
    return out;
  }();
  return text;
}

void BM_CheckAndSlice30k(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) {
    state.PauseTiming();
    std::string reply = text;
    state.ResumeTiming();
    auto literal = LiteralReply::make(1, true, reply);
    if (!literal) state.SkipWithError("refused");
    benchmark::DoNotOptimize(literal);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckAndSlice30k)->Unit(benchmark::kMillisecond);

void BM_WriteScripts30k(benchmark::State& state) {
  std::string reply = reply_text();
  auto literal = LiteralReply::make(1, true, reply);
  if (!literal) {
    state.SkipWithError("refused");
    return;
  }
  std::string script;
  for (auto _ : state) {
    for (size_t k = 0; k < literal->size(); ++k) {
      literal->script(k, script);
      benchmark::DoNotOptimize(script);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply_text().size()));
}
BENCHMARK(BM_WriteScripts30k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
