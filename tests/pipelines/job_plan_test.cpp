/*
 * Tests the job-planning helpers: turning disc labels into plain file names that cannot leave the
 * output folder, building one entry per listed title, checking or creating the output folder, and
 * finding and numbering outputs that already exist. A last test checks the clip option table
 * against an untouched ClipSettings. The entry test loads a fixture disc through the global
 * LoadDvd/OpenDvdInfo pair and must end with CloseDvd.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "../fixtures/fixtures.h"
#include "../fixtures/temp_dir.h"
#include "dvd/catalogue.h"
#include "dvd/disc_probe.h"
#include "pipelines/job_plan.h"

namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

// A name made from disc data is one plain file name: it can only ever name a
// file inside the folder it is joined to.
TEST(JobPlan, NamesFromTheDiscBecomePlainFileNames) {
    const struct {
        const char* name;
        const char* plain;
    } cases[] = {
        {"MOVIE_2004", "MOVIE_2004"},
        {"../../../tmp/x", "___.._.._tmp_x"},
        {"/etc/passwd", "_etc_passwd"},
        {"a\\b", "a_b"},
        {".hidden", "_hidden"},
        {"..", "DVD"},
        {".", "DVD"},
        {"", "DVD"},
        {"  ", "DVD"},
        {"tab\there\nnew", "tab_here_new"},
        {"del\x7F", "del_"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},  // UTF-8 stays as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = PlainFileName(c.name);
        EXPECT_EQ(plain, c.plain);
        // Joining the plain name under "/out" must keep "/out" as the parent both as written and
        // after lexical normalisation; ".." only escapes on normalisation, which is why it and "."
        // become "DVD".
        const fs::path joined = fs::path("/out") / plain;
        EXPECT_EQ(joined.parent_path(), fs::path("/out"));
        EXPECT_EQ(joined.lexically_normal().parent_path(), fs::path("/out"));
    }
    EXPECT_EQ(MergedOutputName("../../../tmp/x", ".mkv"), "___.._.._tmp_x.mkv");
    // An empty label gives an empty merged name; the plan then falls back to the first checked
    // entry's name, as the end of ExistingOutputsAreFoundAndNumbered shows.
    EXPECT_EQ(MergedOutputName("", ".mkv"), "") << "no label: the first entry's name";
}

// An image whose volume label is a path: the merged file made from it stays
// in the output folder.
TEST(JobPlan, ACraftedVolumeLabelNamesAFileInsideTheFolder) {
    // The test is skipped rather than failed when genisoimage is not on the PATH.
    if (fixtures::RunCommand("command -v genisoimage").exitCode != 0) GTEST_SKIP() << "no genisoimage";
    TempDir dir;
    const std::string iso = dir.File("crafted.iso");
    auto made = fixtures::RunCommand("genisoimage -quiet -dvd-video -V ../../../tmp/x -o " + fixtures::Quote(iso) +
                                     " " + fixtures::Quote(fixtures::NtscFolder().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string label = DiscLabel(iso);
    // Without this check a tool that dropped or rewrote the label would let the checks below pass
    // on a harmless name.
    ASSERT_EQ(label, "../../../tmp/x") << "the image does not carry the crafted label";
    const std::string name = MergedOutputName(label, ".flv");
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ((fs::path(dir.path()) / name).lexically_normal().parent_path(), fs::path(dir.path()));
}

TEST(JobPlan, EntriesForDiscListEveryTitleWithItsFirstTracks) {
    ASSERT_TRUE(LoadDvd(fixtures::PalFolder().string()));
    const DvdInfo& info = OpenDvdInfo();
    const std::vector<PlanEntry> entries = EntriesForDisc(info, ".mkv");
    const std::vector<int> listed = ListedTitles(info);
    // Entries match ListedTitles one to one and in the same order, so index i pairs each entry
    // with its title.
    ASSERT_EQ(entries.size(), listed.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const PlanEntry& e = entries[i];
        const int t = listed[i];
        EXPECT_EQ(e.item.TitleIndex, t);
        EXPECT_TRUE(e.checked);
        EXPECT_EQ(e.outputName, TitleName(t) + ".mkv");
        EXPECT_EQ(e.item.TrimStart, 0);
        // The trim covers the whole title: start 0 and a length equal to its duration in
        // milliseconds.
        EXPECT_EQ(e.item.TrimLength, TitleDurationMs(info.Titles[t]));
        EXPECT_EQ(e.item.Clip, ClipSettings{});
        const auto audio = AudioTracks(info, t);
        const auto subtitles = SubtitleTracks(info, t);
        // Only the first audio and subtitle track is chosen, and none when the title has no such
        // track.
        EXPECT_EQ(e.audioTracks, audio.empty() ? std::vector<int>{} : std::vector<int>{audio.front().Value});
        EXPECT_EQ(e.subtitleTracks,
                  subtitles.empty() ? std::vector<int>{} : std::vector<int>{subtitles.front().Value});
    }
    CloseDvd();
}

TEST(JobPlan, TheOutputFolderIsCheckedAndMadeWhenAsked) {
    TempDir dir;
    std::ofstream(dir.File("a-file")) << "x";
    const struct {
        const char* what;
        std::string folder;
        bool create;
        bool ok, made;
        const char* detail;  // the start of the reason
    } cases[] = {
        {"there", dir.path(), false, true, false, ""},
        {"missing, made", dir.File("new/deeper"), true, true, true, ""},
        {"missing, not made", dir.File("other"), false, false, false, "the folder does not exist"},
        {"a file", dir.File("a-file"), true, false, false, "it is not a folder"},
        {"under a file", dir.File("a-file/out"), true, false, false, "it could not be created"},
        {"none given", "", true, false, false, "no folder was given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // made starts as the opposite of the expected value, so a call that never writes it fails
        // the check.
        bool made = !c.made;
        const BuildError e = PrepareOutputFolder(c.folder, c.create, &made);
        EXPECT_EQ(e.Empty(), c.ok) << e.Line();
        EXPECT_EQ(made, c.made);
        if (c.ok) {
            EXPECT_TRUE(fs::is_directory(c.folder));
        } else {
            EXPECT_EQ(e.text, "Invalid output directory");
            // rfind with position 0 is a starts-with test; the empty detail of the passing cases
            // matches anything.
            EXPECT_EQ(e.detail.rfind(c.detail, 0), 0u) << e.detail;
        }
    }
    // The "missing, not made" case must not have created the folder as a side effect.
    EXPECT_FALSE(fs::exists(dir.File("other")));
}

TEST(JobPlan, ExistingOutputsAreFoundAndNumbered) {
    TempDir dir;
    auto touch = [&](const std::string& name) { std::ofstream(dir.File(name)) << "x"; };
    touch("Title_01.flv");
    touch("Title_01 (2).flv");
    touch("DISC.flv");
    JobPlan plan;
    plan.outFolder = dir.path();
    for (int t : {0, 1, 2}) {
        PlanEntry e;
        e.item.TitleIndex = t;
        e.outputName = TitleName(t) + ".flv";
        // Title index 2 is left unchecked, so neither its name nor its file counts as the plan's.
        e.checked = t != 2;
        plan.entries.push_back(e);
    }
    touch("Title_03.flv");  // not checked: not the plan's
    EXPECT_EQ(plan.OutputNames(), (std::vector<std::string>{"Title_01.flv", "Title_02.flv"}));
    EXPECT_EQ(ExistingOutputs(plan), std::vector<std::string>{"Title_01.flv"});
    NumberExistingOutputs(plan);
    // "Title_01.flv" and "Title_01 (2).flv" both exist, so numbering moves on to (3); Title_02 has
    // no file and keeps its name, and the unchecked Title_03 is left alone although its file
    // exists.
    EXPECT_EQ(plan.entries[0].outputName, "Title_01 (3).flv");
    EXPECT_EQ(plan.entries[1].outputName, "Title_02.flv");
    EXPECT_EQ(plan.entries[2].outputName, "Title_03.flv");
    EXPECT_TRUE(ExistingOutputs(plan).empty());

    // Merged: the one file, named after the disc, for every entry.
    plan.merge = true;
    plan.mergedName = "DISC.flv";
    EXPECT_EQ(plan.OutputNames(), std::vector<std::string>{"DISC.flv"});
    EXPECT_EQ(plan.OutputNameOf(plan.entries[1]), "DISC.flv");
    EXPECT_EQ(ExistingOutputs(plan), std::vector<std::string>{"DISC.flv"});
    NumberExistingOutputs(plan);
    // With merge on, only the merged name is numbered: DISC.flv exists, so it becomes "DISC
    // (2).flv".
    EXPECT_EQ(plan.mergedName, "DISC (2).flv");
    // Without a disc name, the first checked entry's.
    plan.mergedName.clear();
    // The fallback uses the entry's current name, already renumbered above to "(3)".
    EXPECT_EQ(plan.OutputNames(), std::vector<std::string>{"Title_01 (3).flv"});
}

}  // namespace

namespace {

// The table the CLI's checks and help and the clip editor's sliders read:
// each option's neutral value is what an untouched clip holds, inside its range.
TEST(ClipOptions, NeutralValuesAreTheUntouchedClipsAndLieInTheirRanges) {
    const ClipSettings untouched;
    ASSERT_FALSE(ClipOptions().empty());
    for (const ClipOption& o : ClipOptions()) {
        SCOPED_TRACE(o.name);
        EXPECT_LE(o.low, o.neutral);
        EXPECT_LE(o.neutral, o.high);
        // o.field is a pointer to a ClipSettings member, so each option reads its own field of the
        // untouched clip.
        EXPECT_EQ(untouched.*o.field, o.neutral);
        EXPECT_EQ(FindClipOption(o.name), &o);
    }
    EXPECT_EQ(FindClipOption("no-such-option"), nullptr);
    // The deinterlacing choice keeps the stored layout's tenth value.
    ClipSettings c;
    c.Deinterlace = 2;
    std::int32_t raw[10];
    // The first ten 32-bit values of ClipSettings are copied raw; Deinterlace must sit at index 9
    // for the stored layout to hold.
    std::memcpy(raw, &c, sizeof raw);
    EXPECT_EQ(raw[9], 2);
}

}  // namespace
