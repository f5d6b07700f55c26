// discreel-cli on the shapes of pressed discs (tests/fixtures/author_pressed.sh):
// a title of separately encoded parts whose clock restarts in every cell, the
// same title on one clock, and damaged copies of a 30 s title. ffmpeg decodes
// what was written; each part has its own colour and tone, so where colour and
// tone change tells which part plays when, and whether sound and pictures
// change together.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/fixtures.h"
#include "../fixtures/temp_dir.h"

namespace fs = std::filesystem;
using fixtures::Quote;
using fixtures::RunCommand;

namespace {

constexpr double kStep = 0.1;                      // analysis window, seconds
constexpr double kPartSeconds = 150 * 1001 / 30000.0;  // 150 NTSC pictures

using fixtures::TempDir;

std::string Disc(const std::string& name) { return (fixtures::Dir() / name).string(); }

// What ffmpeg hears and sees in a file: the sound as 8 kHz mono samples,
// the tone's frequency every 0.1 s (from zero crossings), and the picture's
// dominant colour every 10 ms ('R', 'G', 'B', or '.' when none dominates).
constexpr int kRate = 8000;
constexpr double kColourStep = 0.01;

struct Track {
    std::vector<std::int16_t> samples;
    std::vector<double> tones;
    std::string colours;
    double AudioSeconds() const { return double(samples.size()) / kRate; }
    double VideoSeconds() const { return double(colours.size()) * kColourStep; }
    char ColourAt(double t) const {
        size_t i = size_t(t / kColourStep);
        return i < colours.size() ? colours[i] : '?';
    }
    // How strongly the 20 ms of sound from t on carry a tone (Goertzel).
    double Power(double t, int tone) const {
        const size_t n = kRate / 50, at = size_t(std::max(0.0, t) * kRate);
        if (at + n > samples.size()) return 0;
        const double k = 2 * std::cos(2 * M_PI * tone / kRate);
        double s1 = 0, s2 = 0;
        for (size_t i = at; i < at + n; ++i) {
            double s0 = samples[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    }
};

// The dominant colour of each picture of a file (after `filter`).
std::string Colours(const std::string& file, const std::string& filter) {
    auto v = RunCommand("ffmpeg -nostdin -v error -i " + Quote(file) + filter + " -f rawvideo -pix_fmt rgb24 -");
    std::string colours;
    for (size_t i = 0; i + 3 <= v.output.size(); i += 3) {
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(v.output[i + size_t(k)]);
        int hi = c[0] >= c[1] && c[0] >= c[2] ? 0 : c[1] >= c[2] ? 1 : 2;
        int lo = std::min({c[0], c[1], c[2]});
        colours += c[hi] - lo > 60 ? "RGB"[hi] : '.';
    }
    return colours;
}

Track Analyse(const std::string& file) {
    Track t;
    auto a = RunCommand("ffmpeg -nostdin -v error -i " + Quote(file) + " -ac 1 -ar 8000 -f s16le -");
    t.samples.resize(a.output.size() / 2);
    std::memcpy(t.samples.data(), a.output.data(), t.samples.size() * 2);
    const size_t window = size_t(kRate * kStep);
    for (size_t at = 0; at + window <= t.samples.size(); at += window) {
        int crossings = 0;
        for (size_t i = at + 1; i < at + window; ++i) crossings += (t.samples[i - 1] < 0) != (t.samples[i] < 0);
        t.tones.push_back(crossings / 2.0 / kStep);
    }
    t.colours = Colours(file, " -vf fps=100,scale=1:1");
    return t;
}

bool ToneIs(double heard, int tone) { return std::fabs(heard - tone) < 30; }

// Where, from `from` on, the pictures turn to `colour` and stay for 0.3 s;
// -1 when they never do.
double VideoChange(const Track& t, double from, char colour) {
    const size_t run = size_t(0.3 / kColourStep);
    for (size_t i = size_t(std::max(0.0, from) / kColourStep + 0.5); i + run <= t.colours.size(); ++i)
        if (t.colours.compare(i, run, std::string(run, colour)) == 0) return double(i) * kColourStep;
    return -1;
}
// Where, from `from` on, the tone `after` takes over from `before` for 0.3 s.
double AudioChange(const Track& t, double from, int before, int after) {
    for (double at = std::max(0.0, from); at + 0.3 < t.AudioSeconds(); at += 0.005) {
        bool held = true;
        for (double u = at; u < at + 0.3 && held; u += 0.02) held = t.Power(u, after) > 4 * t.Power(u, before);
        if (held) return at;
    }
    return -1;
}

struct Stretch {
    char colour;
    int tone;
};

// Checks a written file against the stretches of the title it was cut from:
// `from`..`to` seconds of a title whose stretch k lasts `each` seconds. A
// damaged title may miss its colour or tone at up to `misses` of the points
// looked at (what the damaged places held), and `boundaryMisses` of the
// places where a stretch changes may be unreadable (damage right there).
struct Tolerance {
    double misses = 0;
    int boundaryMisses = 0;
};

void ExpectTitleStretch(const Track& t, const std::vector<Stretch>& stretches, double each, double from,
                        double to, Tolerance tol = {}) {
    const double misses = tol.misses;
    const double length = to - from;
    EXPECT_NEAR(t.AudioSeconds(), length, 0.15);
    EXPECT_NEAR(t.VideoSeconds(), length, 0.15);
    // Well inside each stretch: its colour and its tone.
    int looked = 0, wrong = 0;
    std::string where;
    for (double u = 0.4; u < length - 0.4; u += 0.5) {
        const double title = from + u;
        const double inStretch = std::fmod(title, each);
        if (inStretch < 0.3 || inStretch > each - 0.3) continue;
        const Stretch& want = stretches[size_t(title / each)];
        const size_t i = size_t(u / kStep);
        ++looked;
        if (t.ColourAt(u) != want.colour || i >= t.tones.size() || !ToneIs(t.tones[i], want.tone)) {
            ++wrong;
            char text[96];
            std::snprintf(text, sizeof text, " %.1f s (%c, %.0f Hz)", u, t.ColourAt(u), i < t.tones.size() ? t.tones[i] : 0.0);
            where += text;
        }
    }
    EXPECT_LE(wrong, int(misses * looked)) << "wrong colour or tone at" << where;
    // Every boundary inside the file: pictures and sound change together, on time.
    int offBoundaries = 0;
    std::string off;
    for (size_t k = 1; k < stretches.size(); ++k) {
        const double at = double(k) * each - from;
        if (at < 0.5 || at > length - 0.5) continue;
        const double video = VideoChange(t, at - 1.0, stretches[k].colour);
        const double audio = AudioChange(t, at - 1.0, stretches[k - 1].tone, stretches[k].tone);
        const bool placed = std::fabs(video - at) <= 0.15 && std::fabs(audio - at) <= 0.15;
        if (!placed || std::fabs(video - audio) > 0.1 || video < 0 || audio < 0) {
            ++offBoundaries;
            char text[128];
            std::snprintf(text, sizeof text, " [%.3f s: pictures %.3f, sound %.3f]", at, video, audio);
            off += text;
        }
    }
    EXPECT_LE(offBoundaries, tol.boundaryMisses) << "boundaries off:" << off;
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

// A title of a disc, whole or trimmed.
struct TrimCase {
    const char* disc;
    double from, to;  // trim (0, 0: the whole title)
    std::string Option() const {
        if (to == 0) return "";
        char text[64];
        std::snprintf(text, sizeof text, "--trim 1:%.3f-%.3f", from, to);
        return text;
    }
};

// ---------------------------------------------------------------- parts

class PressedParts : public testing::TestWithParam<TrimCase> {};

TEST_P(PressedParts, EachPartPlaysInPlaceAndInSync) {
    const TrimCase& c = GetParam();
    TempDir out;
    const double from = c.from, to = c.to == 0 ? 3 * kPartSeconds : c.to;
    Converted r = Convert(out, Disc(c.disc), c.Option());
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_TRUE(fs::exists(r.file)) << r.run.output;
    ExpectTitleStretch(Analyse(r.file), kParts, kPartSeconds, from, to);
}

INSTANTIATE_TEST_SUITE_P(
    CellsAndClocks, PressedParts,
    testing::Values(TrimCase{"parts", 0, 0}, TrimCase{"parts", 1, 4}, TrimCase{"parts", 3, 12},
                    TrimCase{"parts", 6, 9.5}, TrimCase{"parts", 7, 14}, TrimCase{"parts", 10.2, 15},
                    TrimCase{"parts", 11, 14.5}, TrimCase{"parts-continuous", 0, 0},
                    TrimCase{"parts-continuous", 3, 12}, TrimCase{"parts-continuous", 7, 14},
                    TrimCase{"parts-continuous", 11, 14.5}),
    [](const testing::TestParamInfo<TrimCase>& info) {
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
            std::string colours = Colours(png, " -vf scale=1:1");
            ASSERT_EQ(colours.size(), 1u);
            EXPECT_EQ(colours[0], kParts[size_t(at / kPartSeconds)].colour);
        }
    }
}

// ---------------------------------------------------------------- damage

const std::vector<Stretch> kLong30 = {{'R', 440}, {'G', 550}, {'B', 660}, {'R', 770}, {'G', 880}, {'B', 990}};

struct DamageCase {
    const char* disc;
    Tolerance tolerance;
};

class DamagedCopy : public testing::TestWithParam<DamageCase> {};

// Where each stretch of long30 begins in a converted file: pictures and
// sound; -1 where damage hides the change.
struct Change {
    double video, audio;
};

std::vector<Change> Changes(const Track& t) {
    std::vector<Change> out;
    for (size_t k = 1; k < kLong30.size(); ++k) {
        const double at = double(k) * kPartSeconds;
        out.push_back({VideoChange(t, at - 1.0, kLong30[k].colour),
                       AudioChange(t, at - 1.0, kLong30[k - 1].tone, kLong30[k].tone)});
    }
    return out;
}

// The undamaged title converted once: what a damaged copy is held to.
const std::vector<Change>& SoundChanges() {
    static const std::vector<Change> changes = [] {
        TempDir out;
        Converted r = Convert(out, Disc("long30"), "");
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        return Changes(Analyse(r.file));
    }();
    return changes;
}

// The file covers the whole title, sound and pictures stay in place and in
// sync after every damaged stretch, and the run says what was skipped.
TEST_P(DamagedCopy, ConvertsWholeAndCountsTheDamage) {
    const DamageCase& c = GetParam();
    TempDir out;
    Converted r = Convert(out, Disc(c.disc), "");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_TRUE(fs::exists(r.file)) << r.run.output;
    const bool damaged = std::string(c.disc) != "long30";
    EXPECT_EQ(r.run.output.find("damaged stretch") != std::string::npos, damaged) << r.run.output;
    // Flipped bits in a damaged header are not encryption; and the decoders'
    // complaints about every concealed picture stay a count, not a flood.
    EXPECT_EQ(r.run.output.find("encrypted"), std::string::npos) << r.run.output;
    EXPECT_LT(std::count(r.run.output.begin(), r.run.output.end(), '\n'), 20) << r.run.output;
    const Track track = Analyse(r.file);
    ExpectTitleStretch(track, kLong30, kPartSeconds, 0, 6 * kPartSeconds, c.tolerance);
    // What survived plays at the time it has in the undamaged title, to a
    // picture: damage skipped is never time taken from what follows. Damage
    // right at a change moves that change (the check above counts those), so
    // the middle of the offsets is held: a shift moves most of them.
    const std::vector<Change> sound = SoundChanges(), got = Changes(track);
    ASSERT_EQ(got.size(), sound.size());
    std::vector<double> video, audio;
    std::string offsets;
    for (size_t k = 0; k < got.size(); ++k) {
        ASSERT_GE(sound[k].video, 0);
        ASSERT_GE(sound[k].audio, 0);
        if (got[k].video >= 0) video.push_back(got[k].video - sound[k].video);
        if (got[k].audio >= 0) audio.push_back(got[k].audio - sound[k].audio);
        char text[64];
        std::snprintf(text, sizeof text, " %+.3f/%+.3f", got[k].video - sound[k].video, got[k].audio - sound[k].audio);
        offsets += text;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 1e9 : v[v.size() / 2];
    };
    EXPECT_NEAR(median(video), 0, 0.02) << "pictures/sound against long30:" << offsets;
    EXPECT_NEAR(median(audio), 0, 0.02) << "pictures/sound against long30:" << offsets;
}

// The damaged copies lose what their damaged places held: a few points of
// wrong colour or tone, and with heavy damage one boundary hidden by it.
// A header whose clock is damaged a little ahead once made the packs after
// it look like a new clock, and moved the rest of the title late
// (damaged-headers, by 0.33 s and then 0.06 s more).
INSTANTIATE_TEST_SUITE_P(SeededDamage, DamagedCopy,
                         testing::Values(DamageCase{"long30", {}}, DamageCase{"damaged-headers", {0.2, 1}},
                                         DamageCase{"damaged-light", {0.2, 0}},
                                         DamageCase{"damaged-heavy", {0.2, 1}},
                                         DamageCase{"damaged-zeroed", {0.2, 0}}),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             std::string name;
                             for (const char* p = info.param.disc; *p; ++p)
                                 if (*p != '-') name += *p;
                             return name;
                         });

// ---------------------------------------------------------------- the damage count

// The count the run reported ("N damaged stretches skipped"), 0 when none.
int ReportedDamage(const std::string& output) {
    const size_t at = output.find(" damaged stretch");
    if (at == std::string::npos) return 0;
    size_t from = at;
    while (from > 0 && std::isdigit(static_cast<unsigned char>(output[from - 1]))) --from;
    return std::stoi(output.substr(from, at - from));
}

// Where the zeroed runs of damaged-spots lie in the title: found in its VOB
// (no sector of a VOB is all zeroes: each starts with a pack header) and
// placed in time by ffprobe's packet times of long30 around them (both
// streams: the sound lies ahead of the pictures in the data).
struct Spot {
    double from, to;
};

std::vector<Spot> Spots() {
    std::vector<std::pair<long, long>> runs;
    {
        std::FILE* f = std::fopen((Disc("damaged-spots") + "/VIDEO_TS/VTS_01_1.VOB").c_str(), "rb");
        if (!f) return {};
        std::vector<char> sector(2048);
        for (long pos = 0; std::fread(sector.data(), 1, sector.size(), f) == sector.size();
             pos += 2048) {
            if (std::any_of(sector.begin(), sector.end(), [](char c) { return c != 0; })) continue;
            if (!runs.empty() && runs.back().second == pos)
                runs.back().second = pos + 2048;
            else
                runs.push_back({pos, pos + 2048});
        }
        std::fclose(f);
    }
    auto probe = RunCommand("ffprobe -v error -show_entries packet=pts_time,pos -of csv=p=0 " +
                            Quote(Disc("long30") + "/VIDEO_TS/VTS_01_1.VOB"));
    std::vector<std::pair<long, double>> packets;  // position, time
    double first = 1e9;
    for (size_t at = 0; at < probe.output.size();) {
        size_t end = probe.output.find('\n', at);
        if (end == std::string::npos) end = probe.output.size();
        double t = 0;
        long pos = 0;
        if (std::sscanf(probe.output.c_str() + at, "%lf,%ld", &t, &pos) == 2) {
            packets.push_back({pos, t});
            first = std::min(first, t);
        }
        at = end + 1;
    }
    std::vector<Spot> spots;
    for (const auto& [lo, hi] : runs) {
        Spot s{1e9, -1e9};
        for (const auto& [pos, t] : packets) {
            if (pos >= lo - 65536 && pos < hi + 65536) {
                s.from = std::min(s.from, t - first);
                s.to = std::max(s.to, t - first);
            }
        }
        spots.push_back(s);
    }
    return spots;
}

class DamageCount : public testing::TestWithParam<TrimCase> {};

// The count is of the damage within the converted span, read once: not what
// the seek before the span or the reading past its end met, nor what an
// earlier start of the pipeline read. So it is the same on every run, and
// on damaged-spots it is the number of runs of zeroes inside the span.
TEST_P(DamageCount, SameOnEveryRunAndOnlyInTheConvertedSpan) {
    const TrimCase& c = GetParam();
    std::vector<int> counts;
    for (int run = 0; run < 2; ++run) {
        TempDir out;
        Converted r = Convert(out, Disc(c.disc), c.Option());
        ASSERT_EQ(r.run.exitCode, 0) << r.run.output;
        counts.push_back(ReportedDamage(r.run.output));
    }
    EXPECT_EQ(counts[0], counts[1]);
    if (std::string(c.disc) != "damaged-spots") {
        EXPECT_GE(counts[0], 1);  // damaged-heavy is damaged all over
        return;
    }
    const std::vector<Spot> spots = Spots();
    ASSERT_EQ(spots.size(), 3u);
    const double from = c.from, to = c.to > 0 ? c.to : 1e9;
    int inside = 0;
    for (const Spot& s : spots) {
        // A case whose trim cuts near a run of zeroes would not say which
        // side it belongs to.
        ASSERT_TRUE(from + 0.5 <= s.from || from >= s.to + 0.5)
            << "the trim starts at a damaged place";
        ASSERT_TRUE(to + 0.5 <= s.from || to >= s.to + 0.5) << "the trim ends at a damaged place";
        inside += from < s.from && s.to < to ? 1 : 0;
    }
    EXPECT_EQ(counts[0], inside);
}

INSTANTIATE_TEST_SUITE_P(
    Trims, DamageCount,
    testing::Values(TrimCase{"damaged-heavy", 3, 9}, TrimCase{"damaged-heavy", 12, 18},
                    TrimCase{"damaged-heavy", 20, 26}, TrimCase{"damaged-spots", 0, 0},
                    TrimCase{"damaged-spots", 2, 8}, TrimCase{"damaged-spots", 7.3, 14},
                    TrimCase{"damaged-spots", 4, 17}, TrimCase{"damaged-spots", 16.5, 30},
                    TrimCase{"damaged-spots", 18, 23.2}),
    [](const testing::TestParamInfo<TrimCase>& info) {
        std::string name = info.param.disc[8] == 'h' ? "Heavy" : "Spots";
        return name + "_" + std::to_string(int(info.param.from * 10)) + "_" +
               std::to_string(int(info.param.to * 10));
    });

// ---------------------------------------------------------------- subtitles at a cut

// PAL title 1 shows its "en" subtitle (a white box at the bottom centre) from
// 1 s to 4 s in a single unit. A cut inside that time starts with it on screen.
std::string SubtitleBox(const std::string& file, double at) {
    // The box is (260,430)-(460,530) of the 720x576 picture.
    char seek[32];
    std::snprintf(seek, sizeof seek, "%.2f", at);
    auto r = RunCommand("ffmpeg -nostdin -v error -ss " + std::string(seek) + " -i " + Quote(file) +
                        " -frames:v 1 -vf scale=720:576,crop=200:100:260:430,scale=40:20 -f rawvideo -pix_fmt gray -");
    return r.output;
}

double MeanDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(double(static_cast<unsigned char>(a[i])) - double(static_cast<unsigned char>(b[i])));
    return sum / double(a.size());
}

TEST(SubtitleAtACut, ATrimInsideTheDisplayStartsWithIt) {
    TempDir withSub, without;
    const std::string pal = fixtures::PalFolder().string();
    auto a = RunCommand(Quote(DISCREEL_CLI) + " convert " + Quote(pal) + " -o " + Quote(withSub.path()) +
                        " --titles 1 --profile 0 --trim 1:3.6-5 --subtitle 0xBD20 2>&1");
    ASSERT_EQ(a.exitCode, 0) << a.output;
    auto b = RunCommand(Quote(DISCREEL_CLI) + " convert " + Quote(pal) + " -o " + Quote(without.path()) +
                        " --titles 1 --profile 0 --trim 1:3.6-5 --subtitle none 2>&1");
    ASSERT_EQ(b.exitCode, 0) << b.output;
    const std::string with = withSub.File("Title_01.flv"), plain = without.File("Title_01.flv");
    // Shown for the first 0.4 s of the file (3.6 s to 4 s of the title), gone after.
    for (double at : {0.05, 0.2, 0.3}) {
        SCOPED_TRACE("at " + std::to_string(at));
        EXPECT_GT(MeanDifference(SubtitleBox(with, at), SubtitleBox(plain, at)), 40);
    }
    EXPECT_LT(MeanDifference(SubtitleBox(with, 0.8), SubtitleBox(plain, 0.8)), 10);
}

}  // namespace
