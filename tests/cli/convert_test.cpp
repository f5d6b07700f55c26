// discreel-cli convert on the authored discs: what it writes, what it says and
// how it ends, for good and bad input and when it is interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "../fixtures/fixtures.h"
#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Cli;
using fixtures::Quote;
using json = nlohmann::json;

fs::path OutDir() { return cli_test::OutDir("tmp-cli-convert"); }

json Probe(const fs::path& file) {
    auto r = fixtures::RunCommand("ffprobe -v error -show_streams -show_format -of json " + Quote(file.string()));
    auto j = json::parse(r.output, nullptr, false);
    return j.is_discarded() ? json::object() : j;
}

double Duration(const json& probe) {
    return probe.contains("format") ? std::stod(probe["format"].value("duration", "0")) : 0;
}

int ProfileIndex(const std::string& name) {
    json list = json::parse(Cli("profiles --json").output, nullptr, false);
    if (list.is_discarded()) return -1;
    for (const json& p : list["profiles"])
        if (p["name"] == name) return p["index"].get<int>();
    return -1;
}

TEST(ConvertCli, WritesATrimmedTitleWithTheDefaultProfile) {
    fs::path out = OutDir();
    auto r = Cli("convert " + Quote(fixtures::NtscFolder()) + " -o " + Quote(out) + " --titles 1 --trim 1:2-4");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    fs::path file = out / "Title_01.flv";
    EXPECT_NE(r.output.find("Title_01 -> " + file.string()), std::string::npos) << r.output;
    json probe = Probe(file);
    ASSERT_EQ(probe["streams"].size(), 2u) << probe.dump();
    bool video = false;
    for (const json& s : probe["streams"]) {
        if (s["codec_type"] != "video") continue;
        video = true;
        // The catalogue's default profile: FLV1 480x360.
        EXPECT_EQ(s["codec_name"], "flv1");
        EXPECT_EQ(s["width"], 480);
        EXPECT_EQ(s["height"], 360);
    }
    EXPECT_TRUE(video);
    EXPECT_NEAR(Duration(probe), 2.0, 0.1);
}

TEST(ConvertCli, MergesTitlesOfAnIsoImageIntoOneFile) {
    fs::path out = OutDir();
    int wav = ProfileIndex("WAV Audio (PCM 16-bit)");
    ASSERT_GE(wav, 0);
    auto r = Cli("convert " + Quote(fixtures::PalIso()) + " -o " + Quote(out) + " --profile " + std::to_string(wav) +
                 " --titles 1,2 --merge --trim 1:0-1.5 --trim 2:0.5-1.5");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Named after the disc, as the desktop program names it.
    fs::path file = out / (std::string(fixtures::Format(fixtures::Disc::Pal).isoLabel) + ".wav");
    EXPECT_NE(r.output.find("merged -> " + file.string()), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out / "Title_01.wav"));
    EXPECT_FALSE(fs::exists(out / "Title_02.wav"));
    EXPECT_NEAR(Duration(Probe(file)), 2.5, 0.07);
}

TEST(ConvertCli, EncodesTheChosenAudioTrack) {
    fs::path out = OutDir();
    int wav = ProfileIndex("WAV Audio (PCM 16-bit)");
    ASSERT_GE(wav, 0);
    // PAL title 1: "en" AC-3 at 440 Hz first, "fr" MPEG audio at 880 Hz second.
    auto r = Cli("convert " + Quote(fixtures::PalFolder()) + " -o " + Quote(out) + " --profile " +
                 std::to_string(wav) + " --titles 1 --trim 1:1-2 --audio 0xC000");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto pcm = fixtures::RunCommand("ffmpeg -v error -nostdin -i " + Quote((out / "Title_01.wav").string()) +
                                    " -af " + Quote("pan=mono|c0=c0") + " -f s16le -acodec pcm_s16le -")
                   .output;
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.data());
    const std::size_t n = pcm.size() / 2;
    ASSERT_GT(n, 22050u);
    int crossings = 0;
    for (std::size_t i = 1; i < n; ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
    EXPECT_NEAR(crossings * 44100.0 / double(n), 880, 10);
}

struct BadInput {
    const char* name;
    std::string args;  // after "convert"; @NTSC@, @OUT@ and @EMPTY@ are replaced
    int exitCode;
    const char* message;
};

class ConvertCliRefuses : public testing::TestWithParam<BadInput> {};

TEST_P(ConvertCliRefuses, WithItsMessageAndExitCode) {
    const BadInput& c = GetParam();
    fs::path out = OutDir();
    fs::path empty = out / "not-a-dvd";
    fs::create_directories(empty);
    fs::path dest = out / "out";
    fs::create_directories(dest);
    std::string args = c.args;
    auto replace = [&](const std::string& key, const std::string& value) {
        for (auto at = args.find(key); at != std::string::npos; at = args.find(key)) args.replace(at, key.size(), value);
    };
    replace("@NTSC@", Quote(fixtures::NtscFolder()));
    replace("@OUT@", Quote(dest));
    replace("@EMPTY@", Quote(empty));
    auto r = Cli("convert " + args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // Nothing half-made is left behind.
    EXPECT_TRUE(fs::is_empty(dest));
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, ConvertCliRefuses,
    testing::Values(
        BadInput{"NotADvd", "@EMPTY@ -o @OUT@", 1, "Open DVD error"},
        BadInput{"MissingDvd", "/nonexistent/disc -o @OUT@", 1, "Open DVD error"},
        BadInput{"UnlistedTitle", "@NTSC@ -o @OUT@ --titles 2", 1, "Title 2 is not listed on this DVD"},
        BadInput{"TitleBeyondTheDisc", "@NTSC@ -o @OUT@ --titles 7", 1, "Title 7 is not listed on this DVD"},
        BadInput{"UnknownProfile", "@NTSC@ -o @OUT@ --profile 'No such profile'", 1, "Unknown profile: No such profile"},
        BadInput{"UnknownProfileIndex", "@NTSC@ -o @OUT@ --profile 99", 1, "Unknown profile: 99"},
        BadInput{"OutputFolderUnderAFile", "@NTSC@ -o @NTSC@/VIDEO_TS/VIDEO_TS.IFO/out", 1,
                 "Invalid output directory: it could not be created"},
        BadInput{"OutputFolderIsAFile", "@NTSC@ -o @NTSC@/VIDEO_TS/VIDEO_TS.IFO", 1,
                 "Invalid output directory: it is not a folder"},
        // What the CLI would otherwise ignore or override without a word.
        BadInput{"TrimOfATitleNotConverted", "@NTSC@ -o @OUT@ --titles 3 --trim 1:0-1", 2,
                 "--trim 1:0-1: title 1 is not converted"},
        BadInput{"TrimTwice", "@NTSC@ -o @OUT@ --trim 1:0-1 --trim 1:2-3", 2, "--trim 1:2-3: title 1 is trimmed twice"},
        BadInput{"TrimBeyondTheEnd", "@NTSC@ -o @OUT@ --trim 1:20-30", 1, "START lies beyond the title's end"},
        BadInput{"TrimBackwards", "@NTSC@ -o @OUT@ --trim 1:5-2", 2, "START must come before END"},
        BadInput{"TrimWithoutTitle", "@NTSC@ -o @OUT@ --trim 5-8", 2, "--trim takes N:START-END"},
        BadInput{"TitlesNotNumbers", "@NTSC@ -o @OUT@ --titles one", 2, "--titles takes title numbers"},
        BadInput{"ZoomOutOfRange", "@NTSC@ -o @OUT@ --zoom 4", 2, "--zoom must be between 0 and 3"},
        BadInput{"ZoomNotANumber", "@NTSC@ -o @OUT@ --zoom wide", 2, "zoom"},
        BadInput{"BrightnessOutOfRange", "@NTSC@ -o @OUT@ --brightness 300", 2, "--brightness must be between 0 and 256"},
        BadInput{"SaturationOutOfRange", "@NTSC@ -o @OUT@ --saturation -1", 2, "--saturation must be between 0 and 128"},
        BadInput{"HueOutOfRange", "@NTSC@ -o @OUT@ --hue 181", 2, "--hue must be between -180 and 180"},
        BadInput{"VolumeOutOfRange", "@NTSC@ -o @OUT@ --volume 513", 2, "--volume must be between 0 and 512"},
        BadInput{"CropInsideOut", "@NTSC@ -o @OUT@ --crop 100,0,50,480", 2, "--crop must be LEFT,TOP,RIGHT,BOTTOM"},
        BadInput{"CropOutsideTheFrame", "@NTSC@ -o @OUT@ --crop 0,0,800,480", 2, "--crop must be LEFT,TOP,RIGHT,BOTTOM"},
        BadInput{"SizeOdd", "@NTSC@ -o @OUT@ --size 321x240", 2, "--size must be WIDTHxHEIGHT"},
        BadInput{"SizeNotASize", "@NTSC@ -o @OUT@ --size big", 2, "--size must be WIDTHxHEIGHT"},
        BadInput{"FrameRateZero", "@NTSC@ -o @OUT@ --fps 0", 2, "--fps must be source or between 1 and 120"},
        BadInput{"FrameRateNotANumber", "@NTSC@ -o @OUT@ --fps fast", 2, "--fps must be source or between 1 and 120"},
        BadInput{"DeinterlaceUnknown", "@NTSC@ -o @OUT@ --deinterlace maybe", 2, "--deinterlace must be auto, off or on"},
        BadInput{"ChannelsTooMany", "@NTSC@ -o @OUT@ --channels 9", 2, "--channels must be between 1 and 6"},
        BadInput{"NegativeBitRate", "@NTSC@ -o @OUT@ --video-bitrate -5", 2, "--video-bitrate must be positive"},
        BadInput{"AudioTrackNotAnId", "@NTSC@ -o @OUT@ --audio english", 2, "--audio takes a track id"},
        BadInput{"SubtitleNotAnId", "@NTSC@ -o @OUT@ --subtitle german", 2, "--subtitle takes a track id"},
        BadInput{"AudioTrackNotOnTheDisc", "@NTSC@ -o @OUT@ --audio 0xC000", 2,
                 "--audio 0xC000: no title to convert has this audio track"},
        BadInput{"SubtitleTrackNotOnTheDisc", "@NTSC@ -o @OUT@ --subtitle 48416", 2,
                 "--subtitle 48416: no title to convert has this subtitle track"},
        BadInput{"UnknownOption", "@NTSC@ -o @OUT@ --speed 3", 2, "speed"},
        BadInput{"CpuUsageZero", "@NTSC@ -o @OUT@ --cpu-usage 0", 2, "--cpu-usage must be between 1 and 100"},
        BadInput{"NoOutputFolder", "@NTSC@", 2, "output"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(ConvertCli, AnOutputFileThatCannotBeWrittenIsReported) {
    fs::path out = OutDir();
    // A folder where the output file should go: the file cannot be created,
    // whoever runs the test.
    fs::create_directories(out / "Title_01.flv");
    auto r = Cli("convert " + Quote(fixtures::NtscFolder()) + " -o " + Quote(out) + " --titles 1 --trim 1:0-1");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Could not write " + (out / "Title_01.flv").string()), std::string::npos) << r.output;
}

TEST(ConvertCli, AnExistingOutputIsKeptUnlessOverwriteIsGiven) {
    fs::path out = OutDir();
    const fs::path existing = out / "Title_01.flv";
    std::ofstream(existing) << "keep me";
    const std::string args =
        "convert " + Quote(fixtures::NtscFolder()) + " -o " + Quote(out) + " --titles 1 --trim 1:0-1";
    auto r = Cli(args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(existing.string() + " already exists; pass --overwrite"), std::string::npos)
        << r.output;
    EXPECT_EQ(fs::file_size(existing), 7u);
    r = Cli(args + " --overwrite");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NEAR(Duration(Probe(existing)), 1.0, 0.2);
}

// A disk that fills up mid-file: the file is named with the reason, that
// title stops converting at once, the other titles still get their files
// (a merged job has only the one file and stops), and the exit code says so.
TEST(ConvertCli, AFullDiskFailsTheFileItCannotWrite) {
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged" : "a file per title");
        fs::path out = OutDir();
        // The merged file is named after the disc (its folder, "ntsc").
        const fs::path full = out / (merge ? "ntsc.flv" : "Title_01.flv");
        fs::create_symlink("/dev/full", full);
        auto r = Cli("convert " + Quote(fixtures::NtscFolder()) + " -o " + Quote(out) + " --titles 1,3 --trim 3:0-2" +
                     (merge ? " --merge" : ""));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("Could not write " + full.string() + ": No space left on device"), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("Title_01 ->"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("merged ->"), std::string::npos) << r.output;
        if (merge) {
            EXPECT_FALSE(fs::exists(out / "Title_03.flv"));
            continue;
        }
        // Title 1 lasts 12 s; the conversion into the full disk stopped long before.
        auto at = r.output.find("stopped after 00:00:");
        ASSERT_NE(at, std::string::npos) << r.output;
        EXPECT_LT(std::stoi(r.output.substr(at + 20, 2)), 6) << r.output;
        EXPECT_NE(r.output.find("Title_03 -> " + (out / "Title_03.flv").string()), std::string::npos) << r.output;
        EXPECT_NEAR(Duration(Probe(out / "Title_03.flv")), 2.0, 0.1);
    }
}

TEST(ConvertCli, AnUnwritableOutputFolderIsRefused) {
    fs::path out = OutDir();
    std::string runAs;
    if (geteuid() == 0) {
        // Permissions do not stop root: the CLI runs as an unprivileged user,
        // for whom this root-owned folder is read-only.
        if (fixtures::RunCommand("command -v setpriv").exitCode != 0) GTEST_SKIP() << "no setpriv";
        runAs = "setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp XDG_CONFIG_HOME=/tmp ";
        fs::permissions(out, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    } else {
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto r = fixtures::RunCommand(runAs + Quote(DISCREEL_CLI) + " convert " + Quote(fixtures::NtscFolder()) + " -o " +
                                  Quote(out) + " --titles 1 2>&1");
    if (geteuid() != 0) fs::permissions(out, fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Invalid output directory: it cannot be written to"), std::string::npos) << r.output;
}

// A missing output folder is made (and the CLI says so), as the desktop
// program offers to; a merged file from an image labelled like a path stays
// inside it under a plain name.
TEST(ConvertCli, MakesAMissingFolderAndKeepsACraftedLabelInsideIt) {
    if (fixtures::RunCommand("command -v genisoimage").exitCode != 0) GTEST_SKIP() << "no genisoimage";
    const fs::path base = OutDir();
    const fs::path iso = base / "crafted.iso";
    auto made = fixtures::RunCommand("genisoimage -quiet -dvd-video -V ../escaped -o " + Quote(iso.string()) + " " +
                                     Quote(fixtures::NtscFolder().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const fs::path out = base / "new" / "folder";
    auto r = Cli("convert " + Quote(iso.string()) + " -o " + Quote(out.string()) +
                 " --titles 1,3 --merge --trim 1:0-1 --trim 3:0-1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Created the output folder " + out.string()), std::string::npos) << r.output;
    const fs::path file = out / "___escaped.flv";
    EXPECT_TRUE(fs::exists(file)) << r.output;
    EXPECT_NEAR(Duration(Probe(file)), 2.0, 0.2);
    EXPECT_FALSE(fs::exists(out.parent_path() / "escaped.flv"));
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(base)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "the image and the merged file, nothing else";
}

// ---- Options that change the output, each judged by ffprobe/ffmpeg ----------

// Statistics of one picture (ffmpeg's signalstats: YAVG, UAVG, VAVG, SATAVG, ...)
// at `at` seconds, after `filters` (crop, scale) when given.
std::map<std::string, double> PictureStats(const fs::path& file, double at, const std::string& filters = "") {
    std::string vf = (filters.empty() ? "" : filters + ",") + "signalstats,metadata=mode=print:file=-";
    auto r = fixtures::RunCommand("ffmpeg -v error -nostdin -ss " + std::to_string(at) + " -i " + Quote(file.string()) +
                                  " -frames:v 1 -vf " + Quote(vf) + " -f null -");
    std::map<std::string, double> stats;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        const std::string prefix = "lavfi.signalstats.";
        if (line.rfind(prefix, 0) == 0 && eq != std::string::npos)
            stats[line.substr(prefix.size(), eq - prefix.size())] = std::stod(line.substr(eq + 1));
    }
    return stats;
}

// Mean loudness in dB (ffmpeg's volumedetect) of the first sound track, from
// `from` seconds for `length` seconds.
double MeanVolume(const fs::path& file, double from, double length) {
    auto r = fixtures::RunCommand("ffmpeg -nostdin -hide_banner -ss " + std::to_string(from) + " -t " +
                                  std::to_string(length) + " -i " + Quote(file.string()) +
                                  " -map 0:a:0 -af volumedetect -f null - 2>&1");
    const auto at = r.output.find("mean_volume:");
    return at == std::string::npos ? 1e9 : std::stod(r.output.substr(at + 12));
}

// Bytes of the video stream's packets (ffprobe).
double VideoBytes(const fs::path& file) {
    auto r = fixtures::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                                  Quote(file.string()));
    double bytes = 0;
    std::istringstream sizes(r.output);
    for (std::string line; std::getline(sizes, line);) bytes += std::atof(line.c_str());
    return bytes;
}

const json* StreamOf(const json& probe, const std::string& type) {
    if (!probe.contains("streams")) return nullptr;
    for (const json& s : probe["streams"])
        if (s["codec_type"] == type) return &s;
    return nullptr;
}

double Rate(const std::string& fraction) {
    const auto slash = fraction.find('/');
    if (slash == std::string::npos) return std::stod(fraction);
    const double den = std::stod(fraction.substr(slash + 1));
    return den ? std::stod(fraction.substr(0, slash)) / den : 0;
}

// What a case converts and from where: the output starts at `from` seconds of
// the source title, whose first pictures are in `source`.
struct Converted {
    fs::path file;
    json probe;
    fs::path source;
    double from;
};

struct OptionCase {
    const char* name;
    fixtures::Disc disc;
    std::string args;  // after the disc and the output folder
    std::string profile;  // a profile name, or "" for the catalogue's default
    std::function<void(const Converted&)> judge;
};

class ConvertCliOption : public testing::TestWithParam<OptionCase> {};

TEST_P(ConvertCliOption, ShowsInTheOutput) {
    const OptionCase& c = GetParam();
    fs::path out = OutDir();
    std::string args = "convert " + Quote(fixtures::Folder(c.disc)) + " -o " + Quote(out) + " --titles 1 " + c.args;
    if (!c.profile.empty()) {
        const int index = ProfileIndex(c.profile);
        ASSERT_GE(index, 0) << c.profile;
        args += " --profile " + std::to_string(index);
    }
    auto r = Cli(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    fs::path file;
    for (const auto& e : fs::directory_iterator(out)) file = e.path();
    ASSERT_FALSE(file.empty()) << r.output;
    // Every case trims the title to 1:START-...: the source picture at output time t is START + t.
    const auto trim = c.args.find("--trim 1:");
    ASSERT_NE(trim, std::string::npos);
    const double from = std::stod(c.args.substr(trim + 9));
    c.judge({file, Probe(file), fixtures::TitleVob(c.disc, 1), from});
}

using fixtures::Disc;
const char* const kWav = "WAV Audio (PCM 16-bit)";

// The source picture that output time t shows, measured the same way.
std::map<std::string, double> SourceStats(const Converted& c, double t, const std::string& filters = "") {
    return PictureStats(c.source, c.from + t, filters);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConvertCliOption,
    testing::Values(
        OptionCase{"Size", Disc::Ntsc, "--trim 1:2-3 --size 320x240", "",
                   [](const Converted& c) {
                       const json* v = StreamOf(c.probe, "video");
                       ASSERT_TRUE(v);
                       EXPECT_EQ((*v)["width"], 320);
                       EXPECT_EQ((*v)["height"], 240);
                   }},
        OptionCase{"FrameRate", Disc::Ntsc, "--trim 1:2-4 --fps 15", "",
                   [](const Converted& c) {
                       auto r = fixtures::RunCommand("ffprobe -v error -count_frames -select_streams v:0 "
                                                     "-show_entries stream=nb_read_frames,avg_frame_rate -of json " +
                                                     Quote(c.file.string()));
                       json j = json::parse(r.output, nullptr, false);
                       ASSERT_FALSE(j.is_discarded()) << r.output;
                       const json& s = j["streams"][0];
                       EXPECT_NEAR(Rate(s["avg_frame_rate"]), 15.0, 0.05);
                       EXPECT_NEAR(std::stoi(s["nb_read_frames"].get<std::string>()), 30, 2);
                   }},
        OptionCase{"VideoBitRate", Disc::Ntsc, "--trim 1:0-4 --video-bitrate 150000", "",
                   [](const Converted& c) {
                       // The file declares the rate it was made for; the encoder cannot hold an easy
                       // picture to it exactly, but asked for much more it spends clearly more.
                       const json* v = StreamOf(c.probe, "video");
                       ASSERT_TRUE(v);
                       EXPECT_EQ(v->value("bit_rate", ""), "150000");
                       const fs::path more = c.file.parent_path() / "more";
                       fs::create_directories(more);
                       auto r = Cli("convert " + Quote(fixtures::NtscFolder()) + " -o " + Quote(more) +
                                    " --titles 1 --trim 1:0-4 --video-bitrate 1500000");
                       ASSERT_EQ(r.exitCode, 0) << r.output;
                       // (On this 4 s test picture the spread is small: about 1.3x.)
                       EXPECT_LT(VideoBytes(c.file) * 1.15, VideoBytes(more / c.file.filename()));
                   }},
        OptionCase{"AudioBitRate", Disc::Ntsc, "--trim 1:2-3 --audio-bitrate 64000", "",
                   [](const Converted& c) {
                       const json* a = StreamOf(c.probe, "audio");
                       ASSERT_TRUE(a);
                       EXPECT_EQ(a->value("bit_rate", ""), "64000");
                   }},
        OptionCase{"SampleRateAndChannels", Disc::Ntsc, "--trim 1:2-3 --sample-rate 22050 --channels 1", "",
                   [](const Converted& c) {
                       const json* a = StreamOf(c.probe, "audio");
                       ASSERT_TRUE(a);
                       EXPECT_EQ(a->value("sample_rate", ""), "22050");
                       EXPECT_EQ((*a)["channels"], 1);
                   }},
        OptionCase{"Volume", Disc::Ntsc, "--trim 1:2-4 --volume 128", kWav,
                   [](const Converted& c) {
                       // Half the amplitude: 6 dB quieter than the disc's own track over the same span.
                       EXPECT_NEAR(MeanVolume(c.file, 0.2, 1.5) - MeanVolume(c.source, c.from + 0.2, 1.5), -6.02, 0.7);
                   }},
        OptionCase{"Brightness", Disc::Ntsc, "--trim 1:2-3 --brightness 220", "",
                   [](const Converted& c) {
                       EXPECT_GT(PictureStats(c.file, 0.5)["YAVG"], SourceStats(c, 0.5)["YAVG"] + 15);
                   }},
        OptionCase{"SaturationZeroIsGrey", Disc::Ntsc, "--trim 1:2-3 --saturation 0", "",
                   [](const Converted& c) {
                       ASSERT_GT(SourceStats(c, 0.5)["SATAVG"], 20);
                       EXPECT_LT(PictureStats(c.file, 0.5)["SATAVG"], 3);
                   }},
        OptionCase{"HueHalfTurnMirrorsTheColours", Disc::Ntsc, "--trim 1:2-3 --hue 180", "",
                   [](const Converted& c) {
                       auto out = PictureStats(c.file, 0.5), in = SourceStats(c, 0.5);
                       EXPECT_NEAR(out["UAVG"] - 128, -(in["UAVG"] - 128), 3);
                       EXPECT_NEAR(out["VAVG"] - 128, -(in["VAVG"] - 128), 3);
                   }},
        OptionCase{"CropShowsOnlyThatPart", Disc::Ntsc, "--trim 1:2-3 --crop 0,0,360,240 --zoom 1", "",
                   [](const Converted& c) {
                       // The picture is the source's top-left quarter: its colours, not the whole frame's.
                       auto out = PictureStats(c.file, 0.5);
                       auto part = SourceStats(c, 0.5, "crop=360:240:0:0");
                       auto whole = SourceStats(c, 0.5);
                       auto distance = [&](std::map<std::string, double>& s) {
                           return std::abs(out["YAVG"] - s["YAVG"]) + std::abs(out["UAVG"] - s["UAVG"]) +
                                  std::abs(out["VAVG"] - s["VAVG"]);
                       };
                       EXPECT_LT(distance(part), 6);
                       EXPECT_GT(distance(whole), 3 * distance(part));
                   }},
        OptionCase{"ZoomSixteenByNineLetterboxes", Disc::Ntsc, "--trim 1:2-3 --zoom 2", "",
                   [](const Converted& c) {
                       // A 16:9 picture in the 480x360 frame: black bands above and below
                       // (ffmpeg's cropdetect finds the picture's height).
                       auto r = fixtures::RunCommand("ffmpeg -nostdin -hide_banner -ss 0.5 -i " + Quote(c.file.string()) +
                                                     " -frames:v 3 -vf cropdetect=limit=24:round=2 -f null - 2>&1");
                       const auto at = r.output.rfind("crop=");
                       ASSERT_NE(at, std::string::npos) << r.output;
                       int w = 0, h = 0;
                       std::sscanf(r.output.c_str() + at, "crop=%d:%d", &w, &h);
                       EXPECT_NEAR(w, 480, 4);
                       EXPECT_NEAR(h, 270, 6);
                   }},
        // PAL title 1 shows the "en" box at the bottom (260,430)-(460,530) from 1 s to 4 s.
        OptionCase{"SubtitleBurnsTheChosenTrack", Disc::Pal, "--trim 1:2-3 --subtitle 0xBD20 --size 720x576", "",
                   [](const Converted& c) {
                       const std::string box = "crop=180:80:270:440";
                       EXPECT_GT(std::abs(PictureStats(c.file, 0.5, box)["YAVG"] - SourceStats(c, 0.5, box)["YAVG"]), 40);
                   }},
        OptionCase{"SubtitleNoneBurnsNothing", Disc::Pal, "--trim 1:2-3 --subtitle none --size 720x576", "",
                   [](const Converted& c) {
                       const std::string box = "crop=180:80:270:440";
                       EXPECT_NEAR(PictureStats(c.file, 0.5, box)["YAVG"], SourceStats(c, 0.5, box)["YAVG"], 8);
                   }},
        OptionCase{"DefaultSubtitleIsTheFirstTrack", Disc::Pal, "--trim 1:2-3 --size 720x576", "",
                   [](const Converted& c) {
                       const std::string box = "crop=180:80:270:440";
                       EXPECT_GT(std::abs(PictureStats(c.file, 0.5, box)["YAVG"] - SourceStats(c, 0.5, box)["YAVG"]), 40);
                   }}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Ctrl-C: the file written so far is finished and kept, and the exit code says
// the conversion was cancelled.
TEST(ConvertCli, InterruptKeepsAPlayablePartialFile) {
    fs::path out = OutDir();
    fs::path log = out / "stderr.txt";
    // MP4: slow enough to be caught mid-way, and unreadable unless the
    // cancelled conversion still wrote the file's index at the end.
    fs::path file = out / "Title_01.mp4";
    int mp4 = -1;
    {
        json list = json::parse(Cli("profiles --json").output, nullptr, false);
        ASSERT_FALSE(list.is_discarded());
        for (const json& p : list["profiles"])
            if (p["ext"] == ".mp4") mp4 = p["index"].get<int>();
    }
    ASSERT_GE(mp4, 0);
    const std::string profile = std::to_string(mp4);
    const std::string outArg = out.string();
    // The 30 s title (author_pressed.sh): a shorter one may be converted
    // whole on a quick machine before the interrupt lands.
    const std::string disc = (fixtures::Dir() / "long30").string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        dup2(fd, STDOUT_FILENO);
        execl(DISCREEL_CLI, DISCREEL_CLI, "convert", disc.c_str(), "-o", outArg.c_str(), "--titles", "1",
              "--profile", profile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until pictures are being written, then interrupt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::exists(file, ec) && fs::file_size(file, ec) > 40000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << said.str();
    EXPECT_EQ(WEXITSTATUS(status), 130) << said.str();
    EXPECT_NE(said.str().find("Conversion cancelled"), std::string::npos) << said.str();
    json probe = Probe(file);
    ASSERT_TRUE(probe.contains("streams")) << "ffprobe cannot read the partial file";
    // Sound and pictures (beside them, the title's chapter marks).
    int media = 0;
    for (const json& s : probe["streams"]) media += s["codec_type"] == "video" || s["codec_type"] == "audio";
    ASSERT_EQ(media, 2);
    // The pictures written so far, part of the title (the sound may run
    // further ahead, by as much as the splitter queues).
    double seconds = 0;
    for (const json& s : probe["streams"])
        if (s["codec_type"] == "video") seconds = std::stod(s.value("duration", "0"));
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(seconds, 29.0);
}

// The help names the usage a conversion gets when none is stored: the whole
// machine. (CLI11 may wrap the text; the words are compared without breaks.)
TEST(ConvertCli, TheHelpSaysTheDefaultCpuUsage) {
    auto r = Cli("convert --help");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string flat;
    for (char c : r.output) {
        if (!std::isspace(static_cast<unsigned char>(c))) flat += c;
        else if (!flat.empty() && flat.back() != ' ') flat += ' ';
    }
    const auto at = flat.find("--cpu-usage");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(flat.find("(default: the stored preference, else 100)", at), std::string::npos) << r.output;
}

}  // namespace
