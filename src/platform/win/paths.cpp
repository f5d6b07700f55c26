/*
 * Builds ordered lists of folders without repeats and returns the first existing match in them.
 * ShareSearchDirs yields the executable's folder, its ../share, then the $XDG_DATA_DIRS entries.
 * DataSearchDirs keeps the first of those as is, adds discreel/ to the rest and appends the
 * working directory. UserConfigDir derives the per-user folder from XDG_CONFIG_HOME, HOME or the
 * password database.
 */
#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void AddUnique(std::vector<std::string>& dirs, const fs::path& dir) {
    // "/opt/app/bin/../share/" becomes "/opt/app/share", so spellings of one folder compare equal;
    // "/" itself keeps its slash.
    std::string s = dir.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (std::find(dirs.begin(), dirs.end(), s) == dirs.end()) dirs.push_back(s);
}

// $XDG_DATA_DIRS as desktops set it: unset or empty
// means /usr/local/share:/usr/share, and relative entries are ignored.
std::vector<fs::path> XdgDataDirs() {
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string list = env && *env ? env : "/usr/local/share:/usr/share";
    std::vector<fs::path> out;
    std::stringstream ss(list);
    std::string entry;
    // An empty entry, as between the colons of "a::b", is not absolute and is dropped.
    while (std::getline(ss, entry, ':'))
        if (fs::path(entry).is_absolute()) out.emplace_back(entry);
    return out;
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

}  // namespace

std::string ExecutableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Falls back to "." when the link cannot be read.
    if (ec) return ".";
    return exe.parent_path().string();
}

std::vector<std::string> ShareSearchDirs() {
    const fs::path exeDir = ExecutableDir();
    std::vector<std::string> dirs;
    AddUnique(dirs, exeDir);
    AddUnique(dirs, exeDir / ".." / "share");
    for (const fs::path& d : XdgDataDirs()) AddUnique(dirs, d);
    return dirs;
}

std::vector<std::string> DataSearchDirs() {
    std::vector<std::string> shares = ShareSearchDirs();
    std::vector<std::string> dirs;
    // The executable's folder holds the data itself; the others hold it in discreel/.
    AddUnique(dirs, shares.front());
    for (std::size_t i = 1; i < shares.size(); ++i)
        AddUnique(dirs, fs::path(shares[i]) / "discreel");
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // The working directory comes last; when it matches an earlier folder it is dropped and the
    // earlier position wins.
    if (!ec) AddUnique(dirs, cwd);
    return dirs;
}

std::string FindDataFile(const std::string& relative) {
    for (const auto& dir : DataSearchDirs()) {
        fs::path p = fs::path(dir) / relative;
        // An error while checking counts as absent, and the search goes on.
        if (Exists(p)) return p.string();
    }
    return {};
}

std::string UserConfigDir() {
    fs::path base;
    // An unset, empty or relative XDG_CONFIG_HOME falls through to HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        // With no HOME and no password entry this gives /tmp/.config/discreel.
        base = fs::path(home && *home ? home : "/tmp") / ".config";
    }
    return (base / "discreel").string();
}

std::string UserCatalogueFile() {
    fs::path p = fs::path(UserConfigDir()) / "Format.xml";
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

std::string FindAppIcon(int pixels) {
    // For pixels = 48 this gives "48x48", hence <share>/icons/hicolor/48x48/apps/discreel.png.
    const std::string size = std::to_string(pixels) + "x" + std::to_string(pixels);
    for (const auto& dir : ShareSearchDirs()) {
        fs::path p = fs::path(dir) / "icons" / "hicolor" / size / "apps" / "discreel.png";
        if (Exists(p)) return p.string();
    }
    return {};
}
