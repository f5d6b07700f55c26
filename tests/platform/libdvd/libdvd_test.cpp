// libDvd against the authored discs: which paths open, and whether reading a
// title's area delivers the very bytes of its VOB, in every way the reader
// asks for them (whole blocks, odd sizes, seeks, chapter areas, damage).
#include "platform/libdvd/libdvd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Disc;

std::vector<BYTE> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Closer {
    void operator()(DvdHandle* h) const {
        MyDVDClose(*h);
        delete h;
    }
};
using Handle = std::unique_ptr<DvdHandle, Closer>;

Handle Open(const fs::path& path) {
    DvdHandle h = MyDVDOpen(path.c_str());
    return h ? Handle(new DvdHandle(h)) : Handle();
}

std::unique_ptr<DvdInfo> Info(DvdHandle h) {
    auto info = std::make_unique<DvdInfo>();
    EXPECT_EQ(MyDVDGetInfo(h, info.get()), 0);
    return info;
}

std::int64_t TitleBytes(const DvdTitleInfo& t) {
    std::int64_t sectors = 0;
    for (int c = 0; c < t.ChapterCount; ++c) sectors += t.ChapterSectors[c];
    return sectors * kDvdSectorSize;
}

// Reads the rest of the area in pieces of `piece` bytes.
std::vector<BYTE> ReadAll(DvdHandle h, int piece = kDvdReadBlockSize) {
    std::vector<BYTE> out;
    std::vector<BYTE> buffer(static_cast<std::size_t>(piece));
    int n;
    while ((n = MyDVDRead(h, buffer.data(), piece)) > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    return out;
}

void SelectWholeTitle(DvdHandle h, int t) {
    ASSERT_EQ(MyDVDSetArea(h, t, 0), 0);
    ASSERT_EQ(MyDvdSetStopPos(h, t + 1, 0), 0);
}

TEST(LibDvdOpen, AcceptsFoldersImagesAndRejectsTheRest) {
    fs::path scratch = fs::temp_directory_path() / ("libdvd-open-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "empty");
    std::ofstream(scratch / "noise.iso") << std::string(64 * 1024, 'x');
    struct Case {
        fs::path path;
        bool opens;
    } cases[] = {
        {fixtures::NtscFolder(), true},
        {fixtures::NtscFolder() / "VIDEO_TS", true},
        {fixtures::NtscIso(), true},
        {fixtures::PalIso(), true},
        {scratch / "missing", false},
        {scratch / "empty", false},
        {scratch / "noise.iso", false},
        {fixtures::VobPath(Disc::Ntsc, 1), false},
    };
    for (const Case& c : cases) {
        DvdHandle h = MyDVDOpen(c.path.c_str());
        EXPECT_EQ(h != 0, c.opens) << c.path;
        if (h) MyDVDClose(h);
    }
    EXPECT_EQ(MyDVDOpen(""), 0u);
    EXPECT_EQ(MyDVDOpen(nullptr), 0u);
    fs::remove_all(scratch);
}

// libdvdread frees its title table twice when the video manager's file ends
// inside that table: such a disc is refused before the library reads it, and
// the reason names the file. The library reads the backup in place of a main
// file that is missing or that it turns down, so the backup is checked then,
// and only then: a damaged backup beside a sound main file (a scratch on a
// pressed disc) must not cost the whole disc, and a main file the library
// turns down (no titleset attribute table) with a sound backup still opens.
TEST(LibDvdOpen, DamagedInformationFilesAreRefusedWithTheirReason) {
    const fs::path copy = fs::temp_directory_path() / ("libdvd-ifo-" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::copy(fixtures::NtscFolder(), copy, fs::copy_options::recursive);
    const fs::path dir = copy / "VIDEO_TS";
    using Edit = std::function<void()>;
    auto cut = [&](const char* file, std::uintmax_t keep) -> Edit {
        return [=] { fs::resize_file(dir / file, keep); };
    };
    auto remove = [&](const char* file) -> Edit { return [=] { fs::remove(dir / file); }; };
    // The video manager without its titleset attribute table: sound to read,
    // but libdvdread turns it down and reads the backup instead.
    Edit noAttributeTable = [&] {
        std::fstream f(dir / "VIDEO_TS.IFO", std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(0xD0);
        f.write("\0\0\0\0", 4);
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::string problem;  // empty: the disc opens
    } cases[] = {
        {"main file cut short", {cut("VIDEO_TS.IFO", 3755)}, "VIDEO_TS.IFO is damaged (it is cut short)"},
        {"titleset file cut short", {cut("VTS_02_0.IFO", 4096)}, "VTS_02_0.IFO is damaged (it is cut short)"},
        {"backup cut short", {cut("VIDEO_TS.BUP", 2048)}, ""},
        {"titleset backup cut short", {cut("VTS_01_0.BUP", 100)}, ""},
        {"backup cut short, main missing",
         {cut("VIDEO_TS.BUP", 2048), remove("VIDEO_TS.IFO")},
         "VIDEO_TS.BUP is damaged (it is cut short)"},
        {"titleset backup cut short, main missing",
         {cut("VTS_01_0.BUP", 100), remove("VTS_01_0.IFO")},
         "VTS_01_0.BUP is damaged (it is shorter than one sector)"},
        // What crashed: the library passes over the main file to a backup cut
        // inside its title table.
        {"main turned down, backup cut short",
         {noAttributeTable, cut("VIDEO_TS.BUP", 3755)},
         "VIDEO_TS.BUP is damaged (it is cut short)"},
        {"main turned down, backup sound", {noAttributeTable}, ""},
        {"main turned down, no backup",
         {noAttributeTable, remove("VIDEO_TS.BUP")},
         "VIDEO_TS.IFO is damaged (the DVD library does not take it)"},
    };
    std::map<std::string, std::vector<BYTE>> sound;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() != ".VOB") sound[e.path().filename().string()] = FileBytes(e.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Edit& edit : c.edits) edit();
        EXPECT_EQ(MyDVDInfoFileProblem(copy.c_str()), c.problem);
        if (c.problem.empty()) {
            Handle h = Open(copy);
            ASSERT_TRUE(h);
            EXPECT_EQ(Info(*h)->TitleCount, 3);
        } else {
            EXPECT_EQ(MyDVDOpen(copy.c_str()), 0u);
        }
        for (const auto& [name, bytes] : sound)
            std::ofstream(dir / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    EXPECT_EQ(MyDVDInfoFileProblem(copy.c_str()), "");
    EXPECT_TRUE(Open(copy));
    fs::remove_all(copy);
}

TEST(LibDvdOpen, ClosedOrUnknownHandlesAreRefused) {
    DvdHandle h = MyDVDOpen(fixtures::NtscFolder().c_str());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(MyDVDClose(h), 0);
    DvdInfo info{};
    BYTE buffer[kDvdReadBlockSize];
    for (DvdHandle bad : {h, DvdHandle(0), DvdHandle(0xDEADBEEF)}) {
        EXPECT_EQ(MyDVDGetInfo(bad, &info), -1);
        EXPECT_EQ(MyDVDSetArea(bad, 0, 0), -1);
        EXPECT_EQ(MyDvdSetStopPos(bad, 1, 0), -1);
        EXPECT_EQ(MyDVDRead(bad, buffer, sizeof buffer), -1);
        EXPECT_EQ(MyDVDSeek(bad, 0, 0), -1);
        EXPECT_EQ(MyDVDGetBadSectorCount(bad), -1);
        EXPECT_EQ(MyDVDClose(bad), -1);
    }
}

// Titles that are alone in their titleset: the area is the whole VOB file.
struct SoleTitle {
    Disc disc;
    int number;
    bool iso;
};

class SoleTitleRead : public testing::TestWithParam<SoleTitle> {};

TEST_P(SoleTitleRead, AreaIsTheVobAndItsLengthIsTheChapterSum) {
    const SoleTitle& p = GetParam();
    Handle h = Open(p.iso ? fixtures::Iso(p.disc) : fixtures::Folder(p.disc));
    ASSERT_TRUE(h);
    auto info = Info(*h);
    int t = p.number - 1;
    std::vector<BYTE> vob = FileBytes(fixtures::TitleVob(p.disc, p.number));
    ASSERT_FALSE(vob.empty());
    EXPECT_EQ(TitleBytes(info->Titles[t]), std::int64_t(vob.size()));
    SelectWholeTitle(*h, t);
    std::vector<BYTE> got = ReadAll(*h);
    EXPECT_EQ(got.size(), vob.size());
    EXPECT_TRUE(got == vob);
    EXPECT_EQ(MyDVDGetBadSectorCount(*h), 0);
    EXPECT_EQ(MyDVDGetScrambledSectorCount(*h), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SoleTitleRead,
                         testing::Values(SoleTitle{Disc::Ntsc, 3, false}, SoleTitle{Disc::Ntsc, 3, true},
                                         SoleTitle{Disc::Pal, 1, false}, SoleTitle{Disc::Pal, 2, true},
                                         SoleTitle{Disc::Pal, 3, false}));

TEST(LibDvdRead, TwoTitlesOfOneTitlesetSplitTheirVob) {
    Handle h = Open(fixtures::NtscFolder());
    ASSERT_TRUE(h);
    auto info = Info(*h);
    std::vector<BYTE> vob = FileBytes(fixtures::VobPath(Disc::Ntsc, 1));
    SelectWholeTitle(*h, 0);
    std::vector<BYTE> first = ReadAll(*h);
    SelectWholeTitle(*h, 1);
    std::vector<BYTE> second = ReadAll(*h);
    EXPECT_EQ(std::int64_t(first.size()), TitleBytes(info->Titles[0]));
    EXPECT_EQ(std::int64_t(second.size()), TitleBytes(info->Titles[1]));
    std::vector<BYTE> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_TRUE(both == vob);
}

TEST(LibDvdRead, OddSizedReadsDeliverTheSameStream) {
    Handle h = Open(fixtures::PalFolder());
    ASSERT_TRUE(h);
    std::vector<BYTE> vob = FileBytes(fixtures::TitleVob(Disc::Pal, 2));
    for (int piece : {1000, 2048, 3000, 65536}) {
        SelectWholeTitle(*h, 1);
        std::vector<BYTE> got = ReadAll(*h, piece);
        EXPECT_TRUE(got == vob) << "pieces of " << piece;
    }
}

TEST(LibDvdRead, ChapterAreasAndStopPositions) {
    Handle h = Open(fixtures::NtscIso());
    ASSERT_TRUE(h);
    auto info = Info(*h);
    const DvdTitleInfo& t0 = info->Titles[0];
    ASSERT_EQ(t0.ChapterCount, 2);
    std::int64_t ch0 = std::int64_t(t0.ChapterSectors[0]) * kDvdSectorSize;
    std::int64_t ch1 = std::int64_t(t0.ChapterSectors[1]) * kDvdSectorSize;
    std::vector<BYTE> vob = FileBytes(fixtures::VobPath(Disc::Ntsc, 1));

    // Chapter 1 alone: starts at its own first sector, offsets count from there.
    ASSERT_EQ(MyDVDSetArea(*h, 0, 1), 0);
    ASSERT_EQ(MyDvdSetStopPos(*h, 0, 2), 0);
    std::vector<BYTE> got = ReadAll(*h);
    ASSERT_EQ(std::int64_t(got.size()), ch1);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), vob.begin() + ch0));

    // Chapter 0 up to where chapter 1 begins.
    ASSERT_EQ(MyDVDSetArea(*h, 0, 0), 0);
    ASSERT_EQ(MyDvdSetStopPos(*h, 0, 1), 0);
    EXPECT_EQ(std::int64_t(ReadAll(*h).size()), ch0);

    // A stop in the next title ends the area with this title.
    SelectWholeTitle(*h, 0);
    EXPECT_EQ(std::int64_t(ReadAll(*h).size()), ch0 + ch1);

    // Indices outside the disc select nothing and reading fails.
    BYTE buffer[kDvdReadBlockSize];
    for (auto [title, chapter] : {std::pair{0, 2}, std::pair{0, -1}, std::pair{3, 0}, std::pair{-1, 0}}) {
        EXPECT_EQ(MyDVDSetArea(*h, title, chapter), -1) << title << "," << chapter;
        EXPECT_EQ(MyDVDRead(*h, buffer, sizeof buffer), -1);
    }
}

TEST(LibDvdSeek, LandsOnTheSectorAtOrBeforeTheTargetWithinTheArea) {
    Handle h = Open(fixtures::PalFolder());
    ASSERT_TRUE(h);
    std::vector<BYTE> vob = FileBytes(fixtures::TitleVob(Disc::Pal, 3));
    const LONGLONG size = LONGLONG(vob.size());
    SelectWholeTitle(*h, 2);
    struct Case {
        LONGLONG offset;
        int origin;
        LONGLONG reached;
    } cases[] = {
        {0, 0, 0},
        {2048, 0, 2048},
        {5000, 0, 4096},             // inside a sector: its start
        {size + 12345, 0, size},     // past the end: the end
        {-1, 0, -1},                 // before the start: refused
        {100, 3, -1},                // unknown origin
        {-2048, 2, size - 2048},     // from the end
    };
    for (const Case& c : cases) EXPECT_EQ(MyDVDSeek(*h, c.offset, c.origin), c.reached) << c.offset;

    // From the current position, and reading resumes exactly there.
    ASSERT_EQ(MyDVDSeek(*h, 10 * 2048, 0), 10 * 2048);
    ASSERT_EQ(MyDVDSeek(*h, 4096 + 100, 1), 12 * 2048);
    BYTE buffer[3000];
    ASSERT_EQ(MyDVDRead(*h, buffer, sizeof buffer), int(sizeof buffer));
    EXPECT_TRUE(std::equal(buffer, buffer + sizeof buffer, vob.begin() + 12 * 2048));

    // At the end of the area reading delivers nothing.
    ASSERT_EQ(MyDVDSeek(*h, 0, 2), size);
    EXPECT_EQ(MyDVDRead(*h, buffer, sizeof buffer), 0);
}

// A disc copied with holes: the missing sectors come back as zeroes, the
// title keeps its length and the damage is counted.
TEST(LibDvdDamage, TruncatedVobReadsToTheEndWithZeroes) {
    fs::path copy = fs::temp_directory_path() / ("libdvd-damage-" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::copy(fixtures::PalFolder(), copy, fs::copy_options::recursive);
    fs::path vobPath = copy / "VIDEO_TS" / "VTS_02_1.VOB";
    std::vector<BYTE> vob = FileBytes(vobPath);
    const std::size_t kept = vob.size() / 2 + 777;  // cuts a sector in two
    fs::resize_file(vobPath, kept);

    Handle h = Open(copy);
    ASSERT_TRUE(h);
    SelectWholeTitle(*h, 1);
    std::vector<BYTE> got = ReadAll(*h);
    ASSERT_EQ(got.size(), vob.size());
    const std::size_t whole = kept / kDvdSectorSize * kDvdSectorSize;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + whole, vob.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + whole, got.end(), [](BYTE b) { return b == 0; }));
    EXPECT_EQ(MyDVDGetBadSectorCount(*h), LONGLONG((vob.size() - whole) / kDvdSectorSize));
    // Read again (a pipeline started anew reads its range again): the same
    // sectors, not more of them.
    ASSERT_EQ(MyDVDSeek(*h, 0, 0), 0);
    EXPECT_EQ(ReadAll(*h).size(), vob.size());
    EXPECT_EQ(MyDVDGetBadSectorCount(*h), LONGLONG((vob.size() - whole) / kDvdSectorSize));

    // A title whose VOB is gone entirely is an error, not a title of zeroes.
    fs::remove(copy / "VIDEO_TS" / "VTS_03_1.VOB");
    SelectWholeTitle(*h, 2);
    BYTE buffer[kDvdReadBlockSize];
    EXPECT_EQ(MyDVDRead(*h, buffer, sizeof buffer), -1);
    h.reset();
    fs::remove_all(copy);
}

// An encrypted disc read without libdvdcss delivers every pack of sound and
// pictures scrambled; they are counted so that the front end can say why the
// picture is garbage. A few scrambled packs in a row are a damaged header's
// flipped bits, not encryption, and must not make the front end blame it.
TEST(LibDvdDamage, ScrambledRunsAreCountedAsEncryption) {
    const struct {
        int marked;  // sound and picture packs marked scrambled in a row
        LONGLONG counted;
    } cases[] = {{3, 0}, {7, 0}, {12, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        fs::path copy = fs::temp_directory_path() / ("libdvd-scrambled-" + std::to_string(::getpid()));
        fs::remove_all(copy);
        fs::copy(fixtures::PalFolder(), copy, fs::copy_options::recursive);
        fs::path vobPath = copy / "VIDEO_TS" / "VTS_02_1.VOB";
        std::vector<BYTE> vob = FileBytes(vobPath);
        int marked = 0;
        for (std::size_t at = 0; at + kDvdSectorSize <= vob.size() && marked < c.marked; at += kDvdSectorSize) {
            BYTE* pack = vob.data() + at;
            std::size_t pes = 14 + (pack[13] & 7);
            if (pack[pes + 3] != 0xE0 && pack[pes + 3] != 0xBD) continue;  // not the navigation pack
            pack[pes + 6] |= 0x10;
            ++marked;
        }
        ASSERT_EQ(marked, c.marked);
        std::ofstream(vobPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(vob.data()), std::streamsize(vob.size()));

        Handle h = Open(copy);
        ASSERT_TRUE(h);
        EXPECT_EQ(MyDVDGetScrambledSectorCount(*h), 0);
        SelectWholeTitle(*h, 1);
        EXPECT_EQ(ReadAll(*h).size(), vob.size());
        EXPECT_EQ(MyDVDGetScrambledSectorCount(*h), c.counted);
        // Read again (a pipeline started anew): the same sectors, the same count.
        SelectWholeTitle(*h, 1);
        EXPECT_EQ(ReadAll(*h).size(), vob.size());
        EXPECT_EQ(MyDVDGetScrambledSectorCount(*h), c.counted);
        EXPECT_EQ(MyDVDGetBadSectorCount(*h), 0);
        h.reset();
        fs::remove_all(copy);
    }
    EXPECT_EQ(MyDVDGetScrambledSectorCount(0), -1);
}

// --- Discs shaped like pressed ones (tests/fixtures/author_discs.sh) -----------

fs::path Discs(const std::string& name) { return fixtures::Dir() / "discs" / name; }

TEST(LibDvdShare, HandlesOnOneDiscReadTheirOwnTitlesFromTheirOwnPlaces) {
    Handle disc = Open(fixtures::PalFolder());
    ASSERT_TRUE(disc);
    DvdHandle first = MyDVDShare(*disc), second = MyDVDShare(*disc);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(MyDVDShare(0xDEADBEEF), 0u);
    SelectWholeTitle(first, 0);
    SelectWholeTitle(second, 1);
    // The catalogue's handle closes first, as when a DVD is loaded anew while
    // a graph still holds its sources: theirs keep reading.
    disc.reset();
    std::vector<BYTE> a, b, buffer(kDvdReadBlockSize);
    for (bool more = true; more;) {
        int n = MyDVDRead(first, buffer.data(), 3000);
        if (n > 0) a.insert(a.end(), buffer.begin(), buffer.begin() + n);
        int m = MyDVDRead(second, buffer.data(), 7000);
        if (m > 0) b.insert(b.end(), buffer.begin(), buffer.begin() + m);
        more = n > 0 || m > 0;
    }
    EXPECT_TRUE(a == FileBytes(fixtures::TitleVob(Disc::Pal, 1)));
    EXPECT_TRUE(b == FileBytes(fixtures::TitleVob(Disc::Pal, 2)));
    EXPECT_EQ(MyDVDClose(first), 0);
    EXPECT_EQ(MyDVDClose(second), 0);
}

TEST(LibDvdRecord, SubtitleColoursAndAnglesAsLsdvdReadsThem) {
    Handle olive = Open(Discs("olive"));
    ASSERT_TRUE(olive);
    auto info = Info(*olive);
    // lsdvd -P prints the program chain's colour table as six hex digits each.
    std::string lsdvd = fixtures::RunCommand("lsdvd -P -t 1 " + fixtures::Quote(Discs("olive").string()) +
                                             " 2>/dev/null").output;
    auto at = lsdvd.find("Palette:");
    ASSERT_NE(at, std::string::npos) << lsdvd;
    std::istringstream colours(lsdvd.substr(at + 8));
    const DvdTitleInfo& sub = info->Titles[0];
    ASSERT_EQ(sub.PaletteCount, 16);
    for (int i = 0; i < 16; ++i) {
        std::string hex;
        colours >> hex;
        EXPECT_EQ(sub.Palette[i], std::stoul(hex, nullptr, 16)) << "entry " << i;
    }
    EXPECT_EQ(sub.Palette[0], 0x607B69u);  // the olive of the box, Y Cr Cb
    EXPECT_EQ(info->Titles[1].PaletteCount, 0) << "a title without subpictures has no colour table";
    for (int t = 0; t < info->TitleCount; ++t) EXPECT_EQ(info->Titles[t].AngleCount, 1);

    Handle angles = Open(Discs("angles"));
    ASSERT_TRUE(angles);
    EXPECT_EQ(Info(*angles)->Titles[0].AngleCount, 2);
}

TEST(LibDvdAngles, EachAngleReadsOnlyItsOwnInterleavedUnits) {
    Handle h = Open(Discs("angles"));
    ASSERT_TRUE(h);
    auto info = Info(*h);
    fs::path scratch = fs::temp_directory_path() / ("libdvd-angles-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::size_t total = 0;
    for (int angle : {1, 2}) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        ASSERT_EQ(MyDVDSetAngle(*h, angle), 0);
        SelectWholeTitle(*h, 0);
        std::vector<BYTE> got = ReadAll(*h);
        if (angle == 1) {
            EXPECT_EQ(TitleBytes(info->Titles[0]), std::int64_t(got.size()));
        }
        total += got.size();
        fs::path file = scratch / ("angle" + std::to_string(angle) + ".vob");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), std::streamsize(got.size()));
        // Each part is 100 pictures (4 s at 25 a second); the parts' clocks
        // run alike, so mixed units would show as 200 pictures in the same 4 s.
        auto probe = fixtures::RunCommand(
            "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
            fixtures::Quote(file.string()));
        EXPECT_EQ(std::stoi(probe.output), 100);
    }
    // Together the angles are the whole interleaved stretch, each unit once.
    EXPECT_EQ(total, FileBytes(Discs("angles") / "VIDEO_TS" / "VTS_01_1.VOB").size());
    EXPECT_EQ(MyDVDSetAngle(*h, 0), -1);
    fs::remove_all(scratch);
}

TEST(LibDvdScrambled, TitlesWhosePacketsSayScrambledAreFound) {
    Handle scrambled = Open(Discs("scrambled"));
    Handle clear = Open(Discs("olive"));
    ASSERT_TRUE(scrambled && clear);
    EXPECT_EQ(MyDVDTitleScrambled(*scrambled, 0), 1);
    EXPECT_EQ(MyDVDTitleScrambled(*scrambled, 1), 0);
    EXPECT_EQ(MyDVDTitleScrambled(*clear, 0), 0);
    EXPECT_EQ(MyDVDTitleScrambled(*clear, 7), -1);
    EXPECT_EQ(MyDVDTitleScrambled(0, 0), -1);
}

}  // namespace

namespace {

// The picture and the chapter times of every authored title, against the
// fixtures' table (which fixtures_test holds against lsdvd and ffprobe).
TEST(LibDvdTitle, PictureAndChapterTimesAsAuthored) {
    for (Disc disc : {Disc::Ntsc, Disc::Pal}) {
        Handle h = Open(fixtures::Folder(disc));
        ASSERT_TRUE(h);
        const auto& format = fixtures::Format(disc);
        for (const auto& title : fixtures::Titles()) {
            if (title.disc != disc) continue;
            SCOPED_TRACE(std::string(format.name) + " title " + std::to_string(title.number));
            const int t = title.number - 1;
            DvdTitleVideo video{};
            ASSERT_EQ(MyDVDGetTitleVideo(*h, t, &video), 0);
            EXPECT_EQ(video.Pal, disc == Disc::Pal ? 1 : 0);
            EXPECT_EQ(video.Wide, title.wide ? 1 : 0);
            EXPECT_EQ(video.Width, format.width);
            EXPECT_EQ(video.Height, format.height);

            // The IFO counts whole frames at its own BCD rate (30 for NTSC).
            double ms[kDvdMaxChapters];
            const int n = MyDVDGetChapterTimes(*h, t, ms, kDvdMaxChapters);
            ASSERT_EQ(n, int(title.chapterFrames.size()));
            for (int c = 0; c < n; ++c) {
                const int next = c + 1 < n ? title.chapterFrames[std::size_t(c) + 1] : title.frames;
                EXPECT_NEAR(ms[c], (next - title.chapterFrames[std::size_t(c)]) * 1000.0 / format.ifoFps, 1.0)
                    << "chapter " << c + 1;
            }
            EXPECT_EQ(MyDVDGetChapterTimes(*h, t, ms, 1), std::min(n, 1)) << "at most as many as asked";
        }
        DvdTitleVideo video{};
        double ms[1];
        EXPECT_EQ(MyDVDGetTitleVideo(*h, 31, &video), -1);
        EXPECT_EQ(MyDVDGetChapterTimes(*h, -1, ms, 1), -1);
        EXPECT_EQ(MyDVDGetTitleVideo(*h, 0, nullptr), -1);
    }
    DvdTitleVideo video{};
    EXPECT_EQ(MyDVDGetTitleVideo(0, 0, &video), -1);
}

}  // namespace
