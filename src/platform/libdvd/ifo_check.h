#pragma once
// A check of a DVD's information files (VIDEO_TS.IFO, VTS_nn_0.IFO and their
// .BUP copies) before libdvdread reads them. libdvdread follows the sector
// pointers and counts of these files without asking whether the file holds
// them, and on some of the failures that follow it frees a table twice (a
// video manager whose title table lies past the end of a cut-short file);
// a disc that fails this check is refused instead of handed to it.
#include <string>
#include <string_view>
#include <vector>

namespace libdvd {

enum class IfoKind { VideoManager, Titleset };

// What is wrong with the file, in a few words ("its title table lies past the
// end of the file"); empty when the file is what its kind says and every table
// libdvdread follows, with the counts in its header, lies inside it. Only whole
// sectors count: libdvdread cannot read a sector the file holds in part.
std::string IfoProblem(std::string_view file, IfoKind kind);

// The titlesets that the title table of a sound video manager file names,
// each once, in increasing order; only those within its titleset count.
std::vector<int> TitlesetsOfTitles(std::string_view videoManager);

}  // namespace libdvd
