// SPDX-License-Identifier: MIT
#include "launcher/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace nimbo::launcher {
namespace {

namespace fs = std::filesystem;

// Checks how the launcher finds the player's data folder and how it fills it. PlayerDataFolder is
// a plain choice between two settings and is tested with a table of cases. PrepareDataFolder works
// on real files, so its fixture builds a shipped folder and a home under the temporary directory
// and removes both afterwards. It returns nothing on success and a message on refusal, and the
// refusal tests also check that the home was left as it was.
struct FolderCase {
  const char* name;
  const char* xdg_data_home;
  const char* home;
  std::optional<fs::path> folder;
};

// GoogleTest finds this function through the namespace of FolderCase and prints the name instead
// of the raw bytes of the struct, so it has to stay in that namespace.
void PrintTo(const FolderCase& folder_case, std::ostream* out) { *out << folder_case.name; }

class PlayerDataFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PlayerDataFolderTest, FollowsTheDesktopsRules) {
  EXPECT_EQ(PlayerDataFolder(GetParam().xdg_data_home, GetParam().home), GetParam().folder);
}

// An empty or relative data home counts as unset and the home is used instead. A relative home
// gives no folder at all, so "anna" ends in nullopt. The names become part of the test names and
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerDataFolderTest,
    ::testing::Values(FolderCase{"DataHomeWins", "/data", "/home/anna", fs::path("/data/pluck-the-nimbo")},
                      FolderCase{"UnsetDataHome", nullptr, "/home/anna", fs::path("/home/anna/.local/share/pluck-the-nimbo")},
                      FolderCase{"EmptyDataHome", "", "/home/anna", fs::path("/home/anna/.local/share/pluck-the-nimbo")},
                      FolderCase{"RelativeDataHome", "data", "/home/anna", fs::path("/home/anna/.local/share/pluck-the-nimbo")},
                      FolderCase{"NeitherSet", nullptr, nullptr, std::nullopt},
                      FolderCase{"RelativeHome", nullptr, "anna", std::nullopt}),
    [](const ::testing::TestParamInfo<FolderCase>& param_info) { return std::string(param_info.param.name); });

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The stream is a temporary and closes at the end of the statement, so the bytes are written out
// before the caller reads the file. An existing file is replaced.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A shipped folder with five lists told apart by their contents, and a home beside it.
class PrepareDataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at the same time out of each other's folders.
    // A folder left by an earlier process with the same number is removed below.
    root_ = fs::temp_directory_path() / ("nimbo-launcher-" + std::to_string(::getpid()));
    shipped_ = root_ / "share" / "pluck-the-nimbo";
    home_ = root_ / "home";
    // Only the path is set here. Neither this folder nor .local exists when a test starts, which
    // lets the tests see whether PrepareDataFolder made anything.
    folder_ = home_ / ".local" / "share" / "pluck-the-nimbo";
    fs::remove_all(root_);
    fs::create_directories(shipped_);
    for (int field = 0; field < 5; ++field) Write(shipped_ / List(field), "shipped " + std::to_string(field));
    fs::create_directories(home_);
  }
  void TearDown() override {
    // One test takes the write permission from the home. It has to come back before the removal,
    // because entries cannot be deleted from a folder without it.
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }
  static std::string List(int field) { return "highsc" + std::to_string(field) + ".dat"; }

  // Every path under the home with its contents, to show that nothing changed.
  std::map<std::string, std::string> HomeContents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      // Folders get an entry too, so a newly made empty folder also shows up as a difference.
      contents[entry.path().string()] = entry.is_regular_file() ? Read(entry.path()) : "(folder)";
    }
    return contents;
  }

  fs::path root_;
  fs::path shipped_;
  fs::path home_;
  fs::path folder_;
};

TEST_F(PrepareDataFolderTest, MakesTheFolderWithAllShippedLists) {
  EXPECT_EQ(PrepareDataFolder(folder_, shipped_), std::nullopt);
  for (int field = 0; field < 5; ++field) EXPECT_EQ(Read(folder_ / List(field)), "shipped " + std::to_string(field));
  // The count shows that nothing besides the five lists was put into the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 5);
}

TEST_F(PrepareDataFolderTest, AddsOnlyTheMissingListsAndKeepsThePlayersOwn) {
  fs::create_directories(folder_);
  Write(folder_ / List(1), "Anna's times");
  // An empty list still counts as the player's own and must not be replaced by "shipped 4".
  Write(folder_ / List(4), "");
  EXPECT_EQ(PrepareDataFolder(folder_, shipped_), std::nullopt);
  EXPECT_EQ(Read(folder_ / List(0)), "shipped 0");
  EXPECT_EQ(Read(folder_ / List(1)), "Anna's times");
  EXPECT_EQ(Read(folder_ / List(2)), "shipped 2");
  EXPECT_EQ(Read(folder_ / List(4)), "");
}

TEST_F(PrepareDataFolderTest, RefusesAFileInTheFoldersPlaceOrAboveIt) {
  // The file stands once at the folder itself and once at the share folder above it. The message
  // must name the file in the way, which in the second round is not the requested folder.
  for (const fs::path& file : {folder_, folder_.parent_path()}) {
    fs::remove_all(home_);
    fs::create_directories(file.parent_path());
    Write(file, "not a folder");
    // Taken after the blocking file is written, so that file is part of the state that must stay
    // the same.
    const auto before = HomeContents();
    const std::optional<std::string> problem = PrepareDataFolder(folder_, shipped_);
    ASSERT_TRUE(problem.has_value()) << file;
    EXPECT_NE(problem->find("\"" + file.string() + "\" is a file, not a folder"), std::string::npos) << *problem;
    EXPECT_EQ(HomeContents(), before);
  }
}

TEST_F(PrepareDataFolderTest, RefusesAFolderItMayNotWriteIn) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere; the install test covers this as another user";
  // Read and search permission remain, so the check for .local at the end can still look inside.
  // The home is the nearest folder that exists, and the message has to name it.
  fs::permissions(home_, fs::perms::owner_read | fs::perms::owner_exec);
  const std::optional<std::string> problem = PrepareDataFolder(folder_, shipped_);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("no permission to write in \"" + home_.string() + "\""), std::string::npos) << *problem;
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

TEST_F(PrepareDataFolderTest, RefusesAnIncompleteInstallationBeforeMakingAnything) {
  fs::remove(shipped_ / List(3));
  const std::optional<std::string> problem = PrepareDataFolder(folder_, shipped_);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find(List(3)), std::string::npos) << *problem;
  // With one list gone nothing may be created, so the shipped lists have to be checked before the
  // first folder is made.
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

}  // namespace
}  // namespace nimbo::launcher
