// Sound against pictures in converted files, on the flash-and-beep title: each
// white picture's time (ffprobe's signalstats) beside the first sample of each
// beep (ffmpeg's decoding), both on the file's own clock.
#include <sstream>

#include "convert_support.h"
#include "platform/framework/thread_budget.h"

namespace {

using namespace convtest;

struct Moments {
    std::vector<double> flashes, beeps;  // seconds
};

double StartTime(const std::string& file, const char* stream) {
    std::string t = Run(std::string("ffprobe -v error -select_streams ") + stream +
                        " -show_entries stream=start_time -of csv=p=0 " + Quote(file));
    return t.empty() || t[0] == 'N' ? 0.0 : std::stod(t);
}

// Where a stream's last packet ends, in seconds. Matroska leaves out a
// picture's duration it cannot hold in whole milliseconds (1001/60000 s):
// such a picture lasts the stream's frame period.
double StreamEnd(const std::string& file, const char* stream) {
    const std::string rate = Run(std::string("ffprobe -v error -select_streams ") + stream +
                                 " -show_entries stream=r_frame_rate -of csv=p=0 " + Quote(file));
    const double period = rate.empty() || Rational(rate) <= 0 ? 0 : 1 / Rational(rate);
    std::stringstream lines(Run(std::string("ffprobe -v error -select_streams ") + stream +
                                " -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                                Quote(file)));
    std::string line;
    double end = -1;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos || line[0] == 'N') continue;
        const std::string duration = line.substr(comma + 1);
        end = std::max(end,
                       std::stod(line) +
                           (duration.empty() || duration[0] == 'N' ? period : std::stod(duration)));
    }
    return end;
}

Moments Measure(const std::string& file) {
    Moments m;
    // A flash repeated over several output frames counts once, at its first.
    std::string stats = Run("ffprobe -v error -f lavfi -i " + Quote("movie=" + file + ",signalstats") +
                            " -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0");
    std::stringstream lines(stats);
    std::string line;
    bool inFlash = false;
    while (std::getline(lines, line)) {
        auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const bool white = std::stod(line.substr(comma + 1)) > 128;
        if (white && !inFlash) m.flashes.push_back(std::stod(line.substr(0, comma)));
        inFlash = white;
    }
    const int rate = 48000;
    std::vector<std::int16_t> pcm = Sound(file, rate);
    const double start = StartTime(file, "a:0");
    const int threshold = std::max(Peak(pcm) / 4, 1000);
    std::int64_t lastLoud = -rate;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        if (std::abs(int(pcm[i])) < threshold) continue;
        if (std::int64_t(i) - lastLoud > rate * 3 / 10) m.beeps.push_back(start + double(i) / rate);
        lastLoud = std::int64_t(i);
    }
    return m;
}

// Six pieces of the title, each cut between two pictures and holding the
// flashes at 1 s, 2 s and 3 s, merged into one file: five joins, each leaving
// the sound of the piece before it a little longer than its pictures. Every
// beep stays within one output frame of its flash, at the first join as at
// the last, and the file's sound and pictures end within a frame of each
// other; at the title's own 25 fps as at 59.94, whose frame is shorter than
// the title's sound frames. A slow encoder on threads of its own (H.264 and
// H.265 with two threads) still has pictures queued when the next entry starts: its
// sound starts where the pictures handed in end, not the ones encoded.
struct MergeCase {
    const char* codec;
    int frameRate;
    int threads;
    const char* ext;
};

TEST(SoundWithPictures, MergedPiecesStayTogetherAtEveryJoin) {
    const int budget = framework::ThreadBudget();
    for (const MergeCase& c : {MergeCase{"mpeg4", 25000, budget, ".mkv"}, MergeCase{"mpeg4", 59940, budget, ".mkv"},
                               MergeCase{"libx264", 25000, 2, ".mp4"}, MergeCase{"libx265", 25000, 2, ".mkv"}}) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.frameRate) + " threads " +
                     std::to_string(c.threads));
        framework::SetThreadBudget(c.threads);
        Job job;
        job.disc = fixtures::SyncFolder();
        for (int piece = 0; piece < 6; ++piece) job.entries.push_back({1, 0.50, 2.77});
        job.merge = true;
        const bool modern = std::string(c.codec) != "mpeg4";
        job.settings = Settings(c.codec, modern ? 720 : 320, modern ? 576 : 240, c.frameRate,
                                modern ? "aac" : "pcm_s16le", 48000, 2);
        job.ext = c.ext;
        JobResult r = RunJob(job);
        framework::SetThreadBudget(budget);
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.outputs.size(), 1u);
        Moments m = Measure(r.outputs[0]);
        ASSERT_EQ(m.flashes.size(), 18u);
        ASSERT_EQ(m.beeps.size(), 18u);
        const double frame = c.frameRate == 59940 ? 1001.0 / 60000 : 1.0 / 25;
        double worst = 0;
        for (std::size_t i = 0; i < m.flashes.size(); ++i) {
            const double apart = m.beeps[i] - m.flashes[i];
            EXPECT_LT(std::abs(apart), frame)
                << "flash " << i << " (piece " << i / 3 + 1 << ") at " << m.flashes[i]
                << " s, its beep at " << m.beeps[i] << " s";
            worst = std::max(worst, std::abs(apart));
        }
        const double video = StreamEnd(r.outputs[0], "v:0"), audio = StreamEnd(r.outputs[0], "a:0");
        EXPECT_GT(video, 6 * 2.2);
        // AAC ends on a whole frame of its own (21 ms) beyond the pictures.
        EXPECT_LT(std::abs(video - audio), modern ? frame + 1024.0 / 48000 : frame)
            << "video ends at " << video << " s, audio at " << audio << " s";
        RecordProperty(std::string("worst_ms_") + c.codec + "_" + std::to_string(c.frameRate) + "_" +
                           std::to_string(c.threads),
                       int(worst * 1000 + 0.5));
        std::printf("%s %d, %d threads: worst sound-to-picture distance %.1f ms; ends: video %.4f s, audio %.4f s\n",
                    c.codec, c.frameRate, c.threads, worst * 1000, video, audio);
    }
}

// Where, in a file made of parts of one colour and one tone each, the pictures
// and the sound change from part k - 1 to part k (seconds, -1 when never).
struct Join {
    double pictures = -1, sound = -1;
};

// How strongly `tone` sounds in the 20 ms from sample `at` (Goertzel).
double TonePower(const std::vector<std::int16_t>& pcm, int rate, std::size_t at, int tone) {
    const std::size_t n = std::size_t(rate) / 50;
    if (at + n > pcm.size()) return 0;
    const double k = 2 * std::cos(2 * M_PI * tone / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        const double s0 = pcm[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The twelve parts of the joins title: colours red, green, blue in turn, part
// k's tone 300 + 100 k Hz, 30 NTSC pictures each.
std::vector<Join> MeasureJoins(const std::string& file, int parts) {
    std::vector<Join> joins(static_cast<std::size_t>(parts), Join{});
    // The dominant colour of every picture, and the stream's rate.
    const double rate = Rational(Run("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                                     "-of csv=p=0 " + Quote(file)));
    const std::string rgb = Run("ffmpeg -nostdin -v error -i " + Quote(file) +
                                " -vf scale=1:1 -f rawvideo -pix_fmt rgb24 -");
    std::vector<int> colour;
    for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3) {
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(rgb[i + std::size_t(k)]);
        colour.push_back(c[0] >= c[1] && c[0] >= c[2] ? 0 : c[1] >= c[2] ? 1 : 2);
    }
    const double videoStart = StartTime(file, "v:0");
    std::size_t from = 0;
    for (int k = 1; k < parts && rate > 0; ++k) {
        for (std::size_t i = from; i < colour.size(); ++i)
            if (colour[i] == k % 3) {
                joins[std::size_t(k)].pictures = videoStart + double(i) / rate;
                from = i;
                break;
            }
    }
    const int audioRate = 48000;
    const std::vector<std::int16_t> pcm = Sound(file, audioRate);
    const double audioStart = StartTime(file, "a:0");
    std::size_t at = 0;
    for (int k = 1; k < parts; ++k) {
        const int before = 300 + 100 * (k - 1), after = 300 + 100 * k;
        // The first 20 ms window in which the new tone is the stronger one is
        // the one half over the change.
        for (; at + audioRate / 50 <= pcm.size(); at += audioRate / 1000) {
            if (TonePower(pcm, audioRate, at, after) > TonePower(pcm, audioRate, at, before)) {
                joins[std::size_t(k)].sound = audioStart + double(at + audioRate / 100) / audioRate;
                break;
            }
        }
    }
    return joins;
}

// A title of twelve separately encoded parts whose sound runs 50 ms past their
// pictures: at every restart of the clock the ending part's sound stops where
// its pictures end, so each join's tone changes with its colour (within a
// frame, at the first join as at the eleventh: no lag adds up), and the file
// lasts as long as the parts' pictures.
TEST(SoundWithPictures, PartsOfATitleJoinWithoutLag) {
    Job job;
    job.disc = fixtures::JoinsFolder();
    job.entries.push_back({1});
    job.settings = Settings("mpeg4", 320, 240, 29970, "pcm_s16le", 48000, 2);
    job.ext = ".mkv";
    JobResult r = RunJob(job);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.outputs.size(), 1u);
    const int parts = 12;
    const double frame = 1001.0 / 30000;
    const std::vector<Join> joins = MeasureJoins(r.outputs[0], parts);
    double worst = 0;
    for (int k = 1; k < parts; ++k) {
        const Join& j = joins[std::size_t(k)];
        ASSERT_GE(j.pictures, 0) << "join " << k << ": the colour never changes";
        ASSERT_GE(j.sound, 0) << "join " << k << ": the tone never changes";
        EXPECT_NEAR(j.pictures, k * 30 * frame, frame) << "join " << k;
        EXPECT_LT(std::abs(j.sound - j.pictures), frame)
            << "join " << k << ": pictures change at " << j.pictures << " s, sound at " << j.sound << " s";
        worst = std::max(worst, std::abs(j.sound - j.pictures));
        std::printf("join %2d: pictures %.3f s, sound %+.1f ms\n", k, j.pictures, (j.sound - j.pictures) * 1000);
    }
    const double video = StreamEnd(r.outputs[0], "v:0"), audio = StreamEnd(r.outputs[0], "a:0");
    EXPECT_NEAR(video, parts * 30 * frame, frame);
    EXPECT_NEAR(audio, parts * 30 * frame, frame);
    const double length = std::stod(convtest::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                        Quote(r.outputs[0])));
    EXPECT_NEAR(length, parts * 30 * frame, frame);
    RecordProperty("worst_join_ms", int(worst * 1000 + 0.5));
    std::printf("worst join %.1f ms; ends: video %.4f s, audio %.4f s, file %.3f s\n", worst * 1000, video, audio,
                length);
}

}  // namespace
