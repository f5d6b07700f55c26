// discreel-cli convert and the shape and timing of the pictures it writes:
// deinterlacing and inverse telecine, the title's display aspect, the source
// frame rate and exact fractional rates. Judged with ffprobe and ffmpeg's own
// filters on the files written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "../fixtures/fixtures.h"
#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Cli;
using fixtures::Quote;
using json = nlohmann::json;

constexpr const char* kMp4 = "\"MP4 H.264 + AAC 640x480\"";

fs::path VideoFolder() { return fixtures::Dir() / "video"; }  // author_video.sh

fs::path OutDir() { return cli_test::OutDir("tmp-cli-picture"); }

// Converts one title; the file written, or an empty path (with the failure
// recorded) when the CLI failed.
fs::path Convert(const fs::path& disc, int title, const std::string& options, const std::string& ext,
                 const fs::path& out) {
    auto r = Cli("convert " + Quote(disc.string()) + " -o " + Quote(out.string()) + " --titles " +
                 std::to_string(title) + " " + options);
    char name[32];
    std::snprintf(name, sizeof name, "Title_%02d%s", title, ext.c_str());
    const fs::path file = out / name;
    if (r.exitCode != 0 || !fs::exists(file)) {
        ADD_FAILURE() << r.output;
        return {};
    }
    return file;
}

json VideoStream(const fs::path& file) {
    auto r = fixtures::RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_streams -of json " +
                                  Quote(file.string()));
    json j = json::parse(r.output, nullptr, false);
    if (j.is_discarded() || j["streams"].empty()) return json::object();
    return j["streams"][0];
}

// Mean absolute difference between each picture line and the next, over every
// picture: vertical stripes have none, a comb of two moments has much.
double LineToLineEnergy(const fs::path& file) {
    auto r = fixtures::RunCommand(
        "ffmpeg -v error -nostdin -i " + Quote(file.string()) +
        " -vf \"format=gray,split[a][b];[a]crop=iw:ih-1:0:0[u];[b]crop=iw:ih-1:0:1[d];"
        "[u][d]blend=all_mode=difference,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-\""
        " -f null -");
    std::istringstream lines(r.output);
    std::string line;
    double sum = 0;
    int n = 0;
    while (std::getline(lines, line)) {
        const auto at = line.find("lavfi.signalstats.YAVG=");
        if (at == std::string::npos) continue;
        sum += std::stod(line.substr(at + 23));
        ++n;
    }
    return n ? sum / n : -1;
}

// Where a stream's last packet ends, in seconds.
double StreamEnd(const fs::path& file, const char* stream) {
    auto r = fixtures::RunCommand("ffprobe -v error -select_streams " + std::string(stream) +
                                  " -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                                  Quote(file.string()));
    std::istringstream lines(r.output);
    std::string line;
    double end = -1;
    while (std::getline(lines, line)) {
        double pts = 0, duration = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2) end = std::max(end, pts + duration);
    }
    return end;
}

// The picture area cropdetect finds inside the black bars, as "WxH".
std::string PictureArea(const fs::path& file) {
    auto r = fixtures::RunCommand("ffmpeg -v info -nostdin -ss 1 -i " + Quote(file.string()) +
                                  " -frames:v 10 -vf cropdetect=limit=24:round=2:reset=0 -f null - 2>&1");
    const auto at = r.output.rfind("crop=");
    if (at == std::string::npos) return {};
    const std::string crop = r.output.substr(at + 5);
    int w = 0, h = 0;
    std::sscanf(crop.c_str(), "%d:%d", &w, &h);
    return std::to_string(w) + "x" + std::to_string(h);
}

TEST(ConvertPictures, AutoLeavesNoCombOnFieldsOrTelecinedFilm) {
    struct Case {
        int title;
        const char* what;
    } cases[] = {{1, "shot as fields"}, {2, "hard-telecined film"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two seconds from the middle of the title show the comb as well as
        // the whole title does, in a third of the time.
        const std::string common = std::string("--profile ") + kMp4 + " --size 720x480 --video-bitrate 8000000" +
                                   " --trim " + std::to_string(c.title) + ":2-4";
        const fs::path out = OutDir() / std::to_string(c.title);
        fs::create_directories(out / "auto");
        fs::create_directories(out / "off");
        const fs::path autoFile = Convert(VideoFolder(), c.title, common, ".mp4", out / "auto");
        const fs::path offFile = Convert(VideoFolder(), c.title, common + " --deinterlace off", ".mp4", out / "off");
        if (autoFile.empty() || offFile.empty()) continue;
        const double combed = LineToLineEnergy(offFile), clean = LineToLineEnergy(autoFile);
        // Without the stage the comb shows (the measure sees it); with it, the
        // moving stripes are whole again.
        EXPECT_GT(combed, 8.0);
        EXPECT_GE(clean, 0.0);
        EXPECT_LT(clean, 2.0) << "combed without deinterlacing: " << combed;
    }
}

TEST(ConvertPictures, SourceRateFollowsTheTitle) {
    struct Case {
        fs::path disc;
        int title;
        const char* options;
        const char* rate;
        double frames;  // for the title's length
    } cases[] = {
        {fixtures::PalFolder(), 1, "", "25/1", 6 * 25.0},
        {fixtures::NtscFolder(), 1, "--trim 1:0-6", "30000/1001", 6 * 29.97},
        {VideoFolder(), 2, "", "24000/1001", 6 * 23.976},  // film: the pulldown undone
        {VideoFolder(), 2, "--deinterlace off", "30000/1001", 6 * 29.97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc.string() + " " + std::to_string(c.title) + " " + c.options);
        const fs::path out = OutDir() / std::to_string(&c - cases);
        fs::create_directories(out);
        const fs::path file = Convert(c.disc, c.title,
                                      std::string("--profile ") + kMp4 + " --size 320x240 --fps source " + c.options,
                                      ".mp4", out);
        if (file.empty()) continue;
        const json v = VideoStream(file);
        EXPECT_EQ(v.value("r_frame_rate", ""), c.rate);
        EXPECT_NEAR(std::stod(v.value("nb_read_packets", "0")), c.frames, 3.0);
    }
}

TEST(ConvertPictures, KeepOriginalKeepsTheDisplayShape) {
    // The default profile's frame is 480x360 (4:3): a 16:9 title fills its
    // width at 480x270 between bars; a 4:3 title fills it all.
    struct Case {
        int title;
        const char* area;
    } cases[] = {{3, "480x270"}, {1, "480x360"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path out = OutDir() / std::to_string(c.title);
        fs::create_directories(out);
        const fs::path file = Convert(fixtures::NtscFolder(), c.title, "--trim " + std::to_string(c.title) + ":0-3",
                                      ".flv", out);
        if (file.empty()) continue;
        const std::string area = PictureArea(file);
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(area.c_str(), "%dx%d", &w, &h), 2) << area;
        int ew = 0, eh = 0;
        std::sscanf(c.area, "%dx%d", &ew, &eh);
        // The bars are rounded to even lines and the picture's edge is soft.
        EXPECT_NEAR(w, ew, 4) << area;
        EXPECT_NEAR(h, eh, 4) << area;
    }
}

TEST(ConvertPictures, SoundAndPicturesEndTogetherAtFractionalRates) {
    // A rate rounded into the time base (12.5 as 12, 59.94 as 59) drifts from
    // the sound by a frame every second or so. The title's own sound stops
    // 17 ms before its last picture ends: more than a frame at 59.94, which
    // the file's sound track makes up with silence.
    const char* rates[] = {"12.5", "25", "29.97", "59.94"};
    for (const char* rate : rates) {
        SCOPED_TRACE(rate);
        const fs::path out = OutDir() / rate;
        fs::create_directories(out);
        const fs::path file = Convert(fixtures::NtscFolder(), 1,
                                      std::string("--profile ") + kMp4 + " --size 320x240 --fps " + rate,
                                      ".mp4", out);
        if (file.empty()) continue;
        const double video = StreamEnd(file, "v:0"), audio = StreamEnd(file, "a:0");
        ASSERT_GT(video, 10.0);
        ASSERT_GT(audio, 10.0);
        EXPECT_LT(std::fabs(video - audio), 1.0 / std::stod(rate)) << "video " << video << " audio " << audio;
    }
}

}  // namespace
