// The mod links in a temporary game folder: real symbolic links, with a seam in front of the
// system's link calls that counts them and injects failures (the tests run as root, so
// permissions cannot produce them).
#include "mods/links.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "mods/manage.hpp"
#include "temp_tree.hpp"

namespace corvale::mods {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::TempTree;

// Forwards every call to platform::system_links() but counts make_link calls, runs an optional
// hook before each one, and fails make_link, or remove_link for chosen file names, with
// permission_denied.
class FaultyLinks final : public platform::DirLinks {
 public:
  std::error_code create_directories(const fs::path& dir) override {
    return real().create_directories(dir);
  }
  std::error_code make_link(const fs::path& link, const fs::path& target) override {
    // The count goes up before the hook and before the failure check, so an injected failure still
    // counts as one attempt.
    ++made;
    // Runs before the link exists; OneAtATimePerGameFolder uses it to park a join inside its job,
    // holding whatever the job holds.
    if (on_make) on_make();
    if (fail_make) return std::make_error_code(std::errc::permission_denied);
    return real().make_link(link, target);
  }
  bool is_link(const fs::path& entry, std::error_code& ec) override { return real().is_link(entry, ec); }
  std::optional<fs::path> link_target(const fs::path& entry) override { return real().link_target(entry); }
  std::error_code remove_link(const fs::path& entry) override {
    {
      // The record is taken under mu because a test reads removed from another thread while a job
      // runs; it comes before the refusal check, so refused removals are recorded too.
      std::lock_guard lock(mu);
      removed.push_back(entry.filename().string());
    }
    // Matched by file name only, so "@Stuck" is refused whether it sits in the links folder or
    // directly in the game folder.
    if (refuse_remove.count(entry.filename().string())) {
      return std::make_error_code(std::errc::permission_denied);
    }
    return real().remove_link(entry);
  }

  static platform::DirLinks& real() { return platform::system_links(); }

  // Atomic because make_link can run on an async worker thread.
  std::atomic<int> made{0};
  bool fail_make = false;
  std::function<void()> on_make;
  // File names whose removal is refused; an empty set refuses nothing.
  std::set<std::string> refuse_remove;
  std::mutex mu;
  // Guarded by mu; holds the file name of every remove_link call in call order.
  std::vector<std::string> removed;
};

// A game folder and a Workshop content folder ".../workshop/content/221100".
struct Install {
  TempTree t;
  fs::path dayz = t.dir("steamapps/common/DayZ");
  fs::path ws = t.dir("steamapps/workshop/content/221100");
  fs::path item(std::string id) { return t.dir("steamapps/workshop/content/221100/" + id); }
  // The tests create entries under "steamapps/common/DayZ/!corvale" and read them back through
  // links(), so kLinksFolder names that folder.
  fs::path links() const { return dayz / kLinksFolder; }
  fs::path target_of(const std::string& name) { return fs::read_symlink(links() / name); }
};

// Keeps the listing order, so comparisons check order as well as membership.
std::vector<std::string> names(const std::vector<ModLink>& links) {
  std::vector<std::string> out;
  for (auto& l : links) out.push_back(l.name);
  return out;
}

TEST(LinkMods, CreatesThenKeepsLinks) {
  Install in;
  FaultyLinks fs_;
  std::vector<ReadyMod> ready{{"CF", in.item("1"), 1}, {"Expansion", in.item("2"), 2}};
  // The job returns the mod names without the "@" that it puts in front of each link name.
  auto first = link_mods_job(in.dayz, ready, fs_);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, (std::vector<std::string>{"CF", "Expansion"}));
  EXPECT_EQ(fs_.made.load(), 2);
  EXPECT_TRUE(fs::is_symlink(in.links() / "@CF"));
  EXPECT_EQ(fs::canonical(in.links() / "@CF"), fs::canonical(in.item("1")));

  // A second join to the same server changes nothing on disk.
  auto second = link_mods_job(in.dayz, ready, fs_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Still 2: the second run found both links already right and made none, and the next line shows
  // it removed none either.
  EXPECT_EQ(fs_.made.load(), 2);
  EXPECT_TRUE(fs_.removed.empty());

  // An empty list still creates the folder.
  Install other;
  // The overload without a DirLinks argument.
  auto none = link_mods_job(other.dayz, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // With nothing to link, the links folder is still created.
  EXPECT_TRUE(fs::is_directory(other.links()));
}

TEST(LinkMods, ReplacesWrongAndBrokenLinks) {
  Install in;
  in.t.link("steamapps/common/DayZ/!corvale/@CF", in.item("999"));
  in.t.link("steamapps/common/DayZ/!corvale/@Gone", in.t / "nothing-here");
  in.t.file("elsewhere.txt", "x");
  in.t.link("steamapps/common/DayZ/!corvale/@File", in.t / "elsewhere.txt");
  // A link to the wrong item, a dangling link and a link to a file are each replaced by a link to
  // the requested item.
  auto r = link_mods_job(in.dayz, {{"CF", in.item("1"), 1}, {"Gone", in.item("2"), 2},
                                   {"File", in.item("3"), 3}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(fs::canonical(in.links() / "@CF"), fs::canonical(in.item("1")));
  EXPECT_EQ(fs::canonical(in.links() / "@Gone"), fs::canonical(in.item("2")));
  EXPECT_EQ(fs::canonical(in.links() / "@File"), fs::canonical(in.item("3")));
  // What the old links led to is untouched.
  EXPECT_TRUE(fs::is_directory(in.item("999")));
  EXPECT_TRUE(fs::exists(in.t / "elsewhere.txt"));

  // A relative link that resolves to the item folder is already right.
  FaultyLinks fs_;
  fs::remove(in.links() / "@CF");
  // Three levels up from the links folder is steamapps, so this relative link resolves to item 1
  // and make_link is never called.
  fs::create_directory_symlink("../../../workshop/content/221100/1", in.links() / "@CF");
  ASSERT_TRUE(link_mods_job(in.dayz, {{"CF", in.item("1"), 1}}, fs_));
  EXPECT_EQ(fs_.made.load(), 0);
}

TEST(LinkMods, Failures) {
  Install in;
  in.t.file("steamapps/common/DayZ/!corvale/@CF/keep.txt", "mine");
  in.t.file("steamapps/common/DayZ/!corvale/@AFile", "mine");
  auto gone = in.ws / "404";

  struct Case {
    const char* what;
    std::vector<ReadyMod> ready;
    std::string want;
  } cases[] = {
      {"a real folder", {{"CF", in.item("1"), 1}},
       (in.links() / "@CF").string() + " already exists and is a real directory, not a link"},
      {"a real file", {{"AFile", in.item("1"), 1}},
       (in.links() / "@AFile").string() + " already exists and is a real directory, not a link"},
      {"item folder deleted after the scan", {{"Gone", gone, 404}},
       "link target " + gone.string() + " does not exist"},
      {"links before the failure stay", {{"Fine", in.item("5"), 5}, {"CF", in.item("1"), 1}},
       (in.links() / "@CF").string() + " already exists and is a real directory, not a link"},
      {"a name that is not one component", {{"../escape", in.item("6"), 6}}, "Invalid argument"},
  };
  // The cases share one Install and run in order, so the "@Fine" link made by the fourth case is
  // still there after the loop.
  for (auto& c : cases) {
    auto r = link_mods_job(in.dayz, c.ready);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.want) << c.what;
  }
  std::ifstream kept(in.links() / "@CF/keep.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
  // Both the real file and the real folder yield the "real directory" message, and neither is
  // replaced or removed.
  EXPECT_TRUE(fs::is_regular_file(in.links() / "@AFile"));
  EXPECT_TRUE(fs::is_symlink(in.links() / "@Fine"));
  // The rejected name "../escape" would have resolved to dayz/escape; nothing was created there.
  EXPECT_FALSE(fs::exists(in.dayz / "escape"));

  FaultyLinks refusing;
  refusing.fail_make = true;
  auto denied = link_mods_job(in.dayz, {{"New", in.item("7"), 7}}, refusing);
  ASSERT_FALSE(denied);
  // The injected errc reaches the caller as its standard message.
  EXPECT_EQ(denied.error().message(), "Permission denied");

  // The links folder in place of a file.
  Install blocked;
  // A file where the links folder should be makes creating the folder fail, reported as Kind::Io.
  blocked.t.file("steamapps/common/DayZ/!corvale", "x");
  auto io = link_mods_job(blocked.dayz, {});
  ASSERT_FALSE(io);
  EXPECT_EQ(io.error().kind, LinkError::Kind::Io);
}

TEST(LinkMods, ClearsLegacyLinks) {
  Install in;
  LogCapture log;
  auto mine = in.t.dir("my-mods/MyMod");
  in.t.link("steamapps/common/DayZ/@CF", in.item("1"));
  in.t.link("steamapps/common/DayZ/@MyMod", mine);
  in.t.link("steamapps/common/DayZ/@Dangling", in.t / "gone");
  in.t.dir("steamapps/common/DayZ/@RealFolder");

  // Only legacy game-folder links into the Workshop folder or that dangle are listed; "@MyMod"
  // points elsewhere and "@RealFolder" is not a link.
  EXPECT_EQ(names(list_mod_links(in.dayz)), (std::vector<std::string>{"@CF", "@Dangling"}));
  ASSERT_TRUE(link_mods_job(in.dayz, {{"CF", in.item("1"), 1}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(in.dayz / "@CF")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(in.dayz / "@Dangling")));
  // Links that were not listed are left in place.
  EXPECT_TRUE(fs::is_symlink(in.dayz / "@MyMod"));
  EXPECT_TRUE(fs::is_directory(in.dayz / "@RealFolder"));
  EXPECT_TRUE(fs::is_directory(in.item("1")));
  int info = 0;
  for (auto& line : log.lines()) {
    if (line.find("moved mod links out of the DayZ folder") != std::string::npos) {
      ++info;
      // removed=2 counts "@CF" and "@Dangling", the two listed legacy links.
      EXPECT_NE(line.find("removed=2"), std::string::npos) << line;
      EXPECT_NE(line.find("corvale::mods::links"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(info, 1);

  // A legacy link that cannot be removed is a warning, not a failure.
  in.t.link("steamapps/common/DayZ/@Stuck", in.item("2"));
  FaultyLinks refusing;
  refusing.refuse_remove = {"@Stuck"};
  // A refused removal of a legacy link is only logged, and the job still succeeds.
  ASSERT_TRUE(link_mods_job(in.dayz, {}, refusing));
  bool warned = false;
  for (auto& line : log.lines()) {
    warned |= line.find("could not remove an old mod link: Permission denied") != std::string::npos &&
              line.find("@Stuck") != std::string::npos;
  }
  EXPECT_TRUE(warned);
}

TEST(ModLinks, ListingAndIndex) {
  Install in;
  in.t.link("steamapps/common/DayZ/!corvale/@b", in.item("7"));
  in.t.link("steamapps/common/DayZ/!corvale/@Z", in.item("7"));
  in.t.link("steamapps/common/DayZ/!corvale/@other", in.t.dir("not-workshop/123"));
  in.t.link("steamapps/common/DayZ/!corvale/plain", in.item("8"));
  in.t.dir("steamapps/common/DayZ/!corvale/@real");
  in.t.link("steamapps/common/DayZ/@Legacy7", in.item("7"));

  auto listed = list_mod_links(in.dayz);
  // Entries from the links folder come first in byte order ("@Z" before "@b"), then legacy links
  // from the game folder; "plain" lacks the "@" and "@real" is not a link.
  EXPECT_EQ(names(listed), (std::vector<std::string>{"@Z", "@b", "@other", "@Legacy7"}));
  auto index = index_links_by_id(in.dayz);
  ASSERT_EQ(index.size(), 2u);
  // Three links share id 7 and the last one listed wins; once "@Legacy7" is gone, "@b", listed
  // after "@Z", wins.
  EXPECT_EQ(index.at(7).name, "@Legacy7");
  // "@other" is indexed under 123, the name of its target folder, even though that folder is
  // outside the Workshop folder.
  EXPECT_EQ(index.at(123).name, "@other");
  EXPECT_TRUE(is_workshop_link(listed[0]));
  EXPECT_FALSE(is_workshop_link(listed[2]));

  fs::remove(in.dayz / "@Legacy7");
  EXPECT_EQ(index_links_by_id(in.dayz).at(7).name, "@b");
}

TEST(ModLinks, RemoveLink) {
  Install in;
  auto folder = in.t.dir("plain");
  auto r = remove_link(folder);
  ASSERT_FALSE(r);
  // A real folder is refused as not a link and left intact.
  EXPECT_EQ(r.error(), LinkError::not_a_link(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  // A path that does not exist counts as removed.
  EXPECT_TRUE(remove_link(in.t / "nothing"));
  auto link = in.t.link("a-link", folder);
  EXPECT_TRUE(remove_link(link));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(PruneLinks, RemovesOnlyDanglingLinks) {
  Install in;
  LogCapture log;
  // A fresh install has nothing to prune.
  EXPECT_TRUE(prune_links_job(in.dayz).empty());
  auto doomed = in.item("5");
  in.t.link("steamapps/common/DayZ/!corvale/@Alive", in.item("4"));
  in.t.link("steamapps/common/DayZ/!corvale/@B", doomed);
  in.t.link("steamapps/common/DayZ/!corvale/@A", in.t / "never");
  in.t.link("steamapps/common/DayZ/!corvale/@Stuck", in.t / "never");
  in.t.link("steamapps/common/DayZ/@Old", in.t / "never");
  fs::remove(doomed);

  FaultyLinks refusing;
  refusing.refuse_remove = {"@Stuck"};
  // Both links that dangle in the links folder ("@A", whose target never existed, and "@B", whose
  // item was deleted) and the dangling legacy link "@Old" are removed and reported in sorted
  // order; the refused "@Stuck" is left out and its warning is logged under the manage target.
  EXPECT_EQ(prune_links_job(in.dayz, refusing), (std::vector<std::string>{"@A", "@B", "@Old"}));
  EXPECT_TRUE(fs::is_symlink(in.links() / "@Alive"));
  EXPECT_TRUE(fs::is_symlink(in.links() / "@Stuck"));
  int warnings = 0;
  for (auto& line : log.lines()) {
    if (line.find("could not remove a dangling link: Permission denied") != std::string::npos) {
      ++warnings;
      EXPECT_NE(line.find("@Stuck"), std::string::npos);
      EXPECT_NE(line.find("corvale::mods::manage"), std::string::npos);
    }
  }
  EXPECT_EQ(warnings, 1);
  // Without the refusal, "@Stuck" goes on the next prune.
  EXPECT_EQ(prune_links_job(in.dayz), (std::vector<std::string>{"@Stuck"}));
}

TEST(LinkJobs, OneAtATimePerGameFolder) {
  Install in;
  // The join below links only CF and leaves this dangling link alone, so the prune still finds it.
  in.t.link("steamapps/common/DayZ/!corvale/@Dangling", in.t / "never");
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  FaultyLinks slow;
  // The hook tells the test the join is inside make_link, then blocks until release is set.
  slow.on_make = [&] {
    entered.set_value();
    released.wait();
  };
  auto join = std::async(std::launch::async, [&] {
    return link_mods_job(in.dayz, {{"CF", in.item("1"), 1}}, slow);
  });
  entered.get_future().wait();

  // A prune of the same folder (spelt differently) waits for the join; another folder does not.
  FaultyLinks watcher;
  // "dayz/." names the same folder, so the prune must wait for the join.
  auto prune = std::async(std::launch::async, [&] { return prune_links_job(in.dayz / "." , watcher); });
  Install other;
  // A different game folder is not blocked by the join in progress.
  EXPECT_TRUE(link_mods_job(other.dayz, {{"CF", other.item("1"), 1}}));
  EXPECT_EQ(prune.wait_for(300ms), std::future_status::timeout);
  {
    std::lock_guard lock(watcher.mu);
    // The waiting prune has not touched anything yet.
    EXPECT_TRUE(watcher.removed.empty());
  }
  release.set_value();
  ASSERT_TRUE(join.get());
  // Once the join finishes, the prune runs and removes the dangling link.
  EXPECT_EQ(prune.get(), (std::vector<std::string>{"@Dangling"}));
}

}  // namespace
}  // namespace corvale::mods
