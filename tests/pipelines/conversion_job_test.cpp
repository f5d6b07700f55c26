#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pipelines/conversion_job.h"
#include "platform/framework/framework.h"
#include "platform/win/messages.h"
#include "platform/win/queue_window.h"
#include "profiles/profile.h"

namespace {

// A graph whose behaviour the test scripts: which titles fail to build, what
// streams the splitter lists, which events arrive.
class ScriptedGraph : public IConversionGraph {
public:
    struct Event {
        Event(long c, LONG_PTR p = 0) : code(c), param(p) {}
        long code;
        LONG_PTR param;
    };
    std::vector<std::string> calls;
    std::map<int, bool> openFails;  // title index -> build fails
    std::map<std::string, std::string> unopenable;  // output path -> why
    bool closeFails = false;
    std::string error;  // what the writer would say went wrong
    std::deque<Event> events;
    StreamTable streams;
    std::vector<int> enabled, disabled;
    double position = 0, duration = 10;
    bool running = false;
    int openOutputs = 0, closeOutputs = 0;

    int OpenOutput(const std::string& path, const EncoderSettings&) override {
        calls.push_back("OpenOutput " + path);
        ++openOutputs;
        auto it = unopenable.find(path);
        error = it == unopenable.end() ? "" : it->second;
        return error.empty() ? 0 : -1;
    }
    bool CloseOutput() override {
        calls.push_back("CloseOutput");
        ++closeOutputs;
        if (closeFails && error.empty()) error = "No space left on device";
        return !closeFails;
    }
    std::string OutputError() const override { return error; }
    bool Open(int title, int, const ConversionItem&, HWND) override {
        calls.push_back("Open " + std::to_string(title));
        failure = openFails[title] ? BuildError{"create the decoder", "CLSID_MpegDecoder error", "out of memory"}
                                   : BuildError{};
        return !openFails[title];
    }
    BuildError BuildFailure() const override { return failure; }
    BuildError failure;
    std::vector<std::vector<AudioSource>> audioSources;  // per file opened
    void SetAudioSources(std::vector<AudioSource> s) override { audioSources.push_back(std::move(s)); }
    bool AttachPreview(HWND, const RECT*) override { return true; }
    void ShowPreview(bool) override {}
    bool ListStreams(StreamTable& t) override {
        t = streams;
        return true;
    }
    bool EnableStream(int index, bool on) override {
        (on ? enabled : disabled).push_back(index);
        return true;
    }
    bool Run() override {
        running = true;
        return true;
    }
    bool Pause() override {
        running = false;
        return true;
    }
    bool Stop() override {
        running = false;
        calls.push_back("Stop");
        return true;
    }
    bool IsRunning() override { return running; }
    bool GetDuration(double& s) override {
        s = duration;
        return true;
    }
    bool GetCurrentPosition(double& s) override {
        s = position;
        return true;
    }
    void Close() override { calls.push_back("Close"); }
    bool NextEvent(long& code, LONG_PTR& param) override {
        if (events.empty()) return false;
        code = events.front().code;
        param = events.front().param;
        events.pop_front();
        return true;
    }
    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
};

struct JobFixture {
    QueueWindow window;
    ScriptedGraph graph;
    JobPlan plan;
    EncoderSettings settings{};
    std::uint64_t tick = 1000;
    int shutdowns = 0, folderOpens = 0, finishedDialogs = 0, ends = 0;
    JobOptions options;
    std::vector<BuildError> buildFailures;

    void AddEntry(int title, std::int64_t lengthMs, bool checked = true) {
        PlanEntry e;
        e.item.TitleIndex = title;
        e.item.Duration = lengthMs;
        e.item.TrimLength = lengthMs;
        e.checked = checked;
        e.outputName = "Title_0" + std::to_string(title + 1) + ".flv";
        plan.entries.push_back(e);
    }
    PlanEntry& Entry(std::size_t i) { return plan.entries[i]; }
    std::unique_ptr<ConversionJob> Make() {
        plan.outFolder = "/out";
        JobActions a;
        a.tickMs = [this] { return tick; };
        a.shutdown = [this] { ++shutdowns; };
        a.openFolder = [this](const std::string&) { ++folderOpens; };
        a.showFinished = [this] { ++finishedDialogs; };
        a.endDialog = [this] { ++ends; };
        a.buildFailed = [this](const BuildError& e) { buildFailures.push_back(e); };
        return std::make_unique<ConversionJob>(graph, &window, &plan, settings, options, a);
    }
    // Delivers what the job posted to itself, as the dialog's message loop would.
    void Pump(ConversionJob& job) {
        for (;;) {
            auto msgs = window.TakeAll();
            if (msgs.empty()) return;
            for (auto& m : msgs) {
                if (m.msg == WM_START_ENTRY) job.OnStartEntry();
                if (m.msg == WM_GRAPH_EVENT) job.OnGraphEvent();
            }
        }
    }
    void Complete(ConversionJob& job) {
        graph.events.push_back(EC_COMPLETE);
        job.OnGraphEvent();
        Pump(job);
    }
    std::vector<std::string> Outputs() const {
        std::vector<std::string> out;
        for (auto& c : graph.calls)
            if (c.rfind("OpenOutput ", 0) == 0) out.push_back(c.substr(11));
        return out;
    }
};

TEST(ConversionJob, ShortEntryAfterCompletedOneIsPassedOver) {
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "separate files");
        JobFixture f;
        f.plan.merge = merge;
        f.options.openFolderChecked = true;
        f.AddEntry(0, 60000);
        f.AddEntry(1, 500);
        f.AddEntry(2, 30000);
        auto job = f.Make();
        ASSERT_TRUE(job->Initialise());
        EXPECT_DOUBLE_EQ(job->TotalSeconds(), 90.5);
        f.Pump(*job);
        EXPECT_EQ(job->CurrentIndex(), 0);
        f.Complete(*job);
        EXPECT_EQ(job->Display().fileBar, 1000);
        EXPECT_EQ(job->CurrentIndex(), 2) << "the 0.5 s entry is passed over";
        f.Complete(*job);
        EXPECT_TRUE(job->Finished());
        EXPECT_TRUE(job->Ended());
        EXPECT_EQ(job->Display().jobBar, 994);
        if (merge) {
            EXPECT_EQ(f.Outputs(), std::vector<std::string>{"/out/Title_01.flv"});
        } else {
            EXPECT_EQ(f.Outputs(), (std::vector<std::string>{"/out/Title_01.flv", "/out/Title_03.flv"}));
        }
        EXPECT_GE(f.graph.closeOutputs, merge ? 1 : 2);
        EXPECT_EQ(f.folderOpens, 1);
        EXPECT_EQ(f.shutdowns, 0);
        EXPECT_EQ(f.finishedDialogs, 1);
    }
}

// Lengths whose sum in seconds falls a hair short of the job's total.
TEST(ConversionJob, EveryEntryDoneFillsTheJobBar) {
    for (auto lengths : {std::pair{100, 1000}, std::pair{200, 1400}, std::pair{100, 2100}}) {
        SCOPED_TRACE(testing::Message() << lengths.first << " + " << lengths.second << " ms");
        JobFixture f;
        f.AddEntry(0, lengths.first);
        f.AddEntry(1, lengths.second);
        auto job = f.Make();
        ASSERT_TRUE(job->Initialise());
        f.Pump(*job);
        f.Complete(*job);
        EXPECT_LT(job->Display().jobBar, 1000);
        f.Complete(*job);
        EXPECT_TRUE(job->Finished());
        EXPECT_EQ(job->Display().jobBar, 1000);
    }
}

TEST(ConversionJob, FailedBuildCountsAsDoneAndNextEntryStartsWhateverItsLength) {
    std::vector<std::string> messages;
    auto old = SetMessageSink([&](const std::string& t) { messages.push_back(t); });
    JobFixture f;
    f.AddEntry(0, 10000);
    f.AddEntry(1, 500);
    f.AddEntry(2, 20000, /*checked=*/false);
    f.graph.openFails[0] = true;
    auto job = f.Make();
    ASSERT_TRUE(job->Initialise());
    f.Pump(*job);
    EXPECT_DOUBLE_EQ(job->CompletedSeconds(), 10.0);
    EXPECT_EQ(job->CurrentIndex(), 1);
    // The builder's reason travels as a value: in the entry's outcome and to
    // the front end, never as a message from below it.
    ASSERT_GE(job->Outcomes().size(), 1u);
    EXPECT_TRUE(job->Outcomes()[0].failed);
    EXPECT_FALSE(job->Outcomes()[0].built);
    EXPECT_EQ(job->Outcomes()[0].error, "Could not convert into /out/Title_01.flv: CLSID_MpegDecoder error: out of memory");
    ASSERT_EQ(f.buildFailures.size(), 1u);
    EXPECT_EQ(f.buildFailures[0].text, "CLSID_MpegDecoder error");
    EXPECT_TRUE(messages.empty()) << messages.front();
    f.Complete(*job);
    EXPECT_TRUE(job->Finished());
    EXPECT_EQ(f.finishedDialogs, 1);
    // The skipped entry is reported as lost with the builder's reason, not
    // passed over in silence.
    EXPECT_EQ(job->Failures(), std::vector<std::string>{"Could not convert into /out/Title_01.flv: CLSID_MpegDecoder error: out of memory"});
    ASSERT_EQ(job->Outcomes().size(), 2u);
    EXPECT_FALSE(job->Outcomes()[1].failed);
    SetMessageSink(old);
}

// An output that cannot be opened: its title is never run, the entry fails
// with the file's name and the reason, and only a merged job, which has no
// other file to go into, ends there.
TEST(ConversionJob, AnOutputThatCannotBeOpenedFailsItsEntryAtOnce) {
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "separate files");
        JobFixture f;
        f.plan.merge = merge;
        f.AddEntry(0, 5000);
        f.AddEntry(1, 5000);
        f.graph.unopenable["/out/Title_01.flv"] = "Permission denied";
        auto job = f.Make();
        ASSERT_TRUE(job->Initialise());
        f.Pump(*job);
        EXPECT_EQ(f.graph.Count("Open 0"), 0) << "the title ran without a file";
        ASSERT_GE(job->Outcomes().size(), 1u);
        EXPECT_TRUE(job->Outcomes()[0].failed);
        EXPECT_EQ(job->Outcomes()[0].error, "Could not write /out/Title_01.flv: Permission denied");
        if (merge) {
            EXPECT_EQ(f.graph.Count("Open 1"), 0);
            EXPECT_TRUE(job->Finished());
        } else {
            EXPECT_EQ(f.graph.Count("Open 1"), 1);
            EXPECT_EQ(f.Outputs(), (std::vector<std::string>{"/out/Title_01.flv", "/out/Title_02.flv"}));
            f.Complete(*job);
            EXPECT_TRUE(job->Finished());
            EXPECT_FALSE(job->Outcomes()[1].failed);
        }
        EXPECT_EQ(job->Failures(), std::vector<std::string>{"Could not write /out/Title_01.flv: Permission denied"});
        // The job bar shows what was converted: nothing of the lost file.
        EXPECT_EQ(job->Display().jobBar, merge ? 0 : 500);
        EXPECT_EQ(f.finishedDialogs, 1);
    }
}

// A file that stops taking writes (the graph says EC_ERRORABORT), another
// error that stops the graph, or a file that cannot be finished: the entry
// ends as failed, saying why; the job goes on with the next file, except a
// merged one.
TEST(ConversionJob, AnEntryWhoseGraphOrFileFailsEndsAsFailed) {
    struct Case {
        const char* what;
        bool merge;
        ScriptedGraph::Event event;
        const char* writerSays;  // the file's reason, "" when the file is sound
        bool closeFails;
        const char* error;
    } cases[] = {
        {"full disk", false, {EC_ERRORABORT, LONG_PTR(E_FAIL)}, "No space left on device", false,
         "Could not write /out/Title_01.flv: No space left on device"},
        {"full disk, merged", true, {EC_ERRORABORT, LONG_PTR(E_FAIL)}, "No space left on device", false,
         "Could not write /out/Title_01.flv: No space left on device"},
        {"graph error", false, {EC_ERRORABORT, LONG_PTR(VFW_E_TYPE_NOT_ACCEPTED)}, "", false,
         "Could not convert into /out/Title_01.flv: the conversion stopped because the pin refused the media type"},
        {"disk full at the end", false, {EC_COMPLETE}, "", true,
         "Could not write /out/Title_01.flv: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobFixture f;
        f.plan.merge = c.merge;
        f.AddEntry(0, 5000);
        f.AddEntry(1, 5000);
        auto job = f.Make();
        ASSERT_TRUE(job->Initialise());
        f.Pump(*job);
        f.graph.position = 2.0;
        f.graph.error = c.writerSays;
        f.graph.closeFails = c.closeFails;
        f.graph.events.push_back(c.event);
        job->OnGraphEvent();
        f.graph.closeFails = false;
        ASSERT_GE(job->Outcomes().size(), 1u);
        const EntryOutcome& first = job->Outcomes()[0];
        EXPECT_TRUE(first.failed);
        EXPECT_EQ(first.error, c.error);
        EXPECT_FALSE(f.graph.running) << "the graph was left running";
        if (c.event.code == EC_ERRORABORT) {
            EXPECT_DOUBLE_EQ(first.stoppedAt, 2.0);
        }
        f.Pump(*job);
        if (c.merge) {
            EXPECT_EQ(f.graph.Count("Open 1"), 0) << "a merged job went on without its file";
        } else {
            EXPECT_EQ(f.graph.Count("Open 1"), 1);
            f.Complete(*job);
            EXPECT_FALSE(job->Outcomes()[1].failed);
        }
        EXPECT_TRUE(job->Finished());
        EXPECT_EQ(job->Failures(), std::vector<std::string>{c.error});
        EXPECT_EQ(f.finishedDialogs, 1);
        // Whatever the graph still says afterwards is not the next entry's.
        f.graph.events.push_back({EC_ERRORABORT, LONG_PTR(E_FAIL)});
        job->OnGraphEvent();
        EXPECT_EQ(job->Failures().size(), 1u);
    }
}

TEST(ConversionJob, ElapsedTimeCountsOnlyRunningPeriods) {
    JobFixture f;
    f.AddEntry(0, 100000);
    auto job = f.Make();
    ASSERT_TRUE(job->Initialise());
    f.Pump(*job);
    f.tick += 5000;  // 5 s running
    job->OnPause();
    EXPECT_FALSE(job->Display().pauseVisible);
    EXPECT_TRUE(job->Display().continueVisible);
    f.tick += 60000;  // paused a minute
    job->OnContinue();
    f.tick += 3000;  // 3 s running
    job->OnPause();
    f.tick += 60000;
    job->OnContinue();
    f.tick += 2000;
    f.graph.position = 5;
    f.graph.duration = 100;
    job->OnTimer();
    EXPECT_EQ(job->Display().elapsed, "00:00:10");
    // 5 % done in 10 s: 190 s remain.
    EXPECT_EQ(job->Display().remaining, "00:03:10");
    EXPECT_EQ(job->Display().fileBar, 50);
    EXPECT_EQ(job->Display().converted, "00:00:05/00:01:40");
}

// The whole job's times run across its files; its pauses are left out and what
// is left follows from the share of all titles' length done so far.
TEST(ConversionJob, TheWholeJobHasItsOwnElapsedAndRemainingTime) {
    JobFixture f;
    f.AddEntry(0, 100000);
    f.AddEntry(1, 100000);
    auto job = f.Make();
    ASSERT_TRUE(job->Initialise());
    f.Pump(*job);
    f.graph.duration = 100;
    f.tick += 20000;  // the first title took 20 s
    f.graph.position = 100;
    job->OnTimer();
    EXPECT_EQ(job->Display().jobElapsed, "00:00:20");
    EXPECT_EQ(job->Display().jobRemaining, "00:00:20");  // half of the job in 20 s
    f.Complete(*job);
    f.tick += 4000;  // the second: 4 s, a minute's pause, 6 s
    job->OnPause();
    f.tick += 60000;
    job->OnContinue();
    f.tick += 6000;
    f.graph.position = 25;
    job->OnTimer();
    EXPECT_EQ(job->Display().elapsed, "00:00:10");
    EXPECT_EQ(job->Display().jobElapsed, "00:00:30");
    EXPECT_EQ(job->Display().jobRemaining, "00:00:18");  // 62.5 % of the job in 30 s
    // The file's 75 s left go at the job's pace: all that is left of the job is
    // this file, so both say the same (its own 10 s would have said 30 s).
    EXPECT_EQ(job->Display().remaining, "00:00:18");
}

// A title that stops on an error: its bar stays where it stopped and the job's
// bar shows what was converted, not the lost title's whole length.
TEST(ConversionJob, AfterAFailureBothBarsShowHowFarTheWorkGot) {
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "separate files");
        JobFixture f;
        f.plan.merge = merge;
        f.AddEntry(0, 10000);
        auto job = f.Make();
        ASSERT_TRUE(job->Initialise());
        f.Pump(*job);
        f.tick += 1000;
        f.graph.position = 1;
        f.graph.duration = 10;
        f.graph.events.push_back({EC_ERRORABORT, LONG_PTR(E_FAIL)});
        f.Pump(*job);
        job->OnGraphEvent();
        ASSERT_TRUE(job->Finished());
        EXPECT_EQ(job->Display().fileBar, 100);
        EXPECT_EQ(job->Display().jobBar, 100);
        EXPECT_EQ(job->Failures().size(), 1u);
    }
}

// The ticks come 200 ms apart and show whole seconds: a file's and the job's
// figures are settled as the work ends, every second begun counted, so that a
// file done in under a second (or before the first tick) is not shown as
// 00:00:00 done in no time.
TEST(ConversionJob, FinishedWorkShowsTheTimeItTookAndAllOfItsLength) {
    JobFixture f;
    f.AddEntry(0, 6000);
    f.AddEntry(1, 2000);
    auto job = f.Make();
    ASSERT_TRUE(job->Initialise());
    f.Pump(*job);
    f.tick += 400;  // done before any tick
    f.Complete(*job);
    EXPECT_EQ(job->Display().elapsed, "00:00:01");
    EXPECT_EQ(job->Display().converted, "00:00:06/00:00:06");
    EXPECT_EQ(job->Display().remaining, "00:00:00");
    f.tick += 2300;
    f.graph.duration = 2;
    f.graph.position = 1;
    job->OnTimer();
    EXPECT_EQ(job->Display().elapsed, "00:00:02");  // while it runs: whole seconds so far
    f.tick += 100;
    f.Complete(*job);
    EXPECT_EQ(job->Display().elapsed, "00:00:03");  // 2.4 s taken
    EXPECT_EQ(job->Display().converted, "00:00:02/00:00:02");
    EXPECT_EQ(job->Display().jobElapsed, "00:00:03");  // 2.8 s in all
    EXPECT_EQ(job->Display().jobRemaining, "00:00:00");
}

TEST(ConversionJob, ShutDownActionWinsOverUncheckedBox) {
    JobFixture f;
    f.options.action = "Shut Down";
    f.options.openFolderChecked = true;
    f.AddEntry(0, 5000);
    auto job = f.Make();
    ASSERT_TRUE(job->Initialise());
    f.Pump(*job);
    f.Complete(*job);
    EXPECT_EQ(f.shutdowns, 1);
    EXPECT_EQ(f.folderOpens, 0) << "shutting down replaces opening the folder";
}

TEST(ConversionJob, FinishChoicesChangedWhileRunningAreTheOnesActedOn) {
    struct Case {
        const char* what;
        bool shutdownAtStart, openAtStart;  // as the job was made
        bool shutdownNow, openNow;          // as the boxes stand at the end
        int shutdowns, opens;
    };
    const Case cases[] = {
        {"open folder ticked during the job", false, false, false, true, 0, 1},
        {"shut down ticked during the job wins over open folder", false, true, true, true, 1, 0},
        {"both cleared during the job", true, true, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        JobFixture f;
        f.options.shutdownChecked = c.shutdownAtStart;
        f.options.openFolderChecked = c.openAtStart;
        f.AddEntry(0, 5000);
        auto job = f.Make();
        ASSERT_TRUE(job->Initialise());
        f.Pump(*job);
        job->SetFinishChoices(c.shutdownNow, c.openNow);
        f.Complete(*job);
        EXPECT_TRUE(job->Finished()) << c.what;
        EXPECT_EQ(f.shutdowns, c.shutdowns) << c.what;
        EXPECT_EQ(f.folderOpens, c.opens) << c.what;
    }
}

TEST(ConversionJob, CancelFinishesThePartialFile) {
    JobFixture f;
    f.AddEntry(0, 5000);
    f.AddEntry(1, 5000);
    auto job = f.Make();
    ASSERT_TRUE(job->Initialise());
    f.Pump(*job);
    job->OnCancel();
    EXPECT_TRUE(job->Ended());
    EXPECT_FALSE(job->Finished());
    EXPECT_EQ(f.ends, 1);
    EXPECT_EQ(f.graph.closeOutputs, 1);
    // Events arriving after the cancel change nothing.
    f.Complete(*job);
    EXPECT_EQ(f.Outputs().size(), 1u);
}

// A title's streams: an AC-3 5.1 track (stream 1), two MPEG audio tracks
// (streams 2, 3) and two subtitle tracks (streams 4, 5).
void GiveTracks(StreamTable& t) {
    t.audioCount = 3;
    t.audio[0] = {1, 0x80, 48000, 6, 448000, 0xBD};
    t.audio[1] = {2, 0x00, 48000, 2, 192000, 0xC0};
    t.audio[2] = {3, 0x00, 48000, 2, 192000, 0xC1};
    t.subtitleCount = 2;
    t.subtitle[0] = {4, 0x20, 0xBD};
    t.subtitle[1] = {5, 0x21, 0xBD};
}

TEST(ConversionJob, EnablesTheStreamsOfTheChosenTracks) {
    struct Case {
        const char* what;
        int subtitle;
        std::vector<int> enabled, disabled;
    };
    const Case cases[] = {
        {"second subtitle track", 0xBD21, {5, 3}, {}},
        // Nothing chosen, or a track this title lacks: the splitter's own
        // pick must be switched off, not burned in.
        {"no subtitle", -1, {3}, {4, 5}},
        {"a track the title lacks", 0xBD25, {3}, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobFixture f;
        f.AddEntry(0, 5000);
        f.Entry(0).audioTracks = {0xC100};  // the second MPEG audio track
        if (c.subtitle >= 0) f.Entry(0).subtitleTracks = {c.subtitle};
        GiveTracks(f.graph.streams);
        auto job = f.Make();
        ASSERT_TRUE(job->Initialise());
        f.Pump(*job);
        EXPECT_EQ(f.graph.enabled, c.enabled);
        EXPECT_EQ(f.graph.disabled, c.disabled);
    }
}

TEST(ConversionJob, EachEntryConvertsWithItsOwnTracks) {
    // Two titles with different choices.
    JobFixture f;
    f.AddEntry(0, 5000);
    f.AddEntry(2, 5000);
    f.Entry(0).audioTracks = {0xC100};
    f.Entry(0).subtitleTracks = {};  // "None"
    f.Entry(1).audioTracks = {0xBD80};
    f.Entry(1).subtitleTracks = {0xBD21};
    GiveTracks(f.graph.streams);
    auto job = f.Make();
    ASSERT_TRUE(job->Initialise());
    f.Pump(*job);
    EXPECT_EQ(f.graph.enabled, (std::vector<int>{3}));
    EXPECT_EQ(f.graph.disabled, (std::vector<int>{4, 5}));
    f.graph.enabled.clear();
    f.graph.disabled.clear();
    f.Complete(*job);
    EXPECT_EQ(f.graph.enabled, (std::vector<int>{5, 1}));
    EXPECT_TRUE(f.graph.disabled.empty());
}

// Each file is told the sound of the entries it will hold, each entry's own
// track (not one job-wide choice): a file of its own per entry, or every
// checked entry in the merged one.
TEST(ConversionJob, EachFileIsToldTheSoundOfTheEntriesItHolds) {
    auto same = [](const std::vector<AudioSource>& a, const std::vector<std::pair<int, int>>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].title != b[i].first || a[i].track != b[i].second) return false;
        return true;
    };
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "separate files");
        JobFixture f;
        f.plan.merge = merge;
        f.AddEntry(0, 5000);
        f.AddEntry(1, 5000, /*checked=*/false);
        f.AddEntry(2, 5000);
        f.Entry(0).audioTracks = {0xC000};
        f.Entry(1).audioTracks = {0xBD81};
        f.Entry(2).audioTracks = {};  // the title's first
        auto job = f.Make();
        ASSERT_TRUE(job->Initialise());
        f.Pump(*job);
        f.Complete(*job);
        f.Complete(*job);
        ASSERT_TRUE(job->Finished());
        if (merge) {
            ASSERT_EQ(f.graph.audioSources.size(), 1u);
            EXPECT_TRUE(same(f.graph.audioSources[0], {{0, 0xC000}, {2, -1}}));
        } else {
            ASSERT_EQ(f.graph.audioSources.size(), 2u);
            EXPECT_TRUE(same(f.graph.audioSources[0], {{0, 0xC000}}));
            EXPECT_TRUE(same(f.graph.audioSources[1], {{2, -1}}));
        }
    }
}

TEST(ConversionJob, WithoutAPlanNothingStartsAndNothingIsShown) {
    std::vector<std::string> messages;
    auto old = SetMessageSink([&](const std::string& t) { messages.push_back(t); });
    JobFixture f;
    EncoderSettings s{};
    ConversionJob job(f.graph, &f.window, nullptr, s, {}, {});
    EXPECT_FALSE(job.Initialise());
    EXPECT_TRUE(f.window.TakeAll().empty());
    EXPECT_TRUE(messages.empty()) << messages.front();
    SetMessageSink(old);
}

TEST(ConversionJob, TimeFormat) {
    struct {
        std::int64_t t;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {(3723LL) * 10000000, "01:02:03"}, {9999999, "00:00:00"},
                 {(100LL * 3600 + 59) * 10000000, "100:00:59"}};
    for (auto& c : cases) EXPECT_EQ(FormatJobTime(c.t), c.text);
}

}  // namespace
