// Conversions of discs shaped like pressed ones (tests/fixtures/author_discs.sh):
// a title of two interleaved angles, a subtitle in the disc's own dark olive
// colours, an encrypted disc, a 96 kHz LPCM track and a title without sound.
// Judged by ffprobe, ffmpeg's own decoders and lsdvd.
#include "convert_support.h"
#include "pipelines/preview_player.h"
#include "pipelines/stream_table.h"

namespace {

using namespace convtest;

fs::path Discs(const std::string& name) { return fixtures::Dir() / "discs" / name; }

double Duration(const json& probe) {
    return probe.contains("format") ? std::stod(probe["format"].value("duration", "0")) : 0;
}

TEST(Angles, EachAngleConvertsAloneWithItsOwnPicturesAndSound) {
    // Both angles are 4 s; reading the cells' whole range would give 8 s of
    // both parts' packets.
    struct Case {
        int angle;
        const char* own;
        const char* other;
        double hz;
    };
    for (const Case& c : {Case{1, "angle-a", "angle-b", 440}, Case{2, "angle-b", "angle-a", 880}}) {
        SCOPED_TRACE("angle " + std::to_string(c.angle));
        Job job;
        job.disc = Discs("angles");
        job.entries = {{1}};
        // 4:3 like the disc, so the picture fills the frame and compares whole.
        job.settings = Settings("ffv1", 384, 288, 25000, "pcm_s16le");
        job.angle = c.angle;
        JobResult r = RunJob(job);
        ASSERT_EQ(r.outputs.size(), 1u);
        ASSERT_TRUE(r.outcomes.at(0).completed);
        const std::string file = r.outputs[0];
        EXPECT_NEAR(Duration(Probe(file)), 4.0, 0.1);
        EXPECT_NEAR(ToneHz(Sound(file, 48000), 48000), c.hz, c.hz * 0.02);
        const auto shot = Picture(file, 2.0, "");
        const fs::path work = fixtures::Dir() / "discs" / "work";
        const double own = Psnr(shot, Picture((work / (std::string(c.own) + ".mpg")).string(), 2.0, "scale=384:288"));
        const double other = Psnr(shot, Picture((work / (std::string(c.other) + ".mpg")).string(), 2.0, "scale=384:288"));
        EXPECT_GT(own, 25.0);
        EXPECT_GT(own, other + 10.0) << "own " << own << " dB, other angle " << other << " dB";
    }
}

TEST(Angles, AnAngleTheTitleLacksIsRefused) {
    ASSERT_TRUE(LoadDvd(Discs("angles").string()));
    EXPECT_EQ(OpenDvdInfo().Titles[0].AngleCount, 2);
    // lsdvd, reading the same IFO, agrees.
    EXPECT_NE(fixtures::RunCommand("lsdvd -Oy -n " + Quote(Discs("angles").string()) + " 2>/dev/null")
                  .output.find("'angles' : 2"),
              std::string::npos);
    PreviewPlayer player;
    std::vector<std::string> messages;
    auto old = SetMessageSink([&](const std::string& t) { messages.push_back(t); });
    ASSERT_TRUE(player.Open(OpenDvdHandle(), nullptr));
    player.SetAngle(3);
    EXPECT_FALSE(player.SelectTitle(0, -1));
    EXPECT_EQ(player.LastError().text, "SetAngle error");
    player.Close();
    SetMessageSink(old);
    CloseDvd();
    EXPECT_TRUE(messages.empty()) << "the player shows nothing itself";
}

// The mean colour (R, G, B) of a rectangle of one picture, as ffmpeg draws it.
std::array<double, 3> MeanRgb(const std::string& input, const std::string& filter, int x, int y, int w, int h) {
    std::string vf = filter + (filter.empty() ? "" : ",") + "crop=" + std::to_string(w) + ":" + std::to_string(h) +
                     ":" + std::to_string(x) + ":" + std::to_string(y);
    std::string out = Run("ffmpeg -v error -nostdin " + input + " -ss 2 -frames:v 1 -filter_complex " + Quote(vf) +
                          " -pix_fmt rgb24 -f rawvideo -");
    std::array<double, 3> sum{};
    const std::size_t n = out.size() / 3;
    for (std::size_t i = 0; i < n * 3; ++i) sum[i % 3] += static_cast<unsigned char>(out[i]);
    for (double& v : sum) v = n ? v / double(n) : -1;
    return sum;
}

TEST(SubtitleColours, ABurnedInSubtitleHasTheDiscsColoursAsFfmpegDrawsThem) {
    Job job;
    job.disc = Discs("olive");
    job.entries = {{1}};
    job.settings = Settings("ffv1", 720, 576, 25000, "");
    job.subtitle = 0xBD20;
    JobResult r = RunJob(job);
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_TRUE(r.outcomes.at(0).completed);
    // ffmpeg's dvdsub decoder given the title set's colour table, laid over the
    // pictures: the judge.
    const fs::path vts = Discs("olive") / "VIDEO_TS";
    const std::string reference = "-ifo_palette " + Quote((vts / "VTS_01_0.IFO").string()) + " -i " +
                                  Quote((vts / "VTS_01_1.VOB").string());
    struct Area {
        const char* name;
        int x, y, w, h;
    };
    // Inside the olive box, inside the pale letters' bar, and across its rim.
    for (const Area& a : {Area{"box", 210, 410, 30, 20}, Area{"bar", 300, 450, 100, 20},
                          Area{"rim", 198, 420, 4, 80}}) {
        SCOPED_TRACE(a.name);
        auto ours = MeanRgb("-i " + Quote(r.outputs[0]), "", a.x, a.y, a.w, a.h);
        auto theirs = MeanRgb(reference, "[0:v][0:s]overlay", a.x, a.y, a.w, a.h);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours[c], theirs[c], 8.0) << "channel " << c;
    }
    // Not the light grey of the colours picked without the disc's table.
    auto box = MeanRgb("-i " + Quote(r.outputs[0]), "", 210, 410, 30, 20);
    EXPECT_LT(box[0] + box[1] + box[2], 3 * 130.0);
}

TEST(EncryptedDisc, IsRefusedWithAPlainMessageInsteadOfConverted) {
    Job job;
    job.disc = Discs("scrambled");
    job.entries = {{1}};
    job.settings = Settings("ffv1", 360, 288, 25000, "pcm_s16le");
    JobResult r = RunJob(job);
    ASSERT_EQ(r.outcomes.size(), 1u);
    EXPECT_FALSE(r.outcomes[0].completed);
    // The reason is the entry's, as a value: the front end says it.
    EXPECT_TRUE(r.outcomes[0].failed);
    EXPECT_NE(r.outcomes[0].error.find("This DVD is encrypted and no decryption library (libdvdcss) is installed"),
              std::string::npos)
        << r.outcomes[0].error;
    // The titles that are not scrambled still convert.
    job.entries = {{2}};
    r = RunJob(job);
    ASSERT_EQ(r.outcomes.size(), 1u);
    EXPECT_TRUE(r.outcomes[0].completed);
}

TEST(HighRateSound, A96kHzLpcmTrackIsListedAt96kHz) {
    // ffprobe reads the track's own header.
    auto probe = Probe((Discs("olive") / "VIDEO_TS" / "VTS_02_1.VOB").string());
    const json* sound = StreamOf(probe, "audio");
    ASSERT_TRUE(sound);
    ASSERT_EQ((*sound)["sample_rate"], "96000");
    ASSERT_TRUE(LoadDvd(Discs("olive").string()));
    PreviewPlayer player;
    ASSERT_TRUE(player.Open(OpenDvdHandle(), nullptr));
    ASSERT_TRUE(player.SelectTitle(1, -1));
    StreamTable table;
    ASSERT_TRUE(player.ListStreams(table));
    ASSERT_EQ(table.audioCount, 1);
    EXPECT_EQ(table.audio[0].sampleRate, 96000);
    player.Close();
    CloseDvd();
}

TEST(NoSound, ATitleWithoutSoundConvertsUnderASoundAndPictureProfile) {
    Job job;
    job.disc = Discs("olive");
    job.entries = {{3}};
    job.settings = Settings("ffv1", 360, 288, 25000, "pcm_s16le");
    JobResult r = RunJob(job);
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_TRUE(r.outcomes.at(0).completed);
    json probe = Probe(r.outputs[0]);
    EXPECT_NEAR(Duration(probe), 4.0, 0.1);
    ASSERT_TRUE(StreamOf(probe, "video"));
    // The profile's sound track is there, silent and as long as the pictures.
    ASSERT_TRUE(StreamOf(probe, "audio"));
    Spans spans = PacketSpans(r.outputs[0]);
    EXPECT_NEAR(spans.seconds["audio"], spans.seconds["video"], 0.1);
    const auto sound = Sound(r.outputs[0], 48000);
    EXPECT_GT(sound.size(), 48000u * 39 / 10);
    EXPECT_EQ(Peak(sound), 0);
}

}  // namespace
