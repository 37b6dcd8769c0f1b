/*
 * Builds one plausible DayZ server script from a seed and an index: a name, map, player counts and
 * keyword tags, a player list, a rules payload with DLC hashes and mod entries, and rule texts,
 * then sets challenges and delays from the options and, at the rate options.faulty, swaps all
 * three behaviours for one failure mode. Every random value comes from one generator seeded by the
 * seed and index, drawn in a fixed order, so the same inputs always rebuild the same server.
 */
#include "generate.hpp"

#include <array>
#include <string>

namespace corvale::fakes::a2s {

namespace {

constexpr const char* kMaps[] = {"chernarusplus", "enoch", "sakhal", "deerisle", "namalsk"};
constexpr const char* kNamePatterns[] = {
    "[EU] Chernarus Survival #{} | 1PP | Loot+",
    "DeerIsle PvE {} | Trader | Expansion | Discord.gg/x",
    "Namalsk Hardcore {} - 3PP - Fresh Wipe",
    "[US-East] Vanilla+ {} | No KOS | Helis",
    "Выживание {} | PvP | Моды",
    "Überleben {} | Nur 1st Person",
    "Livonia Raid Weekends {}",
    "DayZ Official {} (Public)",
};
constexpr const char* kModNames[] = {
    "CF", "Community-Online-Tools", "DayZ-Expansion-Bundle", "DayZ-Expansion-Core",
    "BuilderItems", "BaseBuildingPlus", "Code Lock", "MuchCarKey", "Dabs Framework",
    "VPPAdminTools", "Trader", "SchanaModParty", "MoreGuns", "Mass'sManyItemOverhaul",
    "RedFalcon Flight System Heliz", "Breachingcharge", "Unlimited Stamina", "DayZ Dog",
    "PvZmoD_CustomisableZombies", "Advanced Weapon Scopes", "TraderPlus", "Airdrop-Upgraded",
    "Survivor Animations", "WindstridesClothingPack", "GoreZ", "Party me"};
constexpr const char* kPlayerNames[] = {"Survivor", "Bambi", "FreshSpawn", "xXSniperXx",
                                        "Ольга", "Jürgen", "NoKOS_Please", "Medic"};

// Only the first "{}" is replaced; a pattern without one comes back unchanged, e.g. "Livonia Raid
// Weekends {}" with n 4 gives "Livonia Raid Weekends 4".
std::string format_name(const char* pattern, unsigned n) {
  std::string s(pattern);
  auto at = s.find("{}");
  if (at != std::string::npos) s.replace(at, 2, std::to_string(n));
  return s;
}

}  // namespace

ServerScript realistic_server(std::uint64_t seed, unsigned index, const GenerateOptions& options) {
  // Mixes the seed and index into one generator seed, e.g. seed 1 and index 0 give 1000003, so
  // each index of a seed draws its own sequence.
  std::mt19937_64 rng(seed * 1000003u + index);
  auto pick = [&](auto& array) { return array[rng() % std::size(array)]; };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

  ServerScript s;
  InfoContent& info = s.info;
  // Server names are numbered from 1, so index 0 becomes "#1" in the first pattern.
  info.name = format_name(pick(kNamePatterns), index + 1);
  info.map = pick(kMaps);
  info.max_players = std::array<std::uint8_t, 4>{40, 60, 100, 127}[rng() % 4];
  // The player count is drawn from 0 up to max_players inclusive, e.g. 0 to 60 when max_players is
  // 60.
  info.players = static_cast<std::uint8_t>(rng() % (info.max_players + 1u));
  info.environment = chance(0.8) ? 'w' : 'l';
  info.password = chance(0.05) || options.password;
  info.version = chance(0.9) ? "1.26.159040" : "1.25.158593";
  // This is the port reported inside the info reply, not the port the fleet binds; e.g. index 53
  // gives 2302 + 3 * 100 = 2602.
  info.port = static_cast<std::uint16_t>(2302 + (index % 50) * 100);
  info.steam_id = 90100000000000000ull + index;
  std::string tags = "battleye";
  if (chance(0.4)) tags += ",no3rd";
  tags += chance(0.7) ? ",privHive" : ",publicHive";
  if (chance(0.3)) tags += ",external";
  if (chance(0.2)) tags += ",shard" + std::to_string(rng() % 200);
  // The generator is only drawn when the server is full, giving 0 to 19; any other server always
  // gets lqs0.
  tags += ",lqs" + std::to_string(info.players == info.max_players ? rng() % 20 : 0);
  tags += ",etm" + std::to_string(1 + rng() % 8) + ".000000";
  tags += ",entm" + std::to_string(1 + rng() % 16) + ".000000";
  // About a third of servers carry no mods; the rest get 1 to 60, and only those get the ",mod"
  // tag.
  std::size_t mod_count = chance(0.35) ? 0 : 1 + rng() % 60;
  if (mod_count) tags += ",mod";
  tags += "," + std::to_string(rng() % 24) + ":" + (rng() % 2 ? "05" : "41");
  info.keywords = tags;

  // The player list stops at 100 entries even when the reported count is up to 127.
  for (unsigned i = 0; i < info.players && i < 100; ++i) {
    s.players.push_back({std::string(pick(kPlayerNames)) + std::to_string(i),
                         static_cast<std::int32_t>(rng() % 50),
                         static_cast<float>(rng() % 20000) + 0.5f});
  }

  PayloadContent p;
  p.version = 3;
  p.dlc_mask = static_cast<std::uint16_t>(rng() % 16);
  // The mask is below 16, so only bits 0 to 3 can be set, and one hash is pushed per set bit, e.g.
  // mask 5 gives two hashes.
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (p.dlc_mask & (1u << bit)) p.dlc_hashes.push_back(static_cast<std::uint32_t>(rng()));
  }
  for (std::size_t i = 0; i < mod_count; ++i) {
    ModEntry m;
    m.hash = static_cast<std::uint32_t>(rng());
    m.workshop_id = 1559212036ull + rng() % 2000000000ull;
    m.width = m.workshop_id > 0xFFFFFFFFull ? 8 : 4;
    m.name = pick(kModNames);
    if (chance(0.02)) m.width = 0x13;
    p.mods.push_back(m);
  }
  p.signatures = {"dayz", "cf"};
  if (chance(0.5)) p.description = "Fresh wipe every month. Join our Discord for events.";
  s.rules.payload = p;
  s.rules.text = {{"allowedBuild", "0"},      {"dedicated", "1"},
                  {"island", info.map},       {"language", "65545"},
                  {"platform", info.environment == 'w' ? "win" : "lin"},
                  {"requiredBuild", "0"},     {"requiredVersion", "126"},
                  {"timeLeft", "15"}};

  s.on_players.challenges = options.other_challenges;
  s.on_rules.challenges = options.other_challenges;
  s.on_info.challenges = options.info_challenges;
  if (options.max_delay_ms > 0) {
    // One delay of 0 to max_delay_ms inclusive is drawn per server and shared by all three request
    // types.
    auto delay = std::chrono::milliseconds(rng() % (options.max_delay_ms + 1u));
    s.on_info.delay = s.on_players.delay = s.on_rules.delay = delay;
  }
  // The faulty Behaviour starts from defaults and all() replaces each behaviour whole, so the
  // challenges and delays set above are lost on a faulty server.
  if (chance(options.faulty)) {
    Behaviour bad;
    switch (rng() % 6) {
      case 0: bad.silent = true; break;
      case 1: bad.fault = Fault::junk; break;
      case 2: bad.fault = Fault::split_missing; break;
      case 3: bad.challenges = -1; break;
      case 4: bad.fault = Fault::wrong_type; break;
      default: bad.delay = std::chrono::seconds(5); break;
    }
    s.all(bad);
  }
  return s;
}

}  // namespace corvale::fakes::a2s
