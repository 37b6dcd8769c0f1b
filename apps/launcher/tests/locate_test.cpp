/*
 * Checks how the launcher finds the game's files. scan_library_folders picks, from library-list
 * text, the path of the library whose apps block holds the 221100 entry. locate_installation takes
 * a list of candidate roots, reads steamapps/libraryfolders.vdf under the first one that exists,
 * and derives the game and workshop folders from the chosen library, or from the root itself.
 * steam_root_candidates builds that candidate list from an environment lookup. The Locate fixture
 * builds real folders under a per-test temporary root, and SteamHome chains the candidate list
 * into the lookup.
 */
#include "locate.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/steam_roots.hpp"

namespace fs = std::filesystem;
using corvale::LocateError;

namespace {

TEST(ScanLibraryFolders, Cases) {
  struct Case {
    const char* name;
    std::string vdf;
    std::optional<std::string> want;
  };
  // Only a lowercase "path" seen before an "apps" block at the same level counts, and 221100 must
  // appear inside that open block. That is why the second library wins in the first case.
  std::vector<Case> cases = {
      {"second library",
       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Steam\"\n\t\t\"apps\"\n\t\t{\n"
       "\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\Games\\\\Steam\"\n"
       "\t\t\"apps\"\n\t\t{\n\t\t\t\"221100\"\t\t\"123\"\n\t\t}\n\t}\n}\n",
       "D:\\Games\\Steam"},
      {"crlf and linux path",
       "\"libraryfolders\"\r\n{\r\n\"0\"\r\n{\r\n\"path\" \"/home/u/.local/share/Steam\"\r\n\"apps\"\r\n{\r\n"
       "\"221100\" \"1\"\r\n}\r\n}\r\n}\r\n",
       "/home/u/.local/share/Steam"},
      {"path inside apps is ignored",
       "\"0\"\n{\n\"path\" \"/a\"\n\"apps\"\n{\n\"path\" \"/b\"\n\"221100\" \"1\"\n}\n}\n", "/a"},
      {"221100 outside apps is ignored",
       "\"0\"\n{\n\"path\" \"/a\"\n\"221100\" \"1\"\n\"apps\"\n{\n}\n}\n", std::nullopt},
      {"apps before any path", "\"apps\"\n{\n\"221100\" \"1\"\n}\n\"path\" \"/a\"\n", std::nullopt},
      {"keys in another case", "\"Path\" \"/a\"\n\"Apps\"\n{\n\"221100\" \"1\"\n}\n", std::nullopt},
      {"apps block closed", "\"path\" \"/a\"\n\"apps\"\n{\n}\n\"221100\" \"1\"\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Empty or unmatched text yields nullopt rather than an error.
  for (auto& c : cases) EXPECT_EQ(corvale::scan_library_folders(c.vdf), c.want) << c.name;
}

class Locate : public testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep parallel runs and separate tests apart. remove_all clears
    // leftovers from an earlier crashed run.
    root_ = fs::temp_directory_path() /
            ("corvale-locate-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path mk(const fs::path& rel) {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }
  void write(const fs::path& rel, const std::string& content) {
    // Binary mode writes CR bytes and invalid bytes unchanged.
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  // A minimal list naming one library that holds the 221100 entry.
  static std::string vdf_listing(const fs::path& lib) {
    return "\"libraryfolders\"\n{\n\"0\"\n{\n\"path\" \"" + lib.string() +
           "\"\n\"apps\"\n{\n\"221100\" \"1\"\n}\n}\n}\n";
  }
  fs::path root_;
};

TEST_F(Locate, LibraryOnAnotherRoot) {
  auto steam = mk("home/.local/share/Steam");
  mk("home/.local/share/Steam/steamapps");
  auto lib = mk("games/SteamLibrary");
  mk("games/SteamLibrary/steamapps");
  write("home/.local/share/Steam/steamapps/libraryfolders.vdf", vdf_listing(lib));
  // The first candidate does not exist, so the second is used. The listed library is taken because
  // its steamapps folder exists, even with no game folder in it.
  auto r = corvale::locate_installation({root_ / "home/.steam/root", steam});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->steam_root, steam);
  EXPECT_EQ(r->library_root, lib);
  EXPECT_EQ(r->dayz_dir, lib / "steamapps/common/DayZ");
  EXPECT_EQ(r->workshop_dir, lib / "steamapps/workshop/content/221100");
}

TEST_F(Locate, FallsBackToTheRoot) {
  auto steam = mk("steam");
  mk("steam/steamapps/common/DayZ");
  // listed library has no steamapps folder
  write("steam/steamapps/libraryfolders.vdf", vdf_listing(root_ / "gone"));
  auto r = corvale::locate_installation({steam});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->library_root, steam);
}

TEST_F(Locate, Failures) {
  EXPECT_EQ(corvale::locate_installation({root_ / "none"}).error().message(),
            "could not find a Steam installation");

  auto steam = mk("steam");
  mk("steam/steamapps");
  // A root with steamapps but no list file is an error, not a reason to try the next candidate.
  // The message carries the file path and the system's text.
  auto missing = corvale::locate_installation({steam});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "could not read " + (steam / "steamapps/libraryfolders.vdf").string() +
                ": No such file or directory");

  // An apps block with no path before it lists nothing, and with no game folder in the root the
  // result is the not-found error.
  write("steam/steamapps/libraryfolders.vdf", "\"apps\"\n{\n\"221100\" \"1\"\n}\n");
  EXPECT_EQ(corvale::locate_installation({steam}).error().message(),
            "Steam is installed but DayZ (app 221100) is not in any library");

  write("steam/steamapps/libraryfolders.vdf", "\"path\" \"\xff\"\n");  // broken file
  // Invalid UTF-8 is classed as Unreadable.
  EXPECT_EQ(corvale::locate_installation({steam}).error().kind, LocateError::Kind::Unreadable);
}

TEST(SteamRoots, NativeFlatpakSnapInOrder) {
  auto c = corvale::platform::steam_root_candidates([](std::string_view n) -> std::optional<std::string> {
    if (n == "HOME") return "/h";
    return std::nullopt;
  });
  // Only positions 0, 2, 3 and 5 are pinned, giving native, flatpak, then snap.
  ASSERT_GE(c.size(), 6u);
  EXPECT_EQ(c[0], "/h/.steam/root");
  EXPECT_EQ(c[2], "/h/.local/share/Steam");
  EXPECT_EQ(c[3], "/h/.var/app/com.valvesoftware.Steam/.local/share/Steam");
  EXPECT_EQ(c[5], "/h/snap/steam/common/.local/share/Steam");
  // Without HOME there is no base to build on, so no candidates are returned.
  EXPECT_TRUE(corvale::platform::steam_root_candidates([](std::string_view) { return std::nullopt; }).empty());
}

// A temporary home with Steam laid out the way each kind of install does it.
class SteamHome : public Locate {
 protected:
  using Result = zora_veve::Result<corvale::SteamPaths, LocateError>;
  // Supplies only HOME, pointing inside the temporary root, so the lookup never reaches the real
  // home.
  Result locate() {
    fs::path home = root_ / "home";
    return corvale::locate_installation(
        corvale::platform::steam_root_candidates([home](std::string_view n) -> std::optional<std::string> {
          if (n == "HOME") return home.string();
          return std::nullopt;
        }));
  }
};

TEST_F(SteamHome, NativeInstallWithTheGameOnAnotherDisk) {
  auto steam = mk("home/.local/share/Steam");
  mk("home/.local/share/Steam/steamapps");
  mk("home/.steam");
  // The link makes the first candidate exist and resolve to the folder that holds the list.
  fs::create_directory_symlink(steam, root_ / "home/.steam/root");
  auto lib = mk("mnt/games/SteamLibrary");
  mk("mnt/games/SteamLibrary/steamapps/common/DayZ");
  // Two libraries are listed; only the second holds 221100, so its path is chosen.
  write("home/.local/share/Steam/steamapps/libraryfolders.vdf",
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
            "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n"
            "\t\t\"path\"\t\t\"" + lib.string() +
            "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"221100\"\t\t\"9\"\n\t\t}\n\t}\n}\n");
  auto r = locate();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->steam_root, root_ / "home/.steam/root");  // the first root, through its link
  EXPECT_EQ(r->library_root, lib);
  EXPECT_EQ(r->dayz_dir, lib / "steamapps/common/DayZ");
}

TEST_F(SteamHome, FlatpakAndSnapInstalls) {
  for (const char* base : {"home/.var/app/com.valvesoftware.Steam/.local/share/Steam",
                           "home/snap/steam/common/.local/share/Steam"}) {
    // Cleared each round so the layout from the previous round cannot be found first.
    fs::remove_all(root_ / "home");
    auto steam = mk(base);
    mk(fs::path(base) / "steamapps/common/DayZ");
    write(fs::path(base) / "steamapps/libraryfolders.vdf", vdf_listing(steam));
    auto r = locate();
    ASSERT_TRUE(r.ok()) << base << ": " << r.error().message();
    EXPECT_EQ(r->steam_root, steam) << base;
    EXPECT_EQ(r->library_root, steam) << base;
  }
}

TEST_F(SteamHome, BrokenLibraryList) {
  auto steam = mk("home/.steam/steam");
  mk("home/.steam/steam/steamapps/common/DayZ");  // even with DayZ in the root
  fs::path vdf = steam / "steamapps/libraryfolders.vdf";
  // The invalid UTF-8 in the path fails the whole read, before the game folder in the root is
  // considered.
  write("home/.steam/steam/steamapps/libraryfolders.vdf", "\"path\" \"/a\xc3\x28\"\n");
  EXPECT_EQ(locate().error().message(),
            "could not read " + vdf.string() + ": stream did not contain valid UTF-8");
  fs::remove(vdf);
  // A directory in place of the file gives the system's directory error text.
  fs::create_directory(vdf);
  EXPECT_EQ(locate().error().message(), "could not read " + vdf.string() + ": Is a directory");
  fs::remove(vdf);
  write("home/.steam/steam/steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\"0\"\n{\n\"pa");
  auto truncated = locate();  // cut short: nothing listed, the root holds the game
  ASSERT_TRUE(truncated.ok()) << truncated.error().message();
  EXPECT_EQ(truncated->library_root, steam);
}

}  // namespace
