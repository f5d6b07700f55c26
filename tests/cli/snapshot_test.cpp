// discreel-cli snapshot on the authored discs: the image is the picture ffmpeg
// decodes at that time of the title, in the type the extension names; what
// cannot be had ends the program with a message and no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/fixtures.h"
#include "../fixtures/temp_dir.h"

namespace fs = std::filesystem;
using fixtures::Quote;
using fixtures::RunCommand;

namespace {

using fixtures::TempDir;

// Standard error is merged into the output, so both the saved path and failure messages can be
// searched.
fixtures::CommandResult Cli(const std::string& args) {
    return RunCommand(std::string(Quote(DISCREEL_CLI)) + " snapshot " + args + " 2>&1");
}

// Frames of a file as packed RGB through ffmpeg; `filter` picks frames.
std::vector<std::string> Frames(const std::string& file, int w, int h,
                                const std::string& filter = "") {
    // -nostdin keeps ffmpeg from reading the test's standard input.
    std::string cmd = "ffmpeg -nostdin -v error -i " + Quote(file);
    // With a filter, -vsync 0 passes the selected frames through as they are, with none duplicated
    // or dropped to fill a frame rate.
    if (!filter.empty()) cmd += " -vf " + Quote(filter) + " -vsync 0";
    fixtures::CommandResult r = RunCommand(cmd + " -f rawvideo -pix_fmt rgb24 -");
    std::vector<std::string> frames;
    // Bytes per rgb24 frame, for example 640 × 480 × 3 = 921600.
    const std::size_t size = std::size_t(w) * h * 3;
    // A failed decode, empty output or output that is not a whole number of frames gives an empty
    // list, which the caller's size assertions then reject.
    if (r.exitCode != 0 || r.output.empty() || r.output.size() % size) return frames;
    for (std::size_t off = 0; off < r.output.size(); off += size)
        frames.push_back(r.output.substr(off, size));
    return frames;
}

// Peak signal-to-noise ratio in dB over all bytes: 0 when the sizes differ or are empty, 99 when
// identical, otherwise 10·log10(255² / mean squared error). A difference of 1 in every byte gives
// about 48.1.
double Psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double d =
            double(static_cast<unsigned char>(a[i])) - double(static_cast<unsigned char>(b[i]));
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// Reads entries of the file's first stream. s=x joins several fields with x, so width,height reads
// as 640x480, and trailing line ends are trimmed.
std::string Probe(const std::string& file, const std::string& entry) {
    fixtures::CommandResult r =
        RunCommand("ffprobe -v error -select_streams 0 -show_entries stream=" + entry +
                   " -of csv=p=0:s=x " + Quote(file));
    std::string s = r.output;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// One snapshot. It holds the disc in folder or ISO form, the title, the time in seconds and the
// output name, whose extension picks the image type. It also holds the codec ffprobe must report
// and the PSNR the best match must exceed.
struct ShotCase {
    fixtures::Disc disc;
    bool iso;
    int title;
    double at;
    const char* file;
    const char* codec;
    double minPsnr;
    int displayWidth;  // the title's display shape at its stored height
};

class CliSnapshot : public ::testing::TestWithParam<ShotCase> {};

TEST_P(CliSnapshot, SavesThePictureAtTheTime) {
    const ShotCase& c = GetParam();
    const fixtures::DiscFormat& format = fixtures::Format(c.disc);
    TempDir dir;
    std::string out = dir.File(c.file);
    std::string dvd = (c.iso ? fixtures::Iso(c.disc) : fixtures::Folder(c.disc)).string();
    char at[32];
    // The time is passed with three decimals, so 5.5 becomes 5.500.
    std::snprintf(at, sizeof at, "%.3f", c.at);
    fixtures::CommandResult r = Cli(Quote(dvd) + " --title " + std::to_string(c.title) + " --at " +
                                    at + " -o " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(out), std::string::npos);
    EXPECT_EQ(Probe(out, "codec_name"), c.codec);
    // The image must have the title's display width at its stored height, not the coded frame
    // size.
    EXPECT_EQ(Probe(out, "width,height"),
              std::to_string(c.displayWidth) + "x" + std::to_string(format.height));

    std::vector<std::string> shot = Frames(out, c.displayWidth, format.height);
    ASSERT_EQ(shot.size(), 1u);
    // Frame number nearest the time; for example, 0.5 s at 25 fps gives 12.5, which lround rounds
    // to 13.
    const int expected = int(std::lround(c.at * format.fpsNum / format.fpsDen));
    char filter[128];
    // Decodes frames from four before to four after that number from the title's VOB. They are
    // scaled to the snapshot's size so the byte-by-byte comparison lines up.
    std::snprintf(filter, sizeof filter, "select='between(n,%d,%d)',scale=%d:%d", expected - 4,
                  expected + 4, c.displayWidth, format.height);
    std::vector<std::string> refs =
        Frames(fixtures::TitleVob(c.disc, c.title).string(), c.displayWidth, format.height, filter);
    ASSERT_EQ(refs.size(), 9u);
    int best = -1;
    double bestPsnr = 0;
    // Keeps the frame with the highest PSNR. The strict comparison keeps the earlier frame on a
    // tie, and best stays -1 if no frame scores above 0, which fails the check below.
    for (int i = 0; i < 9; ++i)
        if (double p = Psnr(shot[0], refs[std::size_t(i)]); p > bestPsnr)
            best = expected - 4 + i, bestPsnr = p;
    // The snapshot must match a frame within one of the expected number and be close enough to it
    // in pixels.
    EXPECT_NEAR(best, expected, 1);
    EXPECT_GT(bestPsnr, c.minPsnr);
}

// PAL title 1 at 0.5 s is before either subpicture shows, so ffmpeg's
// picture (which never carries subpictures) is the judge there too.
INSTANTIATE_TEST_SUITE_P(
    Discs, CliSnapshot,
    ::testing::Values(ShotCase{fixtures::Disc::Ntsc, false, 1, 3.0, "shot.png", "png", 30, 640},
                      ShotCase{fixtures::Disc::Ntsc, true, 3, 5.5, "wide.BMP", "bmp", 28, 854},
                      ShotCase{fixtures::Disc::Pal, true, 1, 0.5, "pal.JPG", "mjpeg", 28, 768}));

// Runtime failures (disc, title, time, output folder) must exit with 1, and a bad extension or a
// missing --at with 2, each with its message. The folder being empty at the end shows that no case
// left a file or created the missing folder.
TEST(CliSnapshotErrors, EndWithAMessageAndNoFile) {
    TempDir dir;
    const std::string ntsc = Quote(fixtures::NtscFolder().string());
    const std::string png = Quote(dir.File("x.png"));
    struct Case {
        std::string args;
        int exitCode;
        const char* message;
    } cases[] = {
        {Quote(dir.File("no-such-dvd")) + " --title 1 --at 1 -o " + png, 1, "Open DVD error"},
        {ntsc + " --title 9 --at 1 -o " + png, 1, "No title 9 on this DVD (it has 3)"},
        {ntsc + " --title 0 --at 1 -o " + png, 1, "No title 0"},
        {ntsc + " --title 2 --at 2.5 -o " + png, 1, "is not inside Title_02, which lasts 2.000 s"},
        {ntsc + " --title 1 --at 1 -o " + Quote(dir.File("missing/x.png")), 1, "does not exist"},
        {ntsc + " --title 1 --at 1 -o " + Quote(dir.File("x.tiff")), 2,
         "must end in .bmp, .jpg, .jpeg, .gif or .png"},
        {ntsc + " --title 1 -o " + png, 2, "--at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fixtures::CommandResult r = Cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
