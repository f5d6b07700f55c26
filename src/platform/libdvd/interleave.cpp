#include "platform/libdvd/interleave.h"

#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>

#include <algorithm>
#include <string>

#include "platform/win/messages.h"

namespace libdvd {

namespace {
constexpr int kSectorSize = 2048;
// Both halves of a navigation pack: the presentation (PCI) and search (DSI)
// packets, private stream 2 with sub-stream 0 and 1.
constexpr int kPciAt = 0x26;
constexpr int kDsiAt = 0x400;
// A next-unit address meaning "none": the last unit of the cell.
constexpr std::uint32_t kNoNextUnit = 0x7FFFFFFF;

bool IsPrivate2(const BYTE* p, BYTE substream) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBF && p[6] == substream;
}
}  // namespace

bool ReadUnitInfo(const BYTE* sector, UnitInfo* out) {
    if (!(sector[0] == 0 && sector[1] == 0 && sector[2] == 1 && sector[3] == 0xBA)) return false;
    if (!IsPrivate2(sector + kPciAt, 0) || !IsPrivate2(sector + kDsiAt, 1)) return false;
    dsi_t dsi{};
    navRead_DSI(&dsi, const_cast<BYTE*>(sector) + DSI_START_BYTE);
    out->end = dsi.sml_pbi.ilvu_ea;
    out->next = dsi.sml_pbi.ilvu_sa == kNoNextUnit ? 0 : dsi.sml_pbi.ilvu_sa;
    return true;
}

std::vector<SectorRun> InterleavedCellRuns(std::uint32_t first, std::uint32_t last, const SectorReader& read) {
    std::vector<SectorRun> runs;
    BYTE sector[kSectorSize];
    std::uint32_t at = first;
    // Each step moves forward, so a cell has at most as many units as sectors.
    for (std::uint32_t guard = 0; at <= last && guard <= last - first; ++guard) {
        UnitInfo unit;
        if (!read(at, sector) || !ReadUnitInfo(sector, &unit)) {
            OutputDebugString("libdvd: no navigation pack at sector " + std::to_string(at) +
                              " of an interleaved cell; the cell ends there\n");
            break;
        }
        if (unit.end == 0) {
            // Not interleaved after all: the rest of the cell is one piece.
            runs.push_back({at, last - at + 1});
            break;
        }
        const std::uint32_t end = std::min<std::uint64_t>(std::uint64_t(at) + unit.end, last);
        runs.push_back({at, end - at + 1});
        // The next unit lies ahead, inside the cell; anything else is damage.
        const std::uint64_t next = std::uint64_t(at) + unit.next;
        if (unit.next == 0 || next <= end || next > last) break;
        at = std::uint32_t(next);
    }
    return runs;
}

}  // namespace libdvd
