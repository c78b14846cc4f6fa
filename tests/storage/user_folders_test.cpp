/*
 * Tests how storage picks the user's Music and Documents folders and where the program keeps its
 * own files, with HOME pointed at a scratch folder per test. The fixture saves HOME and
 * XDG_CONFIG_HOME, sets HOME to the scratch folder, unsets XDG_CONFIG_HOME, and puts both back in
 * TearDown. Tests write user-dirs.dirs files, call storage::userFolder, keepsOwnFiles and
 * ownFilesFolder with GBK paths, and compare the results with the expected paths converted from
 * UTF-8.
 */
#include "storage/user_folders.h"
#include "text/codepages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using storage::UserFolderKind;

// A scratch home folder, with HOME and XDG_CONFIG_HOME pointed at it for the test's length.
class UserFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and different tests apart; remove_all
        // clears anything left by an earlier run with the same name.
        home_ = fs::temp_directory_path() / ("vk-home-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
        // Saved before the setenv below, so an unset variable is restored as unset rather than as
        // an empty value.
        saved_ = {get("HOME"), get("XDG_CONFIG_HOME")};
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        restore("HOME", saved_[0]);
        restore("XDG_CONFIG_HOME", saved_[1]);
        // Gives the owner full rights on home_ again so that remove_all can enter and delete it.
        fs::permissions(home_, fs::perms::owner_all);
        fs::remove_all(home_);
    }
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // The folder is made first because an ofstream does not create missing folders.
    void writeUserDirs(const fs::path& config, const std::string& content) {
        fs::create_directories(config);
        std::ofstream(config / "user-dirs.dirs") << content;
    }
    Text gbk(const fs::path& path) const { return gbkFromUtf8(path.string()); }

    fs::path home_;
    std::array<std::optional<std::string>, 2> saved_;
};

TEST_F(UserFoldersTest, ReadsTheDesktopsUserDirsLikeXdgUserDir) {
    struct Case {
        const char* file; // content of ~/.config/user-dirs.dirs; nullptr for none
        std::string music;
        std::string documents;
    };
    const std::string h = home_.string();
    const Case cases[] = {
        {nullptr, h + "/Music", h + "/Documents"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/音乐\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档/\"\n", h + "/音乐",
         h + "/文档"},
        {"XDG_MUSIC_DIR=\"/srv/tunes\"\n", "/srv/tunes", h + "/Documents"},
        {"XDG_MUSIC_DIR=\"$HOME/음악 🎵\"\n", h + "/음악 🎵", h + "/Documents"}, // every character kept
        {"XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"\n", h + "/B", h + "/Documents"}, // last wins
        {"XDG_MUSIC_DIR=\"relative\"\nXDG_DOCUMENTS_DIR=\n", h + "/Music", h + "/Documents"},   // not paths
        {"XDG_MUSIC_DIR=\"$HOME\"\n", h, h + "/Documents"}, // a folder turned off is the home folder
    };
    for (const Case& c : cases) {
        // Each case starts with no .config, so a file from the previous case cannot leak in, and
        // the nullptr case sees the defaults.
        fs::remove_all(home_ / ".config");
        if (c.file != nullptr)
            writeUserDirs(home_ / ".config", c.file);
        SCOPED_TRACE(c.file != nullptr ? c.file : "(no file)");
        // The expected paths are converted to GB18030 because some cases hold Korean and emoji
        // names.
        EXPECT_EQ(storage::userFolder(UserFolderKind::Music), gb18030FromUtf8(c.music));
        EXPECT_EQ(storage::userFolder(UserFolderKind::Documents), gb18030FromUtf8(c.documents));
    }

    // XDG_CONFIG_HOME moves the file.
    writeUserDirs(home_ / "cfg", "XDG_MUSIC_DIR=\"$HOME/Elsewhere\"\n");
    ::setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    // The last case's file under home_/.config still names $HOME, so getting Elsewhere shows that
    // XDG_CONFIG_HOME's file was read instead.
    EXPECT_EQ(storage::userFolder(UserFolderKind::Music), gbk(home_ / "Elsewhere"));
}

TEST_F(UserFoldersTest, APortableProgramFolderKeepsItsFiles) {
    const fs::path program = home_ / "Velmora 便携";
    fs::create_directories(program);
    EXPECT_TRUE(storage::keepsOwnFiles(gbk(program)));
    // A writable plain folder keeps its files: the sub name is appended, and an empty sub name
    // gives the folder itself.
    EXPECT_EQ(storage::ownFilesFolder(gbk(program), "Music", UserFolderKind::Music, "Velmora"),
              gbk(program / "Music"));
    EXPECT_EQ(storage::ownFilesFolder(gbk(program), Text(), UserFolderKind::Documents, Text()), gbk(program));
    EXPECT_FALSE(fs::exists(home_ / "Music"));
}

TEST_F(UserFoldersTest, AnInstalledProgramKeepsItsFilesInTheUsersFolders) {
    // The bin folder of an installed tree, writable or not (a user's ~/.local, or root).
    const fs::path bin = home_ / "prefix" / "bin";
    fs::create_directories(bin);
    fs::create_directories(home_ / "prefix" / "share");
    writeUserDirs(home_ / ".config", "XDG_MUSIC_DIR=\"$HOME/音乐\"\n");

    EXPECT_FALSE(storage::keepsOwnFiles(gbk(bin)));
    // With share beside bin, files go to the Music folder named in user-dirs.dirs plus the
    // program's name.
    EXPECT_EQ(storage::ownFilesFolder(gbk(bin), "Music", UserFolderKind::Music, "Velmora"),
              gbk(home_ / "音乐" / "Velmora"));
    EXPECT_TRUE(fs::is_directory(home_ / "音乐")); // the program makes only the last level itself
    EXPECT_FALSE(fs::exists(bin / "Music"));
    // Documents has no entry here, so it falls back to home/Documents.
    EXPECT_EQ(storage::ownFilesFolder(gbk(bin), Text(), UserFolderKind::Documents, Text()),
              gbk(home_ / "Documents"));
    EXPECT_TRUE(fs::is_directory(home_ / "Documents"));
}

TEST_F(UserFoldersTest, AFolderThisProcessCannotWriteIsNotTheProgramsToUse) {
    // These come before the root skip, so they run under root too.
    EXPECT_FALSE(storage::keepsOwnFiles(Text()));
    EXPECT_FALSE(storage::keepsOwnFiles(gbk(home_ / "missing")));
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes every folder";
    const fs::path program = home_ / "opt";
    fs::create_directories(program);
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(storage::keepsOwnFiles(gbk(program)));
    EXPECT_EQ(storage::ownFilesFolder(gbk(program), "Music", UserFolderKind::Music, "Velmora"),
              gbk(home_ / "Music" / "Velmora"));
    fs::permissions(program, fs::perms::owner_all);
}

} // namespace
