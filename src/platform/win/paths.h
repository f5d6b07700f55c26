#pragma once
// Where the program's data files (Format.xml, Set.xml, skin/, help/) are found,
// first hit wins:
//   1. beside the executable (the build tree, or a program unpacked anywhere);
//   2. ../share/discreel relative to the executable (an installed prefix);
//   3. discreel/ under each folder of $XDG_DATA_DIRS (default
//      /usr/local/share:/usr/share);
//   4. the working directory, for a program run without any of the above.
// The user's own profile catalogue, $XDG_CONFIG_HOME/discreel/Format.xml, takes
// precedence over the shipped one (see UserCatalogueFile).
#include <string>
#include <vector>

std::string ExecutableDir();
// The share folders that hold a "discreel" data folder and the desktop's
// "icons" tree: the executable's folder itself (the build tree keeps both
// beside the programs), ../share, then $XDG_DATA_DIRS. Absolute, no repeats.
std::vector<std::string> ShareSearchDirs();
std::vector<std::string> DataSearchDirs();
// The first existing "<dir>/<relative>" of DataSearchDirs(), or "" when none.
std::string FindDataFile(const std::string& relative);

// The user's configuration folder for the program: $XDG_CONFIG_HOME/discreel,
// or ~/.config/discreel when XDG_CONFIG_HOME is unset or relative.
std::string UserConfigDir();
// UserConfigDir()/Format.xml when that file exists, else "".
std::string UserCatalogueFile();

// The application icon of the given pixel size (hicolor theme layout), or ""
// when it is not installed.
std::string FindAppIcon(int pixels);
