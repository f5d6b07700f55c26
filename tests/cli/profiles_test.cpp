// discreel-cli profiles: the catalogue as the GUI loads it (the user's own
// Format.xml first, then the data beside the program), in text and JSON.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// The outcome of one run: code stays -1 when popen fails or the child does not end by a normal
// exit; out holds the whole standard output, and err holds the standard error read back from its
// file.
struct CliRun {
    int code = -1;
    std::string out, err;
};

class ProfilesCommand : public ::testing::Test {
  protected:
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable buffer;
    // the ASSERT stops the test before any command runs without its scratch folder.
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "discreel-cli-prof-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Writes the user's own catalogue, $XDG_CONFIG_HOME/discreel/<name>.
    void Write(const std::string& name, const std::string& text) {
        // Creates the config/discreel folder that the XDG_CONFIG_HOME set in Cli points at;
        // folders that already exist are left as they are.
        std::filesystem::create_directories(dir + "/config/discreel");
        std::ofstream(dir + "/config/discreel/" + name, std::ios::binary) << text;
    }
    // Runs the command with the scratch folder as working directory and as the
    // home of the user's configuration; no data folder of the system is searched.
    CliRun Cli(const std::string& args, const std::string& program = DISCREEL_CLI) {
        std::string errFile = dir + "/stderr.txt";
        // Standard output comes through the pipe and standard error goes to a file, so the two can
        // be checked apart; XDG_DATA_DIRS names a folder that is never created, so the only
        // catalogues left are the user's and the one beside the program.
        std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir +
                          "/config' XDG_DATA_DIRS='" + dir + "/none' '" + program + "' " + args +
                          " 2>'" + errFile + "'";
        CliRun r;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return r;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int status = pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The error file is read only after pclose, when the child has finished writing it.
        std::ifstream e(errFile);
        r.err.assign(std::istreambuf_iterator<char>(e), {});
        return r;
    }
    std::string dir;
};

// Builds one Profile element. Name and ext go into attribute values unescaped, so callers must
// write XML entities themselves, as with the &amp; below. Without video only the audio fields and
// lists are written, and the program then reports has_video false.
std::string Profile(const std::string& name, const std::string& ext, bool video) {
    std::string x =
        "<Profile><ProfileName value=\"" + name + "\"/><FormatExt value=\"" + ext + "\"/>";
    if (video) {
        x += "<VideoCodecName value=\"mpeg4\"/><Width value=\"640\"/><Height value=\"480\"/>"
             "<FrameRate value=\"25000\"/><VideoBitRate value=\"1200000\"/>";
    }
    x += "<AudioCodecName value=\"libmp3lame\"/><SampleRate value=\"48000\"/>"
         "<AudioBitRate value=\"160000\"/><Channel value=\"1\"/>";
    if (video) {
        x += "<Resolutions value=\"640*480\"/><FrameRates value=\"25000$25\"/>"
             "<VideoCodecs value=\"mpeg4\"/><VideoBitRates value=\"1200000\"/>";
    }
    return x +
           "<SampleRates value=\"48000\"/><Channels value=\"1\"/><AudioCodecs "
           "value=\"libmp3lame\"/>"
           "<AudioBitRates value=\"160000\"/></Profile>";
}

// DISCREEL_CLI runs as built, so its catalogue is the one beside the program. That catalogue must
// have at least 11 profiles, each index equal to its position, and exactly one default: the FLV
// profile at position 1.
TEST_F(ProfilesCommand, ShippedCatalogueFromBesideTheProgram) {
    CliRun r = Cli("profiles --json");
    ASSERT_EQ(r.code, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    const auto& list = j.at("profiles");
    ASSERT_GE(list.size(), 11u);
    int defaults = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].at("index"), static_cast<int>(i));
        EXPECT_FALSE(list[i].at("name").get<std::string>().empty());
        if (list[i].at("default").get<bool>()) {
            ++defaults;
            EXPECT_EQ(i, 1u);
        }
    }
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(list[1].at("ext"), ".flv");
    EXPECT_EQ(list[1].at("video_encoder"), "flv");
    EXPECT_EQ(list[1].at("audio_encoder"), "libmp3lame");
}

TEST_F(ProfilesCommand, UsersOwnCatalogueWinsAndIsListedExactly) {
    // The name holds an entity and two UTF-8 bytes; the name check below expects the entity
    // decoded and the bytes unchanged.
    Write("Format.xml", "<Formats>" + Profile("Avi \xC3\xA9 &amp; co", ".avi", true) +
                            Profile("Sound only", ".mp3", false) + "</Formats>");
    CliRun r = Cli("profiles --json");
    ASSERT_EQ(r.code, 0) << r.err;
    auto list = nlohmann::json::parse(r.out).at("profiles");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("name"), "Avi \xC3\xA9 & co");
    EXPECT_EQ(list[0].at("ext"), ".avi");
    EXPECT_EQ(list[0].at("has_video"), true);
    EXPECT_EQ(list[0].at("video_encoder"), "mpeg4");
    EXPECT_EQ(list[0].at("width"), 640);
    EXPECT_EQ(list[0].at("height"), 480);
    EXPECT_EQ(list[0].at("frame_rate"), 25000);
    EXPECT_EQ(list[0].at("video_bitrate"), 1200000);
    EXPECT_EQ(list[0].at("sample_rate"), 48000);
    EXPECT_EQ(list[0].at("channels"), 1);
    EXPECT_EQ(list[0].at("audio_bitrate"), 160000);
    // With two profiles the second is the default, the same position as in the shipped catalogue.
    EXPECT_EQ(list[0].at("default"), false);
    EXPECT_EQ(list[1].at("name"), "Sound only");
    EXPECT_EQ(list[1].at("has_video"), false);
    EXPECT_EQ(list[1].at("has_audio"), true);
    EXPECT_EQ(list[1].at("default"), true);

    CliRun text = Cli("profiles");
    ASSERT_EQ(text.code, 0) << text.err;
    // In text form an asterisk marks the default and values appear in display units: frame rate
    // 25000 as 25 fps, video bit rate 1200000 as 1200 kbit/s. An audio-only profile shows video
    // none.
    EXPECT_NE(text.out.find("*  1  Sound only  .mp3"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("mpeg4  640x480  25 fps  1200 kbit/s"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("video  none"), std::string::npos) << text.out;
}

TEST_F(ProfilesCommand, SingleProfileIsTheDefault) {
    Write("Format.xml", "<Formats>" + Profile("Lonely", ".avi", true) + "</Formats>");
    CliRun r = Cli("profiles --json");
    ASSERT_EQ(r.code, 0) << r.err;
    auto list = nlohmann::json::parse(r.out).at("profiles");
    ASSERT_EQ(list.size(), 1u);
    // With a single profile there is no position 1, and the profile at position 0 is the default.
    EXPECT_EQ(list[0].at("default"), true);
}

TEST_F(ProfilesCommand, CatalogueThatDoesNotLoad) {
    // A program with no catalogue but a broken one beside it fails; a broken
    // catalogue of the user's is reported and the shipped one used instead.
    const std::string alone = dir + "/alone/discreel-cli";
    // A copy of the program in a folder of its own, so the Format.xml written there is the only
    // catalogue beside it.
    std::filesystem::create_directories(dir + "/alone");
    std::filesystem::copy_file(DISCREEL_CLI, alone);
    // Three texts that do not load: two root elements, an element left unclosed, and an empty
    // file.
    for (const char* bad : {"<Formats/><Formats/>", "<Formats><Profile></Formats>", ""}) {
        std::ofstream(dir + "/alone/Format.xml", std::ios::binary) << bad;
        CliRun r = Cli("profiles --json", alone);
        // When the catalogue beside the program is broken, the run ends with exit code 1 and
        // prints nothing on standard output.
        EXPECT_EQ(r.code, 1) << bad;
        EXPECT_NE(r.err.find("Load Format.xml error"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << bad;

        // The same text becomes the user's catalogue, run with the normal program whose shipped
        // catalogue loads. The error must name the user's file, and the listing falls back to the
        // shipped profiles.
        Write("Format.xml", bad);
        CliRun own = Cli("profiles --json");
        EXPECT_EQ(own.code, 0) << bad;
        EXPECT_NE(own.err.find(dir + "/config/discreel/Format.xml"), std::string::npos) << own.err;
        EXPECT_GE(nlohmann::json::parse(own.out).at("profiles").size(), 11u) << bad;
    }
}

}  // namespace
