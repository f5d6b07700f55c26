// discreel-cli on discs shaped like pressed ones (tests/fixtures/author_discs.sh):
// a title of two interleaved angles, a subtitle in the disc's own colours, and an
// encrypted disc.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "../fixtures/fixtures.h"
#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Cli;
using fixtures::Quote;
using json = nlohmann::json;

// Builds the path of a named fixture disc under the fixtures directory's discs folder.
std::string Discs(const std::string& name) { return (fixtures::Dir() / "discs" / name).string(); }

fs::path Scratch() { return cli_test::OutDir("tmp-cli-discs"); }

// One picture as grey 180x144 through ffmpeg.
std::string Grey(const std::string& input) {
    // Gives one frame as raw 8-bit grey bytes, 180x144 = 25920 bytes, so two pictures of any
    // source size can be compared byte for byte.
    return fixtures::RunCommand("ffmpeg -v error -nostdin " + input +
                                " -frames:v 1 -vf scale=180:144 -pix_fmt gray -f rawvideo -")
        .output;
}

double MeanDifference(const std::string& a, const std::string& b) {
    // Returns 255, the largest possible per-byte difference, when a decode came back empty or the
    // sizes differ. A failed ffmpeg run therefore can never pass the "below 6" check.
    if (a.empty() || a.size() != b.size()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
    return sum / double(a.size());
}

TEST(DiscDetailsCli, TitlesReportTheAngles) {
    auto text = Cli("titles " + Quote(Discs("angles")));
    ASSERT_EQ(text.exitCode, 0) << text.output;
    // Title_01 is four seconds long with one chapter and two angles, and the text listing marks it
    // as the main feature.
    EXPECT_NE(text.output.find("Title_01  00:00:04  1 chapter  2 angles  (main feature)\n"), std::string::npos)
        << text.output;
    auto listed = Cli("titles --json " + Quote(Discs("angles")));
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    // Passing false for allow_exceptions makes a parse failure yield a discarded value instead of
    // throwing, which the next assertion reports together with the raw output.
    json titles = json::parse(listed.output, nullptr, false);
    ASSERT_FALSE(titles.is_discarded()) << listed.output;
    EXPECT_EQ(titles["titles"][0]["angles"], 2);
}

TEST(DiscDetailsCli, SnapshotAndConvertTakeAnAngle) {
    fs::path dir = Scratch();
    const fs::path work = fixtures::Dir() / "discs" / "work";
    const std::string shot = (dir / "angle2.png").string();
    // Takes the frame two seconds into title 1, seen through its second angle.
    auto r = Cli("snapshot " + Quote(Discs("angles")) + " --title 1 --at 2 --angle 2 -o " + Quote(shot));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string got = Grey("-i " + Quote(shot));
    // Angle 2 should match the source clip angle-b.mpg at the same two seconds within a mean grey
    // difference of 6.
    const double own = MeanDifference(got, Grey("-i " + Quote((work / "angle-b.mpg").string()) + " -ss 2"));
    const double other = MeanDifference(got, Grey("-i " + Quote((work / "angle-a.mpg").string()) + " -ss 2"));
    EXPECT_LT(own, 6.0);
    // Requiring the other clip to differ by at least 20 more than angle 2's own clip shows the two
    // angles really are told apart.
    EXPECT_GT(other, own + 20.0) << "angle 2 looks like angle 1";

    // Angles count from 1 and the title has two, so 0 and 3 both fall outside the valid range.
    // Each must give exit code 2 with a message naming the flag.
    for (const char* bad : {"0", "3"}) {
        auto refused = Cli("convert " + Quote(Discs("angles")) + " -o " + Quote(dir.string()) + " --angle " + bad);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_NE(refused.output.find("--angle"), std::string::npos) << refused.output;
    }
    // For snapshot, only a non-zero exit is required, but the message must state how many angles
    // the title has.
    auto refused = Cli("snapshot " + Quote(Discs("angles")) + " --title 1 --at 2 --angle 3 -o " + Quote(shot + "3.png"));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find("Title_01 has 2 angles"), std::string::npos) << refused.output;
}

// The mean colour inside the subtitle's olive box, as ffmpeg reads the picture.
std::string MeanRgb(const std::string& input, const std::string& overlay) {
    return fixtures::RunCommand("ffmpeg -v error -nostdin " + input + " -frames:v 1 -filter_complex " +
                                Quote(overlay + "crop=30:20:210:410,scale=1:1:flags=area") +
                                " -pix_fmt rgb24 -f rawvideo -")
        .output;
}

TEST(DiscDetailsCli, ASnapshotShowsTheSubtitleInTheDiscsColours) {
    fs::path dir = Scratch();
    const std::string shot = (dir / "olive.png").string();
    auto r = Cli("snapshot " + Quote(Discs("olive")) + " --title 1 --at 2 -o " + Quote(shot));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The snapshot has the title's display shape (4:3): back to the stored 720 wide.
    const std::string ours = MeanRgb("-i " + Quote(shot), "scale=720:480,");
    // ffmpeg's own subpicture decoder given the title set's colour table.
    const fs::path vts = fixtures::Dir() / "discs" / "olive" / "VIDEO_TS";
    const std::string theirs = MeanRgb("-ifo_palette " + Quote((vts / "VTS_01_0.IFO").string()) + " -i " +
                                           Quote((vts / "VTS_01_1.VOB").string()) + " -ss 2",
                                       "[0:v][0:s]overlay,");
    ASSERT_EQ(ours.size(), 3u);
    ASSERT_EQ(theirs.size(), 3u);
    // Each colour channel of our snapshot may differ from ffmpeg's own subtitle rendering by at
    // most 8.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(static_cast<unsigned char>(ours[c])), int(static_cast<unsigned char>(theirs[c])), 8)
            << "channel " << c;
}

TEST(DiscDetailsCli, AnEncryptedDiscIsRefusedPlainly) {
    fs::path dir = Scratch();
    auto r = Cli("convert " + Quote(Discs("scrambled")) + " -o " + Quote(dir.string()) + " --titles 1");
    // An encrypted disc gives exit code 1 with a message naming the missing decryption library.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("This DVD is encrypted and no decryption library (libdvdcss) is installed"),
              std::string::npos)
        << r.output;
    // The output directory must stay empty, so no partial files are written.
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written from scrambled data";
    // Snapshot must refuse the scrambled disc too, with the same encryption message.
    auto shot = Cli("snapshot " + Quote(Discs("scrambled")) + " --title 1 --at 1 -o " + Quote((dir / "s.png").string()));
    EXPECT_NE(shot.exitCode, 0);
    EXPECT_NE(shot.output.find("This DVD is encrypted"), std::string::npos) << shot.output;
}

}  // namespace
