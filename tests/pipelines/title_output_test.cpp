// What an output takes from its title: the size and rate a profile leaves
// open, the chapter marks inside the converted window, the sound's language.
#include "pipelines/title_output.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstring>

namespace {

// Zeroes the whole struct before setting the video fields, so every field not set here reads as 0
// in ResolveForTitle; this relies on EncoderSettings being plain data that memset may clear.
profiles::EncoderSettings Settings(int w, int h, int rate) {
    profiles::EncoderSettings s;
    std::memset(&s, 0, sizeof s);
    s.HasVideo = 1;
    s.Width = w;
    s.Height = h;
    s.FrameRate = rate;
    return s;
}

// The title's height is kept and its width follows the display aspect: NTSC 16:9 gives 480 × 16/9
// ≈ 853.3, expected as 854; PAL 16:9 gives 576 × 16/9 = 1024 exactly; half-height 4:3 gives 240 ×
// 4/3 = 320. A nonzero profile size or rate is kept as given.
TEST(TitleOutput, TitleShapeIsSquarePixelsAtTheDisplayAspect) {
    struct Case {
        const char* label;
        DvdTitleVideo video;
        int width, height, rate;  // profile: 0 0 0 = all from the title
        int wantW, wantH, wantRate;
    } cases[] = {
        {"NTSC 16:9", {0, 1, 720, 480}, 0, 0, 0, 854, 480, 29970},
        {"NTSC 4:3", {0, 0, 720, 480}, 0, 0, 0, 640, 480, 29970},
        {"PAL 16:9", {1, 1, 720, 576}, 0, 0, 0, 1024, 576, 25000},
        {"PAL 4:3", {1, 0, 720, 576}, 0, 0, 0, 768, 576, 25000},
        {"half-height NTSC 4:3", {0, 0, 352, 240}, 0, 0, 0, 320, 240, 29970},
        {"fixed size, source rate", {1, 1, 720, 576}, 640, 480, 0, 640, 480, 25000},
        {"title shape, fixed rate", {1, 0, 720, 576}, 0, 0, 23976, 768, 576, 23976},
        {"nothing left to the title", {1, 1, 720, 576}, 480, 360, 29970, 480, 360, 29970},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto r = ResolveForTitle(Settings(c.width, c.height, c.rate), c.video);
        EXPECT_EQ(r.Width, c.wantW);
        EXPECT_EQ(r.Height, c.wantH);
        EXPECT_EQ(r.FrameRate, c.wantRate);
    }
}

// The vector holds chapter lengths in milliseconds, so a title of 22000 ms. Window start and
// length are in milliseconds and are counted from the start of chapter `first`. Each mark's start
// is in seconds relative to the window. For "trim across a boundary" the window is 4000–6000 ms,
// and chapter 2 starts at 4800, which is 0.8 s in.
TEST(TitleOutput, ChapterMarksFollowTheWindow) {
    const std::vector<double> chapters = {4800, 7200, 10000};  // starts 0, 4.8 s, 12 s
    struct Case {
        const char* label;
        int first;
        std::int64_t start, length;
        std::vector<std::pair<double, std::string>> want;
    } cases[] = {
        {"whole title", 0, 0, 22000, {{0, "Chapter 01"}, {4.8, "Chapter 02"}, {12, "Chapter 03"}}},
        {"trim inside the second chapter", 0, 6000, 3000, {{0, "Chapter 02"}}},
        {"trim across a boundary", 0, 4000, 2000, {{0, "Chapter 01"}, {0.8, "Chapter 02"}}},
        {"trim starting on a boundary", 0, 4800, 1000, {{0, "Chapter 02"}}},
        // 5-12.2 s: chapter 3 would last the window's last 0.2 s.
        {"trim ending just past a chapter start", 0, 5000, 7200, {{0, "Chapter 02"}}},
        {"area from the second chapter", 1, 0, 17200, {{0, "Chapter 02"}, {7.2, "Chapter 03"}}},
        {"empty window", 0, 1000, 0, {}},
        {"chapter beyond the title", 3, 0, 1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto marks = ChapterMarksInWindow(chapters, c.first, c.start, c.length);
        ASSERT_EQ(marks.size(), c.want.size());
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_NEAR(marks[i].start, c.want[i].first, 1e-9);
            EXPECT_EQ(marks[i].title, c.want[i].second);
            // Each ends where the next starts, the last with the window.
            const double end = i + 1 < marks.size() ? c.want[i + 1].first : c.length / 1000.0;
            EXPECT_NEAR(marks[i].end, end, 1e-9);
        }
    }
}

// The test expects two-letter codes packed as two bytes to map to ISO 639-2, with the flag
// choosing the bibliographic form: "fre" and "chi" rather than "fra" and "zho". A zero code or an
// unknown pair gives an empty string.
TEST(TitleOutput, LanguageOfTheConvertedTrack) {
    EXPECT_EQ(Iso6392ForDvdLanguage(0x656E), "eng");
    EXPECT_EQ(Iso6392ForDvdLanguage(0x656E, true), "eng");
    EXPECT_EQ(Iso6392ForDvdLanguage(0x6672), "fra");        // fr
    EXPECT_EQ(Iso6392ForDvdLanguage(0x6672, true), "fre");
    EXPECT_EQ(Iso6392ForDvdLanguage(0x7A68), "zho");        // zh
    EXPECT_EQ(Iso6392ForDvdLanguage(0x7A68, true), "chi");
    EXPECT_EQ(Iso6392ForDvdLanguage(0), "");
    EXPECT_EQ(Iso6392ForDvdLanguage(0x7171), "");  // "qq": no such language

    // The chosen track is found by matching AudioId. An id of -1, or one the title lacks, falls
    // back to track 0. A title with no tracks gives 0.
    DvdTitleInfo title;
    std::memset(&title, 0, sizeof title);
    title.AudioCount = 2;
    title.AudioId[0] = 0xBD80;
    title.AudioLanguage[0] = 0x656E;  // en
    title.AudioId[1] = 0xC100;
    title.AudioLanguage[1] = 0x6672;  // fr
    EXPECT_EQ(ConvertedAudioLanguage(title, 0xC100), 0x6672);
    EXPECT_EQ(ConvertedAudioLanguage(title, 0xBD80), 0x656E);
    EXPECT_EQ(ConvertedAudioLanguage(title, -1), 0x656E) << "none chosen: the first track";
    EXPECT_EQ(ConvertedAudioLanguage(title, 0xBD81), 0x656E) << "not on this title: the first track";
    title.AudioCount = 0;
    EXPECT_EQ(ConvertedAudioLanguage(title, -1), 0);
}

// A file's sound track holds the sound of every entry that went into it: its
// tag is their one language, or "mul" when the entries speak several.
TEST(TitleOutput, AFileIsTaggedWithTheLanguageOfTheSoundItHolds) {
    // The struct is zeroed so each AudioCount starts at 0, and give() appends from slot 0.
    auto info = std::make_unique<DvdInfo>();
    std::memset(info.get(), 0, sizeof *info);
    info->TitleCount = 3;
    // Appends the tracks in the order given and bumps AudioCount, so the first pair becomes the
    // title's first track.
    auto give = [&](int t, std::initializer_list<std::pair<int, int>> tracks) {
        DvdTitleInfo& title = info->Titles[t];
        for (auto [id, language] : tracks) {
            title.AudioId[title.AudioCount] = id;
            title.AudioLanguage[title.AudioCount] = language;
            ++title.AudioCount;
        }
    };
    give(0, {{0xBD80, 0x656E}, {0xC000, 0x6672}});  // en, fr
    give(1, {{0xBD80, 0x6573}});                    // es
    give(2, {{0xBD80, 0x6465}, {0xC000, 0x656E}});  // de, en
    // In "merged, one language throughout", title 0's 0xBD80 and title 2's 0xC000 are both en,
    // which gives "eng". In "a track the title lacks", title 1 has only 0xBD80 (es), so 0xC000
    // falls back to it and gives "spa". With no sources the tag is empty.
    const struct {
        const char* what;
        std::vector<AudioSource> sources;
        const char* tag;
        const char* bibliographic;
    } cases[] = {
        {"one entry, its own second track", {{0, 0xC000}}, "fra", "fre"},
        {"one entry, nothing chosen", {{2, -1}}, "deu", "ger"},
        {"merged, one language throughout", {{0, 0xBD80}, {2, 0xC000}}, "eng", "eng"},
        {"merged, several languages", {{1, 0xBD80}, {2, 0xBD80}}, "mul", "mul"},
        {"a track the title lacks: its first", {{1, 0xC000}}, "spa", "spa"},
        {"no entry", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is checked in both forms; "deu"/"ger" shows where the two differ.
        EXPECT_EQ(FileAudioLanguage(*info, c.sources), c.tag);
        EXPECT_EQ(FileAudioLanguage(*info, c.sources, true), c.bibliographic);
    }
}

}  // namespace
