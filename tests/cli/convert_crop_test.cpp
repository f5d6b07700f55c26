// Black bars: the crop `titles --json` suggests and `convert --crop auto` uses,
// on the bar discs (tests/fixtures/author_crop.sh). The judge is ffmpeg's
// cropdetect, on the streams the discs were made of and on the files written;
// sizes and shapes come from ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "../fixtures/fixtures.h"
#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Cli;
using fixtures::Quote;
using json = nlohmann::json;

constexpr const char* kTitleShape = "\"MP4 H.264 + AAC (title's size and frame rate)\"";
constexpr const char* kFixed = "\"MP4 H.264 + AAC 640x480\"";
// Bars thinner than this are left (the 2-pixel rows of the pillarboxed title).
constexpr int kThinnestBar = 6;

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

// The union of what cropdetect finds over the given pictures of a file.
Area Cropdetect(const fs::path& file, const std::string& input = "") {
    auto r = fixtures::RunCommand("ffmpeg -hide_banner -nostdin " + input + " -i " + Quote(file.string()) +
                                  " -vf cropdetect=limit=24:round=2:reset=0 -f null - 2>&1");
    std::regex line("crop=(\\d+):(\\d+):(\\d+):(\\d+)");
    Area last;
    for (std::sregex_iterator i(r.output.begin(), r.output.end(), line), end; i != end; ++i)
        last = {std::stoi((*i)[3]), std::stoi((*i)[4]), std::stoi((*i)[1]), std::stoi((*i)[2])};
    return last;
}

json VideoStream(const fs::path& file) {
    auto r = fixtures::RunCommand("ffprobe -v error -select_streams v:0 -show_streams -of json " +
                                  Quote(file.string()));
    json j = json::parse(r.output, nullptr, false);
    if (j.is_discarded() || j["streams"].empty()) return json::object();
    return j["streams"][0];
}

double Ratio(const std::string& text) {
    int a = 0, b = 0;
    return std::sscanf(text.c_str(), "%d:%d", &a, &b) == 2 && b ? double(a) / b : 0;
}

// A title of the bar discs and what the independent tools say of the stream
// it was made of: the picture's place (thin bars kept) and display shape.
struct BarTitle {
    const char* disc;
    int title;  // as the CLI numbers them
    const char* stream;
    int left = 0, top = 0, right = 0, bottom = 0;
    double aspect = 0;

    void Judge() {
        const fs::path made = fixtures::Dir() / "crop-work" / (std::string(stream) + ".mpg");
        const json v = VideoStream(made);
        const int fw = v.value("width", 0), fh = v.value("height", 0);
        const Area a = Cropdetect(made);
        left = a.x < kThinnestBar ? 0 : a.x;
        top = a.y < kThinnestBar ? 0 : a.y;
        right = fw - (a.x + a.w) < kThinnestBar ? fw : a.x + a.w;
        bottom = fh - (a.y + a.h) < kThinnestBar ? fh : a.y + a.h;
        aspect = double(right - left) * Ratio(v.value("sample_aspect_ratio", "")) / double(bottom - top);
    }
};

std::vector<BarTitle> BarTitles() {
    std::vector<BarTitle> titles{{"crop", 1, "letterbox"}, {"crop", 2, "pillarbox"}, {"crop", 3, "windowbox"},
                                 {"crop-pal", 1, "pal"}};
    for (BarTitle& t : titles) t.Judge();
    return titles;
}

TEST(CropSuggestion, TitlesJsonGivesEachTitlesBars) {
    std::map<std::string, json> listed;  // by disc
    for (const char* disc : {"crop", "crop-pal"}) {
        auto r = Cli("titles --json " + Quote((fixtures::Dir() / disc).string()));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        listed[disc] = json::parse(r.output, nullptr, false);
        ASSERT_FALSE(listed[disc].is_discarded()) << r.output;
    }
    for (const BarTitle& t : BarTitles()) {
        SCOPED_TRACE(std::string(t.disc) + " title " + std::to_string(t.title));
        ASSERT_GT(t.aspect, 1.0);
        const json& crop = listed[t.disc]["titles"][t.title - 1]["crop"];
        ASSERT_TRUE(crop.is_object()) << listed[t.disc].dump();
        EXPECT_EQ(crop.value("left", -1), t.left);
        EXPECT_EQ(crop.value("top", -1), t.top);
        EXPECT_EQ(crop.value("right", -1), t.right);
        EXPECT_EQ(crop.value("bottom", -1), t.bottom);
        EXPECT_NEAR(crop.value("display_aspect", 0.0), t.aspect, 0.005);
    }
}

// Converts title N of a bar disc; the file, or an empty path after a failure.
fs::path Convert(const BarTitle& t, const std::string& options, const fs::path& out, std::string* said = nullptr) {
    auto r = Cli("convert " + Quote((fixtures::Dir() / t.disc).string()) + " -o " + Quote(out.string()) +
                 " --titles " + std::to_string(t.title) + " " + options);
    if (said) *said = r.output;
    char name[32];
    std::snprintf(name, sizeof name, "Title_%02d.mp4", t.title);
    if (r.exitCode != 0 || !fs::exists(out / name)) {
        ADD_FAILURE() << r.output;
        return {};
    }
    return out / name;
}

TEST(CropAuto, TitleShapedFilesTakeTheCroppedPicturesShape) {
    // Square pixels at the picture's own height and display shape; no bar left.
    const fs::path outs = cli_test::OutDir("tmp-cli-crop");
    const std::vector<BarTitle> titles = BarTitles();
    for (const BarTitle& t : titles) {
        SCOPED_TRACE(std::string(t.disc) + " title " + std::to_string(t.title));
        const fs::path out = outs / (std::string(t.disc) + std::to_string(t.title));
        fs::create_directories(out);
        std::string said;
        // The letterboxed film's last seconds: after its dark sky, far from its fade.
        const std::string trim = t.stream == std::string("letterbox") ? " --trim 1:13.5-15.9" : "";
        const fs::path file = Convert(t, std::string("--profile ") + kTitleShape + " --crop auto" + trim, out, &said);
        if (file.empty()) continue;
        EXPECT_NE(said.find("black bars cropped"), std::string::npos) << said;
        const json v = VideoStream(file);
        const int w = v.value("width", 0), h = v.value("height", 0);
        EXPECT_EQ(h, t.bottom - t.top);
        EXPECT_NEAR(double(w) / h, t.aspect, 0.01) << w << "x" << h;
        const std::string sar = v.value("sample_aspect_ratio", "1:1");
        EXPECT_TRUE(sar == "1:1" || sar == "0:1") << sar;
        EXPECT_NEAR(Ratio(v.value("display_aspect_ratio", "")), t.aspect, 0.01);
        const Area seen = Cropdetect(file, "-ss 0.5");
        EXPECT_NEAR(seen.w, w, 4) << "bars left in the file";
        EXPECT_NEAR(seen.h, h, 4) << "bars left in the file";
    }
}

TEST(CropAuto, ProfileFramesLetterboxTheCroppedPicture) {
    // A 640x480 profile frame is 4:3: the 2.35:1 film fills its width between
    // bars, the 4:3 picture fills it all, as without cropping; what changes is
    // that the disc's own bars are not scaled into the picture.
    const fs::path outs = cli_test::OutDir("tmp-cli-crop");
    const std::vector<BarTitle> titles = BarTitles();
    for (const BarTitle& t : titles) {
        if (std::string(t.disc) != "crop") continue;
        SCOPED_TRACE(t.stream);
        const fs::path out = outs / t.stream;
        fs::create_directories(out);
        const std::string trim = t.title == 1 ? " --trim 1:13.5-15.9" : "";
        const fs::path cropped = Convert(t, std::string("--profile ") + kFixed + " --crop auto" + trim, out);
        if (cropped.empty()) continue;
        const json v = VideoStream(cropped);
        EXPECT_EQ(v.value("width", 0), 640);
        EXPECT_EQ(v.value("height", 0), 480);
        const Area seen = Cropdetect(cropped, "-ss 0.5");
        const double wide = std::min(640.0, 480.0 * t.aspect);
        EXPECT_NEAR(seen.w, wide, 4);
        EXPECT_NEAR(seen.h, wide / t.aspect, 4);
    }
}

TEST(CropAuto, WithoutItTheBarsStayInTheTitleShapedFile) {
    // The "before": the whole 4:3 frame, bars and all.
    const BarTitle t = BarTitles()[0];
    const fs::path out = cli_test::OutDir("tmp-cli-crop");
    const fs::path file = Convert(t, std::string("--profile ") + kTitleShape + " --trim 1:13.5-15.9", out);
    if (file.empty()) return;
    const json v = VideoStream(file);
    EXPECT_EQ(v.value("width", 0), 640);
    EXPECT_EQ(v.value("height", 0), 480);
    const Area seen = Cropdetect(file, "-ss 0.5");
    EXPECT_NEAR(seen.h, 640 / t.aspect, 4);
}

TEST(CropPixels, InTheTitlesOwnFrame) {
    // 576 lines are there to crop on a PAL title, not on an NTSC one.
    const BarTitle pal{"crop-pal", 1, "pal"};
    const fs::path out = cli_test::OutDir("tmp-cli-crop");
    const fs::path file = Convert(pal, std::string("--profile ") + kTitleShape + " --crop 0,72,720,504", out);
    if (!file.empty()) {
        const json v = VideoStream(file);
        EXPECT_EQ(v.value("width", 0), 768);
        EXPECT_EQ(v.value("height", 0), 432);
    }
    auto r = Cli("convert " + Quote((fixtures::Dir() / "crop").string()) + " -o " + Quote(out.string()) +
                 " --titles 1 --crop 0,72,720,504");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("Title_01's frame is 720x480"), std::string::npos) << r.output;
    r = Cli("convert --help");
    EXPECT_NE(r.output.find("in the title's frame (720x480 or 720x576)"), std::string::npos) << r.output;
}

}  // namespace
