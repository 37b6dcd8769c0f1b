// Decoder throughput on realistic DayZ replies and on 1 MiB adversarial ones.
#include <benchmark/benchmark.h>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/packet.hpp"
#include "dayz-core/a2s/players.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "encode.hpp"
#include "generate.hpp"

namespace fake = corvale::fakes::a2s;
using namespace zora_veve::a2s;

namespace {

constexpr std::size_t kMiB = 1u << 20;

fake::ServerScript busy_server() {
  // A modded, full server: 60 players, 60 mods.
  for (unsigned i = 0;; ++i) {
    auto s = fake::realistic_server(42, i, {});
    if (s.rules.payload && s.rules.payload->mods.size() >= 40 && s.players.size() >= 40) return s;
  }
}

template <class Decode>
void run(benchmark::State& state, const Bytes& body, Decode decode) {
  for (auto _ : state) {
    auto r = decode(ByteView(body));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_InfoRealistic(benchmark::State& state) {
  run(state, fake::without_type(fake::encode_info(busy_server().info)), parse_info);
}
void BM_PlayersRealistic(benchmark::State& state) {
  run(state, fake::without_type(fake::encode_players(busy_server().players)), parse_players);
}
void BM_RulesRealistic(benchmark::State& state) {
  run(state, fake::without_type(fake::encode_rules(busy_server().rules)), parse_rules);
}

// 1 MiB bodies built to be as costly as the formats allow.
void BM_InfoHugeName(benchmark::State& state) {
  fake::InfoContent c;
  c.name = std::string(kMiB, '\xC3');  // invalid UTF-8 all along: every byte replaced
  run(state, fake::without_type(fake::encode_info(c)), parse_info);
}
void BM_PlayersManyNames(benchmark::State& state) {
  std::vector<fake::PlayerEntry> players(255, {std::string(kMiB / 255 - 9, 'p'), 1, 1});
  run(state, fake::without_type(fake::encode_players(players)), parse_players);
}
void BM_RulesTinyRules(benchmark::State& state) {
  // A map insertion per 6 bytes: 3-byte keys, 1-byte values, 65535 rules.
  Bytes b = {0xFF, 0xFF};
  for (std::uint32_t i = 0; b.size() + 6 <= kMiB; ++i) {
    b.insert(b.end(), {static_cast<std::uint8_t>('a' + i % 26), static_cast<std::uint8_t>(0x80 | (i % 64)),
                       static_cast<std::uint8_t>(0x80 | ((i / 64) % 64)), 0, 'v', 0});
  }
  run(state, b, parse_rules);
}
void BM_RulesEscapedPayload(benchmark::State& state) {
  // One payload of 1 MiB, every byte escaped, in 255 chunks; its description is short, so
  // the decoder reads a small payload after unescaping it all.
  fake::RulesContent c;
  Bytes raw = {3, 0, 0, 0, 0, 0, 0, 1, 'd'};
  raw.resize(kMiB / 2, 0x01);
  c.raw_payload = raw;
  c.chunk_size = kMiB;  // bounded to 255 chunks by the encoder
  run(state, fake::without_type(fake::encode_rules(c)), parse_rules);
}
void BM_SplitReassembly(benchmark::State& state) {
  // 255 full fragments of one reply, received out of order.
  Bytes body(255 * (kMaxDatagram - 12) - 4, 'x');
  auto datagrams = fake::split_datagrams(body, kMaxDatagram - 12, 1);
  std::reverse(datagrams.begin(), datagrams.end());
  for (auto _ : state) {
    ReplyAssembler a;
    QueryResult<std::optional<Bytes>> r = std::optional<Bytes>();
    for (auto& d : datagrams) r = a.feed(d);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

}  // namespace

BENCHMARK(BM_InfoRealistic);
BENCHMARK(BM_PlayersRealistic);
BENCHMARK(BM_RulesRealistic);
BENCHMARK(BM_InfoHugeName);
BENCHMARK(BM_PlayersManyNames);
BENCHMARK(BM_RulesTinyRules);
BENCHMARK(BM_RulesEscapedPayload);
BENCHMARK(BM_SplitReassembly);
BENCHMARK_MAIN();
