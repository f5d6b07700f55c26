#pragma once
// Interleaved cells: the angles of a multi-angle block, or the paths of a
// seamlessly branching title, share one stretch of the disc in alternating
// interleaved units. The cell's sector range spans every path's units; only the
// navigation packs tell which units are its own.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/types.h"

namespace libdvd {

struct SectorRun {
    std::uint32_t first;
    std::uint32_t count;
    friend bool operator==(const SectorRun&, const SectorRun&) = default;
};

// Reads one 2048-byte sector; false when it cannot be read.
using SectorReader = std::function<bool(std::uint32_t sector, BYTE* out)>;

// What a navigation pack says about the interleaved unit it starts.
struct UnitInfo {
    std::uint32_t end = 0;   // last sector of the unit, counted from the pack
    std::uint32_t next = 0;  // the next unit of the same path, counted from the pack; 0: none
};
// False when the sector is not a navigation pack.
bool ReadUnitInfo(const BYTE* sector, UnitInfo* out);

// The runs of one interleaved cell whose own first unit starts at `first` and
// whose last unit ends at `last`: each unit as its navigation pack bounds it,
// then the unit the pack points to next. A unit without a readable navigation
// pack ends the cell (better a cell cut short than another path's pictures).
std::vector<SectorRun> InterleavedCellRuns(std::uint32_t first, std::uint32_t last, const SectorReader& read);

}  // namespace libdvd
