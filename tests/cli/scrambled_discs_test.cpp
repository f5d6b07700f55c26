// discreel-cli on discs whose packets say they are scrambled part of the way
// into a title (tests/fixtures/author_scrambled_spots.sh): the first 256
// sectors are clear, so the title passes the check before converting. A run
// of scrambled packets long enough to be encryption fails the title with the
// encryption message; a short one is a damaged header, skipped and counted,
// and the file covers the whole title. Never a short file passed as done,
// never a damaged disc blamed on missing decryption.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../fixtures/fixtures.h"
#include "../fixtures/temp_dir.h"

namespace fs = std::filesystem;
using fixtures::Quote;
using fixtures::RunCommand;

namespace {

constexpr double kTitleSeconds = 30.03;  // long30: 900 NTSC pictures
// What the program says of an encrypted disc read without libdvdcss.
constexpr const char* kEncrypted = "This DVD is encrypted and no decryption library (libdvdcss) is installed";

// The length ffprobe gives the file's video stream, in seconds; -1 when it
// cannot read one.
double VideoSeconds(const std::string& file) {
    auto r = RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                        "stream=nb_read_packets,r_frame_rate -of csv=p=0 " + Quote(file));
    int num = 0, den = 1;
    long packets = 0;
    if (r.exitCode != 0 || std::sscanf(r.output.c_str(), "%d/%d,%ld", &num, &den, &packets) != 3 || num <= 0)
        return -1;
    return double(packets) * den / num;
}

TEST(ScrambledPartWay, EncryptionFailsTheTitleAndDamageIsSkipped) {
    const struct {
        const char* disc;
        bool encrypted;  // ten packets in a row: encryption; three: damage
    } cases[] = {{"scrambled-run", true}, {"scrambled-few", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        fixtures::TempDir out;
        const std::string disc = (fixtures::Dir() / c.disc).string();
        ASSERT_TRUE(fs::exists(disc)) << disc;
        // The smallest Flash profile: quick to encode, and ffmpeg reads it back.
        auto r = RunCommand(Quote(DISCREEL_CLI) + " convert " + Quote(disc) + " -o " + Quote(out.path()) +
                            " --profile 0 2>&1");
        const std::string file = out.File("Title_01.flv");
        const bool blamed = r.output.find("libdvdcss") != std::string::npos;
        if (c.encrypted) {
            EXPECT_NE(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find(kEncrypted), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("Title_01 -> "), std::string::npos) << r.output;
            // What was written before the encrypted packets is kept, and is
            // what it is: the part before them.
            if (fs::exists(file)) {
                EXPECT_LT(VideoSeconds(file), 9.0);
            }
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_FALSE(blamed) << r.output;
            EXPECT_NE(r.output.find("damaged stretch"), std::string::npos) << r.output;
            EXPECT_NEAR(VideoSeconds(file), kTitleSeconds, 0.2) << r.output;
        }
    }
}

}  // namespace
