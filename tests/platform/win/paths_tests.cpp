// Where the program's data and the user's configuration are found. The order
// of the data folders decides which copy of Format.xml, Set.xml and the skin
// a program reads when several exist: the one beside the program, then an
// installed prefix's, then the desktop's data folders, the working directory
// last.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../../fixtures/temp_dir.h"
#include "platform/win/paths.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvScope {
  public:
    EnvScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvScope() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class CwdScope {
  public:
    explicit CwdScope(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CwdScope() { fs::current_path(old_); }

  private:
    fs::path old_;
};

std::string Normal(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

TEST(DataSearchDirs, BesideTheProgramThenSharePrefixThenXdgThenTheWorkingDirectory) {
    fixtures::TempDir cwd;
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
    struct Case {
        const char* xdg;  // null: unset
        std::vector<std::string> desktop;
    };
    const Case cases[] = {
        {"/a:relative/b:/c/", {"/a/discreel", "/c/discreel"}},  // relative entries are ignored
        {nullptr, {"/usr/local/share/discreel", "/usr/share/discreel"}},
        {"", {"/usr/local/share/discreel", "/usr/share/discreel"}},
    };
    CwdScope in(cwd.path());
    for (const Case& c : cases) {
        EnvScope xdg("XDG_DATA_DIRS", c.xdg);
        std::vector<std::string> want = {Normal(exe), Normal(exe / ".." / "share" / "discreel")};
        want.insert(want.end(), c.desktop.begin(), c.desktop.end());
        want.push_back(Normal(fs::current_path()));
        EXPECT_EQ(DataSearchDirs(), want) << (c.xdg ? c.xdg : "(unset)");
    }
}

// One file, placed in each folder in turn from the last searched to the first:
// every new copy is the one found.
TEST(FindDataFile, TheFirstFolderHoldingTheFileWins) {
    fixtures::TempDir cwd, first, second;
    const std::string name = "paths-test-" + std::to_string(getpid()) + ".txt";
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path prefixShare = exe / ".." / "share";
    const bool madeShare = !fs::exists(prefixShare);
    EnvScope xdg("XDG_DATA_DIRS", (first.path() + ":" + second.path()).c_str());
    CwdScope in(cwd.path());

    EXPECT_EQ(FindDataFile(name), "");
    const fs::path places[] = {fs::path(cwd.path()), fs::path(second.path()) / "discreel",
                               fs::path(first.path()) / "discreel", prefixShare / "discreel", exe};
    std::vector<fs::path> written;
    for (const fs::path& dir : places) {
        fs::create_directories(dir);
        written.push_back(dir / name);
        std::ofstream(written.back()) << dir.string();
        const std::string found = FindDataFile(name);
        EXPECT_TRUE(!found.empty() && fs::equivalent(found, written.back()))
            << "found " << found << ", want " << written.back();
    }
    for (const fs::path& f : written) fs::remove(f);
    if (madeShare) fs::remove_all(prefixShare);
}

TEST(UserConfigDir, XdgConfigHomeWhenAbsoluteElseHomeDotConfig) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string want;
    };
    const Case cases[] = {
        {"/cfg", "/h", "/cfg/discreel"},
        {"relative", "/h", "/h/.config/discreel"},
        {nullptr, "/h", "/h/.config/discreel"},
        {"", "/h", "/h/.config/discreel"},
    };
    for (const Case& c : cases) {
        EnvScope xdg("XDG_CONFIG_HOME", c.xdg);
        EnvScope home("HOME", c.home);
        EXPECT_EQ(UserConfigDir(), c.want) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(UserCatalogueFile, OnlyAnExistingFile) {
    fixtures::TempDir config;
    EnvScope xdg("XDG_CONFIG_HOME", config.path().c_str());
    EXPECT_EQ(UserCatalogueFile(), "");
    fs::create_directories(config.path() + "/discreel/Format.xml");  // a folder of that name
    EXPECT_EQ(UserCatalogueFile(), "");
    fs::remove(config.path() + "/discreel/Format.xml");
    std::ofstream(config.path() + "/discreel/Format.xml") << "<Formats/>";
    EXPECT_EQ(UserCatalogueFile(), config.path() + "/discreel/Format.xml");
}

}  // namespace
