// The profiles of this decade on the authored discs: the title's own shape and
// rate, the index first in MP4, chapter marks, the sound's language, and the
// encoder on a thread of its own. Judged by ffprobe.
#include <gtest/gtest.h>

#include <fstream>
#include <list>

#include "convert_support.h"
#include "platform/framework/thread_budget.h"

namespace {

using namespace convtest;
using fixtures::Disc;

// A modern profile of the shipped catalogue by its container and video encoder.
profiles::FormatProfile Shipped(const std::string& ext, const std::string& vcodec) {
    std::list<profiles::FormatProfile> list;
    profiles::ReadFormatFile(std::string(DISCREEL_SOURCE_DIR) + "/data/Format.xml", list);
    for (const auto& p : list)
        if (profiles::FieldUtf8(p.FormatExt) == ext && vcodec == p.Settings.VideoCodecName &&
            profiles::TakesTitleShape(p.Settings))
            return p;
    ADD_FAILURE() << "no modern " << ext << " " << vcodec << " profile";
    return {};
}

json Chapters(const std::string& file) {
    auto j = json::parse(Run("ffprobe -v error -show_chapters -of json " + Quote(file)), nullptr, false);
    return j.is_discarded() ? json::array() : j.value("chapters", json::array());
}

// Top-level boxes of an MP4 file in order ("ftyp", "moov", "mdat", ...).
std::vector<std::string> TopBoxes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> boxes;
    unsigned char h[16];
    while (in.read(reinterpret_cast<char*>(h), 8)) {
        std::uint64_t size = (std::uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        boxes.emplace_back(reinterpret_cast<char*>(h + 4), 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(h + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
            header = 16;
        }
        if (size < header) break;
        in.seekg(std::streamoff(size - header), std::ios::cur);
    }
    return boxes;
}

struct ThreadBudgetScope {
    explicit ThreadBudgetScope(int n) : old(framework::ThreadBudget()) { framework::SetThreadBudget(n); }
    ~ThreadBudgetScope() { framework::SetThreadBudget(old); }
    int old;
};

class ModernProfile : public testing::TestWithParam<std::pair<const char*, const char*>> {};

// NTSC title 1: 4:3, chapters at 0 and 4.8 s, English sound. Converted from
// 3 s to 9 s, the file has the 640x480 shape, 29.97 fps, two chapter marks
// (0 and 1.8 s), "eng" on its sound, and an MP4 has its index first.
TEST_P(ModernProfile, TakesShapeRateChaptersAndLanguageFromTheTitle) {
    const auto [ext, vcodec] = GetParam();
    const profiles::FormatProfile profile = Shipped(ext, vcodec);
    for (int threads : {1, 2}) {
        SCOPED_TRACE("thread budget " + std::to_string(threads));
        ThreadBudgetScope budget(threads);
        Job job;
        job.disc = fixtures::Folder(Disc::Ntsc);
        job.entries = {{1, 3.0, 6.0}};
        job.settings = profile.Settings;
        job.ext = ext;
        job.audio = 0xBD80;
        JobResult r = RunJob(job);
        ASSERT_EQ(r.outcomes.size(), 1u);
        ASSERT_TRUE(r.outcomes[0].completed);
        EXPECT_TRUE(r.messages.empty()) << r.messages.front();
        const std::string file = r.outputs[0];
        json probe = Probe(file);
        const json* video = StreamOf(probe, "video");
        const json* audio = StreamOf(probe, "audio");
        ASSERT_TRUE(video && audio) << probe.dump();
        EXPECT_EQ(video->value("width", 0), 640);
        EXPECT_EQ(video->value("height", 0), 480);
        EXPECT_NEAR(Rational(video->value("r_frame_rate", "0/1")), 30000.0 / 1001, 0.01);
        EXPECT_NEAR(PacketSpans(file).packets["video"], 6.0 * 30000 / 1001, 2.5);
        EXPECT_EQ(audio->value("tags", json::object()).value("language", ""), "eng");
        if (std::string(ext) != ".webm") {
            json chapters = Chapters(file);
            ASSERT_EQ(chapters.size(), 2u) << chapters.dump();
            EXPECT_NEAR(std::stod(chapters[0].value("start_time", "-1")), 0.0, 0.01);
            EXPECT_NEAR(std::stod(chapters[1].value("start_time", "-1")), 1.8, 0.01);
            EXPECT_NEAR(std::stod(chapters[1].value("end_time", "-1")), 6.0, 0.1);
        }
        if (std::string(ext) == ".mp4") {
            const auto boxes = TopBoxes(file);
            auto at = [&](const char* box) { return std::find(boxes.begin(), boxes.end(), box) - boxes.begin(); };
            ASSERT_LT(at("moov"), long(boxes.size()));
            EXPECT_LT(at("moov"), at("mdat")) << "the index comes first";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ModernProfile,
                         testing::Values(std::pair{".mp4", "libx264"}, std::pair{".mp4", "libx265"},
                                         std::pair{".webm", "libvpx-vp9"}, std::pair{".mkv", "libx264"}),
                         [](const auto& info) {
                             std::string name = std::string(info.param.first + 1) + "_" + info.param.second;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// 16:9 NTSC keeps its shape as 854x480; PAL keeps 25 fps at 768x576, and the
// chosen French track names its language.
TEST(ModernProfiles, WideNtscAndPalKeepTheirShapeRateAndLanguage) {
    const profiles::FormatProfile profile = Shipped(".mkv", "libx264");
    struct Case {
        Disc disc;
        int title, audio;
        int width, height;
        double fps;
        const char* language;
    } cases[] = {
        {Disc::Ntsc, 3, 0xBD80, 854, 480, 30000.0 / 1001, "eng"},
        {Disc::Pal, 1, 0xC000, 768, 576, 25.0, "fre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Job job;
        job.disc = fixtures::Folder(c.disc);
        job.entries = {{c.title, 0.0, 2.0}};
        job.settings = profile.Settings;
        job.ext = ".mkv";
        job.audio = c.audio;
        JobResult r = RunJob(job);
        ASSERT_EQ(r.outcomes.size(), 1u);
        ASSERT_TRUE(r.outcomes[0].completed);
        json probe = Probe(r.outputs[0]);
        const json* video = StreamOf(probe, "video");
        const json* audio = StreamOf(probe, "audio");
        ASSERT_TRUE(video && audio) << probe.dump();
        EXPECT_EQ(video->value("width", 0), c.width);
        EXPECT_EQ(video->value("height", 0), c.height);
        EXPECT_NEAR(Rational(video->value("r_frame_rate", "0/1")), c.fps, 0.01);
        EXPECT_EQ(audio->value("tags", json::object()).value("language", ""), c.language);
    }
}

// The clip editor's crop (its 720 x 480 frame) on the bar discs: the file
// takes the shape of the part kept, at that part's height, with square pixels,
// rather than putting the bars back. "Full Screen" asks for the title's frame.
TEST(ModernProfiles, TheTitlesShapeIsTheShapeOfTheCrop) {
    const profiles::FormatProfile profile = Shipped(".mkv", "libx264");
    struct Case {
        const char* disc;
        int title;
        RECT crop;  // the pictures' place (author_crop.sh) in the editor's frame
        int zoom;
        int width, height;
    } cases[] = {
        {"crop", 1, {0, 104, 720, 376}, 0, 640, 272},   // 2.35:1 film in 4:3
        {"crop", 2, {90, 0, 630, 480}, 0, 640, 480},    // 4:3 in 16:9
        {"crop-pal", 1, {0, 60, 720, 420}, 0, 768, 432},  // 16:9 in 4:3 PAL: 72..504 of 576
        {"crop", 1, {0, 104, 720, 376}, 1, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.disc) + " " + std::to_string(c.title) + " zoom " + std::to_string(c.zoom));
        Job job;
        job.disc = fixtures::Dir() / c.disc;
        job.entries = {{c.title, 2.0, 1.5}};
        job.settings = profile.Settings;
        job.clip.CropLeft = c.crop.left, job.clip.CropTop = c.crop.top;
        job.clip.CropRight = c.crop.right, job.clip.CropBottom = c.crop.bottom;
        job.clip.ZoomMode = c.zoom;
        JobResult r = RunJob(job);
        ASSERT_EQ(r.outcomes.size(), 1u);
        ASSERT_TRUE(r.outcomes[0].completed);
        const json probe = Probe(r.outputs[0]);
        const json* video = StreamOf(probe, "video");
        ASSERT_TRUE(video) << probe.dump();
        EXPECT_EQ(video->value("width", 0), c.width);
        EXPECT_EQ(video->value("height", 0), c.height);
    }
}

// Two entries merged into one MKV: the second entry's chapter marks follow
// the first entry's length.
TEST(ModernProfiles, MergedEntriesAddTheirChapterMarksWhereTheyStart) {
    Job job;
    job.disc = fixtures::Folder(Disc::Ntsc);
    job.entries = {{1, 0.0, 6.0}, {3, 0.0, 2.0}};
    job.settings = Shipped(".mkv", "libx264").Settings;
    job.ext = ".mkv";
    job.merge = true;
    JobResult r = RunJob(job);
    ASSERT_EQ(r.outputs.size(), 1u);
    json chapters = Chapters(r.outputs[0]);
    ASSERT_EQ(chapters.size(), 3u) << chapters.dump();
    EXPECT_NEAR(std::stod(chapters[1].value("start_time", "-1")), 4.8, 0.01);
    EXPECT_NEAR(std::stod(chapters[2].value("start_time", "-1")), 6.0, 0.05);
}

}  // namespace
