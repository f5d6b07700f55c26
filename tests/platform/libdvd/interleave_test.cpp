// Interleaved cells built sector by sector: two paths (angles) whose units
// alternate on the disc, each unit opened by a navigation pack that bounds it
// and points at the next unit of its own path. Reading one path must never
// yield a sector of the other.
#include "platform/libdvd/interleave.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using libdvd::InterleavedCellRuns;
using libdvd::SectorRun;

constexpr int kSector = 2048;
constexpr std::uint32_t kNone = 0x7FFFFFFF;

void Put32(BYTE* p, std::uint32_t v) {
    p[0] = BYTE(v >> 24), p[1] = BYTE(v >> 16), p[2] = BYTE(v >> 8), p[3] = BYTE(v);
}

// A navigation pack: pack header, the presentation packet and the search packet,
// whose seamless-playback part holds the unit's end and the next unit's start.
std::vector<BYTE> NavPack(std::uint32_t lbn, std::uint32_t unitEnd, std::uint32_t nextUnit) {
    std::vector<BYTE> s(kSector, 0);
    const BYTE pack[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    std::copy(std::begin(pack), std::end(pack), s.begin());
    const BYTE pci[] = {0, 0, 1, 0xBF, 0x03, 0xD4, 0x00};
    std::copy(std::begin(pci), std::end(pci), s.begin() + 0x26);
    const BYTE dsi[] = {0, 0, 1, 0xBF, 0x03, 0xFA, 0x01};
    std::copy(std::begin(dsi), std::end(dsi), s.begin() + 0x400);
    BYTE* gi = s.data() + 0x407;
    Put32(gi + 4, lbn);       // this pack's address
    Put32(gi + 8, unitEnd);   // the unit is one VOBU: it ends where the unit ends
    BYTE* sml = gi + 32;      // after the 32 bytes of general information
    sml[0] = 0xF0;            // interleaved unit, its first and last VOBU
    Put32(sml + 2, unitEnd);
    Put32(sml + 6, nextUnit);
    return s;
}

std::vector<BYTE> Payload(char path) {
    std::vector<BYTE> s(kSector, 0);
    const BYTE pack[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8, 0, 0, 1, 0xE0, 0x07, 0xEC};
    std::copy(std::begin(pack), std::end(pack), s.begin());
    s[100] = BYTE(path);
    return s;
}

// Units as (path, length); each path's units chain to its next one.
struct Disc {
    std::vector<std::vector<BYTE>> sectors;
    std::map<char, std::vector<SectorRun>> units;

    explicit Disc(const std::vector<std::pair<char, std::uint32_t>>& layout) {
        std::uint32_t at = 0;
        for (auto [path, length] : layout) {
            units[path].push_back({at, length});
            at += length;
        }
        sectors.resize(at);
        for (auto& [path, list] : units)
            for (std::size_t i = 0; i < list.size(); ++i) {
                const SectorRun u = list[i];
                const std::uint32_t next = i + 1 < list.size() ? list[i + 1].first - u.first : kNone;
                sectors[u.first] = NavPack(u.first, u.count - 1, next);
                for (std::uint32_t k = 1; k < u.count; ++k) sectors[u.first + k] = Payload(path);
            }
    }

    libdvd::SectorReader Reader() {
        return [this](std::uint32_t sector, BYTE* out) {
            if (sector >= sectors.size()) return false;
            std::copy(sectors[sector].begin(), sectors[sector].end(), out);
            return true;
        };
    }

    // The payload tags of what reading the runs delivers.
    std::string Read(const std::vector<SectorRun>& runs) const {
        std::string tags;
        for (const SectorRun& r : runs)
            for (std::uint32_t s = r.first; s < r.first + r.count; ++s)
                if (sectors[s][0x26 + 3] != 0xBF) tags += char(sectors[s][100]);
        return tags;
    }
};

TEST(InterleavedCells, EachPathReadsOnlyItsOwnUnits) {
    Disc disc({{'A', 3}, {'B', 4}, {'A', 2}, {'B', 3}, {'A', 4}, {'B', 2}});
    for (char path : {'A', 'B'}) {
        SCOPED_TRACE(std::string("path ") + path);
        const auto& units = disc.units[path];
        const SectorRun last = units.back();
        const auto runs = InterleavedCellRuns(units.front().first, last.first + last.count - 1, disc.Reader());
        EXPECT_EQ(runs, units);
        // What the cell's whole sector range would give: both paths mixed.
        std::uint32_t all = 0;
        for (const auto& u : units) all += u.count - 1;
        EXPECT_EQ(disc.Read(runs), std::string(all, path));
    }
}

TEST(InterleavedCells, BrokenChainsEndTheCellWithoutStrayingIntoAnotherPath) {
    struct Case {
        const char* name;
        std::uint32_t unit;  // which of A's units is spoilt
        int how;             // 0 its navigation pack unreadable, 1 it points backwards, 2 its end runs past the cell
        std::size_t keptUnits;
    };
    const Case cases[] = {
        {"second unit without a navigation pack", 1, 0, 1},
        {"second unit pointing back at the first", 1, 1, 2},
        {"last unit claiming more than the cell", 2, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disc disc({{'A', 3}, {'B', 4}, {'A', 2}, {'B', 3}, {'A', 4}, {'B', 2}});
        const auto units = disc.units['A'];
        const SectorRun u = units[c.unit];
        if (c.how == 0) disc.sectors[u.first] = Payload('A');
        if (c.how == 1) disc.sectors[u.first] = NavPack(u.first, u.count - 1, 0xFFFFFFFF - 6);
        if (c.how == 2) disc.sectors[u.first] = NavPack(u.first, 1000, kNone);
        const std::uint32_t cellLast = units.back().first + units.back().count - 1;
        const auto runs = InterleavedCellRuns(units.front().first, cellLast, disc.Reader());
        ASSERT_EQ(runs.size(), c.keptUnits);
        for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].first, units[i].first);
        EXPECT_LE(runs.back().first + runs.back().count - 1, cellLast);
        const std::string read = disc.Read(runs);
        EXPECT_EQ(read.find('B'), std::string::npos) << read;
    }
}

}  // namespace
