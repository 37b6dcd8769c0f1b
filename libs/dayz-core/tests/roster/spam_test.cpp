// The listing farm filter: which hosts are judged farms, and what gets marked.
#include "dayz-core/roster/spam.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace zora_veve::roster;
using roster_test::server;

namespace {

// Describes one host's entries. The fields marked "the first" apply to entries 0 up to that count,
// in list order.
struct Entries {
  std::string ip;  // "10.0.0.1" or "[2001:db8::1]"
  int count = 1;
  std::uint16_t players = 0;
  std::vector<std::string> maps = {"chernarusplus"};  // spread in turn
  std::string name = "";                             // empty: unique per entry
  int queued = 0;                                    // the first `queued` entries: queue 3
  int big = 0;                                       // the first `big` entries: 128 slots
  std::optional<std::uint16_t> queue = 3;
  std::uint16_t big_slots = 128;
  std::vector<std::string> names = {};               // names of the first entries, in turn
};

// Each entry gets port 20000+i on the host and the next map in turn. Its name comes from names if
// one is given for i, else from ip#i when name is empty, else from the shared name.
void add(ServerList& list, const Entries& e) {
  for (int i = 0; i < e.count; ++i) {
    std::string name = i < static_cast<int>(e.names.size()) ? e.names[i]
                       : e.name.empty() ? e.ip + "#" + std::to_string(i)
                                        : e.name;
    ServerSummary s = server(e.ip + ":" + std::to_string(20000 + i), e.players, name,
                             e.maps[i % e.maps.size()]);
    // Only the first `queued` entries carry a queue size, and it may be 0. Only the first `big`
    // entries get big_slots.
    if (i < e.queued) s.keywords.queue_size = e.queue;
    if (i < e.big) s.max_players = e.big_slots;
    list.push_back(s);
  }
}

ServerList build(const std::vector<Entries>& hosts) {
  ServerList list;
  for (auto& h : hosts) add(list, h);
  return list;
}

// Indexes of the hosts (in `hosts` order) whose entries came out marked.
std::vector<std::size_t> flagged(const std::vector<Entries>& hosts) {
  // Hosts' entries are appended in order, so `at` walks the list in step with the hosts. This is
  // why the partial-marking check can name a host.
  ServerList list = build(hosts);
  flag_listing_farms(list);
  std::vector<std::size_t> out;
  std::size_t at = 0;
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    bool any = false, all = true;
    for (int i = 0; i < hosts[h].count; ++i, ++at) {
      any |= list[at].suspected_fake;
      all &= list[at].suspected_fake;
    }
    // The filter judges whole hosts, so a host with only some entries marked is itself a failure.
    EXPECT_EQ(any, all) << "host " << h << " partly marked";
    if (any) out.push_back(h);
  }
  return out;
}

const std::vector<std::string> kThreeMaps = {"chernarusplus", "enoch", "deerisle"};
const std::vector<std::string> kFiveNames = {"n1", "n2", "n3", "n4", "n5"};

// Each host gets one entry per name, with 4 players each. Hosts with players are never judged
// farms, so these serve only to carry the names being cloned.
Entries populated(std::string ip, std::vector<std::string> names) {
  return {.ip = std::move(ip), .count = static_cast<int>(names.size()), .players = 4, .names = std::move(names)};
}

TEST(ListingFarms, Rules) {
  struct Case {
    std::string name;
    std::vector<Entries> hosts;
    std::vector<std::size_t> flagged;
  };
  // Names n1 to n5 spread over three hosts, for the cloned-name cases.
  std::vector<Entries> three_others = {populated("10.0.1.1", {"n1", "n2"}),
                                       populated("10.0.1.2", {"n3", "n4"}),
                                       populated("10.0.1.3", {"n5"})};
  auto with = [](std::vector<Entries> a, Entries b) {
    a.push_back(std::move(b));
    return a;
  };
  // The boundaries show in pairs. 63 entries on three maps pass, while 64 split 22/21/21 by i%3
  // are flagged. A 30/20/14 split passes. 32 of 64 queued is flagged and 31 is not. A queue of 0
  // does not count. 16 of 64 with 128 slots is flagged and 15 is not, and 127 slots are not big.
  // Clones must match five names on at least three other hosts exactly, including case and spaces.
  std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"a host with players is never a farm",
       {{.ip = "10.0.0.1", .count = 100, .maps = kThreeMaps, .queued = 100},
        {.ip = "10.0.0.1", .count = 1, .players = 1}},
       {}},
      {"five cloned names on three other hosts", with(three_others, {.ip = "10.0.0.9", .count = 5, .names = kFiveNames}), {3}},
      {"five cloned names on two other hosts",
       {populated("10.0.1.1", {"n1", "n2", "n3"}), populated("10.0.1.2", {"n4", "n5"}),
        {.ip = "10.0.0.9", .count = 5, .names = kFiveNames}},
       {}},
      {"four cloned names", with(three_others, {.ip = "10.0.0.9", .count = 4, .names = kFiveNames}), {}},
      {"names differ in case",
       with(three_others, {.ip = "10.0.0.9", .count = 5, .names = {"N1", "n2", "n3", "n4", "n5 "}}), {}},
      {"63 on three even maps", {{.ip = "10.0.0.1", .count = 63, .maps = kThreeMaps}}, {}},
      {"64 spread 22 21 21", {{.ip = "10.0.0.1", .count = 64, .maps = kThreeMaps}}, {0}},
      {"64 spread 30 20 14",
       {{.ip = "10.0.0.1", .count = 64,
         .maps = [] {
           // Because add picks maps[i % 64], these 64 map names give exactly 30 "a", 20 "b" and 14
           // "c".
           std::vector<std::string> m;
           for (int i = 0; i < 30; ++i) m.push_back("a");
           for (int i = 0; i < 20; ++i) m.push_back("b");
           for (int i = 0; i < 14; ++i) m.push_back("c");
           return m;
         }()}},
       {}},
      {"64 on two maps, half queued", {{.ip = "10.0.0.1", .count = 64, .maps = {"a", "b"}, .queued = 32}}, {0}},
      {"64 on two maps, none queued", {{.ip = "10.0.0.1", .count = 64, .maps = {"a", "b"}}}, {}},
      {"32 of 64 queued", {{.ip = "10.0.0.1", .count = 64, .queued = 32}}, {0}},
      {"31 of 64 queued", {{.ip = "10.0.0.1", .count = 64, .queued = 31}}, {}},
      {"queue present but 0", {{.ip = "10.0.0.1", .count = 64, .queued = 64, .queue = 0}}, {}},
      {"16 of 64 with 128 slots", {{.ip = "10.0.0.1", .count = 64, .big = 16}}, {0}},
      {"15 of 64 with 128 slots", {{.ip = "10.0.0.1", .count = 64, .big = 15}}, {}},
      {"127 slots are not big", {{.ip = "10.0.0.1", .count = 64, .big = 64, .big_slots = 127}}, {}},
      {"IPv4 and IPv6 of one machine are two hosts",
       {{.ip = "10.0.0.1", .count = 32, .maps = kThreeMaps}, {.ip = "[2001:db8::1]", .count = 32, .maps = kThreeMaps}},
       {}},
      {"IPv6 farm", {{.ip = "[2001:db8::1]", .count = 64, .big = 64}}, {0}},
  };
  // Each case also passes through flagged's check that no host is only partly marked.
  for (auto& c : cases) EXPECT_EQ(flagged(c.hosts), c.flagged) << c.name;
}

// Entries 0 to 69 are the queued host, 70 to 72 the host with players, and 73 to 152 the host with
// 128 slots.
TEST(ListingFarms, MarksEveryEntryOfTheHostAndNothingElse) {
  ServerList list = build({{.ip = "10.0.0.1", .count = 70, .queued = 70},
                           {.ip = "10.0.0.2", .count = 3, .players = 5},
                           {.ip = "10.0.0.3", .count = 80, .big = 80}});
  // This entry belongs to the host with players, so it stays marked only because the filter never
  // clears a mark.
  list[71].suspected_fake = true;  // already marked: stays marked
  ServerList before = list;
  roster_test::LogCapture logs;
  flag_listing_farms(list);
  ASSERT_EQ(list.size(), before.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].query_addr, before[i].query_addr);
    // Entry 70 belongs to the host with players, so any other address is one of the two farms.
    bool farm_host = list[i].query_addr.ip != before[70].query_addr.ip;
    EXPECT_EQ(list[i].suspected_fake, farm_host || i == 71) << i;
    // Copying the old mark back must give the old entry exactly. This shows that only
    // suspected_fake changed and the order is unchanged.
    ServerSummary unmarked = list[i];
    unmarked.suspected_fake = before[i].suspected_fake;
    EXPECT_EQ(unmarked, before[i]);
  }
  auto events = logs.matching("flagged listing farms");
  ASSERT_EQ(events.size(), 1u);
  // One event sums the run: 2 hosts and 70 + 80 = 150 servers.
  EXPECT_NE(events[0].find("INFO zora_veve::roster::spam: flagged listing farms hosts=2 servers=150"),
            std::string::npos)
      << events[0];
}

// Ten entries reach no rule's threshold, so the list stays unchanged and nothing is logged.
TEST(ListingFarms, NoFarmNoEvent) {
  ServerList list = build({{.ip = "10.0.0.1", .count = 10}});
  ServerList before = list;
  roster_test::LogCapture logs;
  flag_listing_farms(list);
  EXPECT_EQ(list, before);
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
