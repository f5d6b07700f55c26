// Sound against pictures in converted files, on the flash-and-beep title: each
// white picture's time (ffprobe's signalstats) beside the first sample of each
// beep (ffmpeg's decoding), both on the file's own clock.
#include <sstream>

#include "convert_support.h"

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
// the title's sound frames.
TEST(SoundWithPictures, MergedPiecesStayTogetherAtEveryJoin) {
    for (int frameRate : {25000, 59940}) {
        SCOPED_TRACE(frameRate);
        Job job;
        job.disc = fixtures::SyncFolder();
        for (int piece = 0; piece < 6; ++piece) job.entries.push_back({1, 0.50, 2.77});
        job.merge = true;
        job.settings = Settings("mpeg4", 320, 240, frameRate, "pcm_s16le", 48000, 2);
        job.ext = ".mkv";
        JobResult r = RunJob(job);
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.outputs.size(), 1u);
        Moments m = Measure(r.outputs[0]);
        ASSERT_EQ(m.flashes.size(), 18u);
        ASSERT_EQ(m.beeps.size(), 18u);
        const double frame = frameRate == 59940 ? 1001.0 / 60000 : 1.0 / 25;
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
        EXPECT_LT(std::abs(video - audio), frame)
            << "video ends at " << video << " s, audio at " << audio << " s";
        RecordProperty("worst_ms_" + std::to_string(frameRate), int(worst * 1000 + 0.5));
        std::printf(
            "%d: worst sound-to-picture distance %.1f ms; ends: video %.4f s, audio %.4f s\n",
            frameRate, worst * 1000, video, audio);
    }
}

}  // namespace
