// The information-file check against the authored discs' own IFOs: every one
// passes, and each way a damaged file would lead libdvdread past its end is
// named.
#include "platform/libdvd/ifo_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using libdvd::IfoKind;
using libdvd::IfoProblem;

// Reads the whole file into a string of raw bytes, which the checks read and the damage cases edit
// in place.
std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes v big-endian at offset at, highest byte first: v = 0x1000 becomes 00 00 10 00. Nothing
// checks bounds, so at + 3 must lie inside s.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}
// Writes only the low 16 bits of v, big-endian: 500 becomes 01 F4.
void Put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}
// Reads four bytes big-endian. The uint8_t cast stops a byte above 0x7F from sign-extending over
// the bits already shifted in.
std::uint32_t Get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | std::uint8_t(s[at + std::size_t(i)]);
    return v;
}

// Names starting with VIDEO_TS are checked as the video manager and all others as titlesets.
// Backup .BUP files get the same check as .IFO files. An empty problem string means the file
// passed.
TEST(IfoCheck, EveryAuthoredInformationFileIsSound) {
    int seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(fixtures::Dir())) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (ext != ".IFO" && ext != ".BUP") continue;
        const IfoKind kind =
            name.rfind("VIDEO_TS", 0) == 0 ? IfoKind::VideoManager : IfoKind::Titleset;
        EXPECT_EQ(IfoProblem(Bytes(e.path()), kind), "") << e.path();
        ++seen;
    }
    // Requiring at least ten files makes an empty or misplaced fixtures directory fail rather than
    // pass with nothing checked.
    EXPECT_GE(seen, 10);
    const std::string vmg = Bytes(fixtures::PalFolder() / "VIDEO_TS" / "VIDEO_TS.IFO");
    // The PAL manager's titles lie in titlesets 1, 2 and 3, in that order.
    EXPECT_EQ(libdvd::TitlesetsOfTitles(vmg), (std::vector<int>{1, 2, 3}));
}

TEST(IfoCheck, DamageThatWouldLeadTheLibraryPastTheEndIsNamed) {
    const std::string vmg = Bytes(fixtures::NtscFolder() / "VIDEO_TS" / "VIDEO_TS.IFO");
    const std::string vts = Bytes(fixtures::NtscFolder() / "VIDEO_TS" / "VTS_01_0.IFO");
    // The words at 0xC4, 0xCC and 0xC8 hold sector numbers. Multiplying by 2048 gives byte
    // offsets, so sector 3 starts at byte 6144.
    const std::size_t ttSrpt = std::size_t(Get32(vmg, 0xC4)) * 2048;
    const std::size_t pgcit = std::size_t(Get32(vts, 0xCC)) * 2048;
    // The stored offset counts from the start of the program chain table, so pgcit is added to it.
    const std::size_t pgc = pgcit + Get32(vts, pgcit + 12);  // the first program chain
    const std::size_t pttSrpt = std::size_t(Get32(vts, 0xC8)) * 2048;
    // Each case damages a fresh copy of one file at offset at and expects that exact problem text.
    // The damage lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* what;
        bool manager;
        void (*damage)(std::string&, std::size_t);
        std::size_t at;  // where the damage goes
        const char* problem;
    } cases[] = {
        // What the fuzzer found: libdvdread then frees its title table twice.
        {"cut inside the title table's sector", true,
         [](std::string& s, std::size_t) { s.resize(3755); }, 0, "it is cut short"},
        {"title table past the end", true, [](std::string& s, std::size_t at) { Put32(s, at, 3); },
         0xC4, "its title table lies past the end of the file"},
        {"no title table", true, [](std::string& s, std::size_t at) { Put32(s, at, 0); }, 0xC4,
         "it has no title table"},
        {"title table's last byte past the end", true,
         [](std::string& s, std::size_t at) { Put32(s, at, 0x1000); }, ttSrpt + 4,
         "its title table runs past the end of the file"},
        {"more titles than the title table holds", true,
         [](std::string& s, std::size_t at) { Put16(s, at, 500); }, ttSrpt,
         "its title table holds more than its size"},
        {"attribute table past the end", true,
         [](std::string& s, std::size_t at) { Put32(s, at, 7); }, 0xD0,
         "its titleset attribute table lies past the end of the file"},
        {"first-play chain past the end", true,
         [](std::string& s, std::size_t at) { Put32(s, at, 6100); }, 0x84,
         "its first-play program chain lies past the end of the file"},
        {"a titleset file as the manager", true, [](std::string& s, std::size_t) { s[11] = 'S'; },
         0, "it does not start with DVDVIDEO-VMG"},
        {"less than a sector", true, [](std::string& s, std::size_t) { s.resize(2047); }, 0,
         "it is shorter than one sector"},
        {"own last sector past the end", false,
         [](std::string& s, std::size_t at) { Put32(s, at, 6); }, 0x1C, "it is cut short"},
        {"cell table past the end", false, [](std::string& s, std::size_t at) { Put32(s, at, 9); },
         0xE0, "its cell table lies past the end of the file"},
        {"a title's chapters inside the table's header", false,
         [](std::string& s, std::size_t at) { Put32(s, at, 4); }, pttSrpt + 8,
         "its chapter table holds more than its size"},
        {"cells past the program chain table", false,
         [](std::string& s, std::size_t at) { Put16(s, at + 0xE8, 0xFFF0); }, pgc,
         "its program chain table holds more than its size"},
        {"more commands than the chain holds", false,
         [](std::string& s, std::size_t at) { Put16(s, at + Get32(s, at + 0xE4) / 65536, 0x4000); },
         pgc, "its program chain table holds more than its size"},
    };
    for (const Case& c : cases) {
        // Each case gets its own copy, so damage from one case never carries into the next.
        std::string file = c.manager ? vmg : vts;
        c.damage(file, c.at);
        EXPECT_EQ(IfoProblem(file, c.manager ? IfoKind::VideoManager : IfoKind::Titleset),
                  c.problem)
            << c.what;
    }
}

}  // namespace
