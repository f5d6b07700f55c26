// discreel-cli on the shapes of pressed discs (tests/fixtures/author_pressed.sh):
// a title of separately encoded parts whose clock restarts in every cell, the
// same title on one clock, and damaged copies of a 30 s title. ffmpeg decodes
// what was written; each part has its own colour and tone, so where colour and
// tone change tells which part plays when, and whether sound and pictures
// change together.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/fixtures.h"

namespace fs = std::filesystem;
using fixtures::Quote;
using fixtures::RunCommand;

namespace {

constexpr double kStep = 0.1;                      // analysis window, seconds
constexpr double kPartSeconds = 150 * 1001 / 30000.0;  // 150 NTSC pictures

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "discreel-pressed-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string Disc(const std::string& name) { return (fixtures::Dir() / name).string(); }

// What ffmpeg hears and sees in a file, one entry per 0.1 s: the tone's
// frequency (from zero crossings) and the picture's dominant colour
// ('R', 'G', 'B', or '.' when none dominates).
struct Track {
    std::vector<double> tones;
    std::string colours;
    double AudioSeconds() const { return double(tones.size()) * kStep; }
    double VideoSeconds() const { return double(colours.size()) * kStep; }
};

Track Analyse(const std::string& file) {
    Track t;
    auto a = RunCommand("ffmpeg -nostdin -v error -i " + Quote(file) + " -ac 1 -ar 8000 -f s16le -");
    const size_t window = size_t(8000 * kStep);
    std::vector<std::int16_t> s(a.output.size() / 2);
    std::memcpy(s.data(), a.output.data(), s.size() * 2);
    for (size_t at = 0; at + window <= s.size(); at += window) {
        int crossings = 0;
        for (size_t i = at + 1; i < at + window; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
        t.tones.push_back(crossings / 2.0 / kStep);
    }
    auto v = RunCommand("ffmpeg -nostdin -v error -i " + Quote(file) +
                        " -vf fps=10,scale=1:1 -f rawvideo -pix_fmt rgb24 -");
    for (size_t i = 0; i + 3 <= v.output.size(); i += 3) {
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(v.output[i + size_t(k)]);
        int hi = c[0] >= c[1] && c[0] >= c[2] ? 0 : c[1] >= c[2] ? 1 : 2;
        int lo = std::min({c[0], c[1], c[2]});
        t.colours += c[hi] - lo > 60 ? "RGB"[hi] : '.';
    }
    return t;
}

bool ToneIs(double heard, int tone) { return std::fabs(heard - tone) < 30; }

// The first time from `from` on where the track shows (colour, tone) for
// 0.3 s in a row; -1 when it never does.
double VideoChange(const Track& t, double from, char colour) {
    for (size_t i = size_t(std::max(0.0, from) / kStep + 0.5); i + 3 <= t.colours.size(); ++i)
        if (t.colours[i] == colour && t.colours[i + 1] == colour && t.colours[i + 2] == colour)
            return double(i) * kStep;
    return -1;
}
double AudioChange(const Track& t, double from, int tone) {
    for (size_t i = size_t(std::max(0.0, from) / kStep + 0.5); i + 3 <= t.tones.size(); ++i)
        if (ToneIs(t.tones[i], tone) && ToneIs(t.tones[i + 1], tone) && ToneIs(t.tones[i + 2], tone))
            return double(i) * kStep;
    return -1;
}

struct Stretch {
    char colour;
    int tone;
};

// Checks a written file against the stretches of the title it was cut from:
// `from`..`to` seconds of a title whose stretch k lasts `each` seconds.
void ExpectTitleStretch(const Track& t, const std::vector<Stretch>& stretches, double each, double from,
                        double to) {
    const double length = to - from;
    EXPECT_NEAR(t.AudioSeconds(), length, 0.15);
    EXPECT_NEAR(t.VideoSeconds(), length, 0.15);
    // Well inside each stretch: its colour and its tone.
    for (double u = 0.4; u < length - 0.4; u += 0.5) {
        const double title = from + u;
        const double inStretch = std::fmod(title, each);
        if (inStretch < 0.3 || inStretch > each - 0.3) continue;
        const Stretch& want = stretches[size_t(title / each)];
        const size_t i = size_t(u / kStep);
        SCOPED_TRACE("at " + std::to_string(u) + " s of the file (" + std::to_string(title) + " s of the title)");
        if (i < t.colours.size()) EXPECT_EQ(t.colours[i], want.colour);
        if (i < t.tones.size()) EXPECT_TRUE(ToneIs(t.tones[i], want.tone)) << t.tones[i] << " Hz";
    }
    // Every boundary inside the file: pictures and sound change together, on time.
    for (size_t k = 1; k < stretches.size(); ++k) {
        const double at = double(k) * each - from;
        if (at < 0.5 || at > length - 0.5) continue;
        SCOPED_TRACE("boundary at " + std::to_string(at) + " s of the file");
        const double video = VideoChange(t, at - 1.0, stretches[k].colour);
        const double audio = AudioChange(t, at - 1.0, stretches[k].tone);
        EXPECT_NEAR(video, at, 0.15);
        EXPECT_NEAR(audio, at, 0.15);
        EXPECT_NEAR(video, audio, 0.1);
    }
}

const std::vector<Stretch> kParts = {{'R', 440}, {'G', 660}, {'B', 880}};

struct Converted {
    fixtures::CommandResult run;
    std::string file;
};

Converted Convert(const TempDir& out, const std::string& disc, const std::string& extra) {
    // The smallest Flash profile: quick to encode, and ffmpeg reads it back.
    auto r = RunCommand(Quote(DISCREEL_CLI) + " convert " + Quote(disc) + " -o " + Quote(out.path()) +
                        " --profile 0 " + extra + " 2>&1");
    return {r, out.File("Title_01.flv")};
}

// ---------------------------------------------------------------- parts

struct PartsCase {
    const char* disc;
    double from, to;  // trim (0, 0: the whole title)
};

class PressedParts : public testing::TestWithParam<PartsCase> {};

TEST_P(PressedParts, EachPartPlaysInPlaceAndInSync) {
    const PartsCase& c = GetParam();
    TempDir out;
    std::string trim;
    double from = c.from, to = c.to;
    if (to == 0) {
        to = 3 * kPartSeconds;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "--trim 1:%.3f-%.3f", from, to);
        trim = text;
    }
    Converted r = Convert(out, Disc(c.disc), trim);
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_TRUE(fs::exists(r.file)) << r.run.output;
    ExpectTitleStretch(Analyse(r.file), kParts, kPartSeconds, from, to);
}

INSTANTIATE_TEST_SUITE_P(
    CellsAndClocks, PressedParts,
    testing::Values(PartsCase{"parts", 0, 0}, PartsCase{"parts", 1, 4}, PartsCase{"parts", 3, 12},
                    PartsCase{"parts", 6, 9.5}, PartsCase{"parts", 7, 14}, PartsCase{"parts", 10.2, 15},
                    PartsCase{"parts", 11, 14.5}, PartsCase{"parts-continuous", 0, 0},
                    PartsCase{"parts-continuous", 3, 12}, PartsCase{"parts-continuous", 7, 14},
                    PartsCase{"parts-continuous", 11, 14.5}),
    [](const testing::TestParamInfo<PartsCase>& info) {
        std::string name = std::string(info.param.disc[5] == '-' ? "Continuous" : "Restarting") + "_" +
                           std::to_string(int(info.param.from * 10)) + "_" +
                           std::to_string(int(info.param.to * 10));
        return name;
    });

// A snapshot in every part shows that part's picture.
TEST(PressedPartsSnapshot, EveryPartAtItsTime) {
    TempDir out;
    for (const char* disc : {"parts", "parts-continuous"}) {
        for (double at : {0.5, 2.5, 4.7, 5.4, 7.5, 9.7, 10.4, 12.5, 14.6}) {
            SCOPED_TRACE(std::string(disc) + " at " + std::to_string(at));
            const std::string png = out.File("shot.png");
            fs::remove(png);
            char cmd[64];
            std::snprintf(cmd, sizeof cmd, " snapshot --title 1 --at %.2f -o ", at);
            auto r = RunCommand(Quote(DISCREEL_CLI) + cmd + Quote(png) + " " + Quote(Disc(disc)) + " 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            Track t = Analyse(png);
            ASSERT_EQ(t.colours.size(), 1u);
            EXPECT_EQ(t.colours[0], kParts[size_t(at / kPartSeconds)].colour);
        }
    }
}

// ---------------------------------------------------------------- damage

const std::vector<Stretch> kLong30 = {{'R', 440}, {'G', 550}, {'B', 660}, {'R', 770}, {'G', 880}, {'B', 990}};

class DamagedCopy : public testing::TestWithParam<const char*> {};

// The file covers the whole title, sound and pictures stay in place and in
// sync after every damaged stretch, and the run says what was skipped.
TEST_P(DamagedCopy, ConvertsWholeAndCountsTheDamage) {
    TempDir out;
    Converted r = Convert(out, Disc(GetParam()), "");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_TRUE(fs::exists(r.file)) << r.run.output;
    const bool damaged = std::string(GetParam()) != "long30";
    EXPECT_EQ(r.run.output.find("damaged stretch") != std::string::npos, damaged) << r.run.output;
    ExpectTitleStretch(Analyse(r.file), kLong30, kPartSeconds, 0, 6 * kPartSeconds);
}

INSTANTIATE_TEST_SUITE_P(SeededDamage, DamagedCopy,
                         testing::Values("long30", "damaged-headers", "damaged-light", "damaged-heavy",
                                         "damaged-zeroed"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p; ++p)
                                 if (*p != '-') name += *p;
                             return name;
                         });

// ---------------------------------------------------------------- subtitles at a cut

// PAL title 1 shows its "en" subtitle (a white box at the bottom centre) from
// 1 s to 4 s in a single unit. A cut inside that time starts with it on screen.
double SubtitleBoxBrightness(const std::string& file, double at) {
    char filter[160];
    // The box is (260,430)-(460,530) of the 720x576 picture.
    std::snprintf(filter, sizeof filter, "scale=720:576,crop=160:60:280:450,scale=1:1");
    char seek[32];
    std::snprintf(seek, sizeof seek, "%.2f", at);
    auto r = RunCommand("ffmpeg -nostdin -v error -ss " + std::string(seek) + " -i " + Quote(file) +
                        " -frames:v 1 -vf " + filter + " -f rawvideo -pix_fmt gray -");
    return r.output.empty() ? -1 : double(static_cast<unsigned char>(r.output[0]));
}

TEST(SubtitleAtACut, ATrimInsideTheDisplayStartsWithIt) {
    TempDir withSub, without;
    const std::string pal = fixtures::PalFolder().string();
    auto a = RunCommand(Quote(DISCREEL_CLI) + " convert " + Quote(pal) + " -o " + Quote(withSub.path()) +
                        " --titles 1 --profile 0 --trim 1:3-4.5 --subtitle 0xBD20 2>&1");
    ASSERT_EQ(a.exitCode, 0) << a.output;
    auto b = RunCommand(Quote(DISCREEL_CLI) + " convert " + Quote(pal) + " -o " + Quote(without.path()) +
                        " --titles 1 --profile 0 --trim 1:3-4.5 --subtitle none 2>&1");
    ASSERT_EQ(b.exitCode, 0) << b.output;
    // Shown for the first second of the file (3 s to 4 s of the title), gone after.
    for (double at : {0.1, 0.5, 0.8}) {
        SCOPED_TRACE("at " + std::to_string(at));
        EXPECT_GT(SubtitleBoxBrightness(withSub.File("Title_01.flv"), at),
                  SubtitleBoxBrightness(without.File("Title_01.flv"), at) + 60);
    }
    EXPECT_NEAR(SubtitleBoxBrightness(withSub.File("Title_01.flv"), 1.3),
                SubtitleBoxBrightness(without.File("Title_01.flv"), 1.3), 25);
}

}  // namespace
