// libDvd over damaged discs: the input replaces one information file of a
// small real DVD (the VOBs stay the fixture's), then the disc is described,
// and every title it claims is opened, read and searched.
//
// Input: one byte that chooses the files and how they are given, then their
// bytes. Bit 0 chooses the file (clear: VIDEO_TS.IFO, set: VTS_01_0.IFO).
// With bit 1 clear the backup copy gets the same bytes as the main file, so
// libdvdread's fall-back to it does not hide the damage; with bit 1 set two
// bytes (high first) give the main file's length, its bytes follow and the
// rest is the backup's: a main file the library turns down sends it to a
// backup damaged in another way. With bit 2 set the main file is missing.
#include <vector>

#include "fuzz_input.h"
#include "platform/libdvd/libdvd.h"

#ifndef DISCREEL_FIXTURE_DIR
#define DISCREEL_FIXTURE_DIR ""
#endif

namespace fs = std::filesystem;

namespace {

// The fixture disc: $DISCREEL_FUZZ_DVD (a VIDEO_TS folder), else the NTSC
// disc of the build's authored fixtures.
fs::path FixtureDisc() {
    if (const char* dir = std::getenv("DISCREEL_FUZZ_DVD"); dir && *dir) return dir;
    return fs::path(DISCREEL_FIXTURE_DIR) / "ntsc" / "VIDEO_TS";
}

// A copy of the fixture disc in the scratch folder: the information files
// copied (the input overwrites one of them), the VOBs linked.
const fs::path& Disc() {
    static const fs::path disc = [] {
        const fs::path from = FixtureDisc();
        const fs::path to = fuzz::ScratchDir() / "VIDEO_TS";
        fs::create_directories(to);
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
            if (e.path().extension() == ".VOB")
                fs::create_symlink(fs::absolute(e.path()), to / e.path().filename());
            else
                fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        }
        if (ec || !fs::exists(to / "VIDEO_TS.IFO")) {
            std::fprintf(stderr, "no fixture disc at %s (set DISCREEL_FUZZ_DVD)\n", from.c_str());
            std::exit(2);
        }
        return to;
    }();
    return disc;
}

std::string Original(const std::string& name) {
    std::ifstream in(FixtureDisc() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string kNames[2] = {"VIDEO_TS", "VTS_01_0"};
    static const std::string kOriginals[2] = {Original("VIDEO_TS.IFO"), Original("VTS_01_0.IFO")};
    fuzz::Input in(data, size);
    const std::uint8_t selector = in.Byte();
    const int which = selector & 1;
    const std::string_view main = selector & 2 ? in.Take(in.Word()) : std::string_view();
    const std::string_view backup = in.Rest();
    const fs::path& disc = Disc();
    if (selector & 4)
        fs::remove(disc / (kNames[which] + ".IFO"));
    else
        fuzz::WriteFile(disc / (kNames[which] + ".IFO"), selector & 2 ? main : backup);
    fuzz::WriteFile(disc / (kNames[which] + ".BUP"), backup);

    if (DvdHandle dvd = MyDVDOpen(disc.c_str())) {
        static DvdInfo info;
        MyDVDGetInfo(dvd, &info);
        std::vector<BYTE> buffer(kDvdReadBlockSize);
        const int titles = info.TitleCount < 0 ? 0 : info.TitleCount > kDvdMaxTitles ? kDvdMaxTitles : info.TitleCount;
        for (int t = 0; t < titles; ++t) {
            const int chapters = info.Titles[t].ChapterCount;
            const int angles = info.Titles[t].AngleCount;
            for (int c : {0, chapters - 1, chapters}) {
                MyDVDSetAngle(dvd, c == 0 ? 1 : c == chapters ? angles + 1 : angles);
                if (MyDVDSetArea(dvd, t, c) != 0) continue;
                MyDvdSetStopPos(dvd, t, c + 1);
                MyDVDRead(dvd, buffer.data(), int(buffer.size()));
                const LONGLONG end = MyDVDSeek(dvd, 0, 2);
                MyDVDSeek(dvd, end / 2, 0);
                MyDVDRead(dvd, buffer.data(), int(buffer.size()));
                MyDVDSeek(dvd, -kDvdSectorSize, 2);
                MyDVDRead(dvd, buffer.data(), int(buffer.size()));
            }
        }
        // A second reader on the same disc outlives the first handle.
        if (DvdHandle second = MyDVDShare(dvd)) {
            MyDVDClose(dvd);
            dvd = second;
            if (titles > 0 && MyDVDSetArea(dvd, titles - 1, 0) == 0) MyDVDRead(dvd, buffer.data(), int(buffer.size()));
        }
        MyDVDClose(dvd);
    }
    // The file back to the original for the next input.
    fuzz::WriteFile(disc / (kNames[which] + ".IFO"), kOriginals[which]);
    fuzz::WriteFile(disc / (kNames[which] + ".BUP"), kOriginals[which]);
    return 0;
}
