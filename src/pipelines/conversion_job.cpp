#include "pipelines/conversion_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/framework/framework.h"
#include "platform/win/messages.h"

std::string FormatJobTime(std::int64_t hundredNs) {
    std::int64_t s = hundredNs / 10000000;
    if (s < 0) s = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return buf;
}

namespace {
// A time once its work is done: every second begun counted, so that work done
// in under a second does not read as no time at all.
std::string FormatTakenTime(std::uint64_t ms) {
    return FormatJobTime(std::int64_t((ms + 999) / 1000 * 1000) * 10000);
}
}  // namespace

ConversionJob::ConversionJob(IConversionGraph& graph, HWND self, std::vector<JobEntry>* list,
                             const EncoderSettings& settings, JobOptions options,
                             JobActions actions)
    : graph_(graph),
      self_(self),
      list_(list),
      settings_(settings),
      options_(std::move(options)),
      actions_(std::move(actions)) {}

std::uint64_t ConversionJob::Now() const {
    if (actions_.tickMs) return actions_.tickMs();
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ConversionJob::Post(UINT msg) { PostMessage(self_, msg, 0, 0); }

bool ConversionJob::Initialise() {
    if (!list_) {
        MessageBox("pList NULL");
        return false;
    }
    display_ = JobDisplay{};
    completedMs_ = 0;
    convertedMs_ = 0;
    totalMs_ = 0;
    running_ = false;
    carried_ = 0;
    jobStarted_ = false;
    jobPaused_ = 0;
    pausedAt_.reset();
    current_ = -1;
    for (int i = 0; i < int(list_->size()); ++i) {
        JobEntry& e = (*list_)[i];
        if (!e.checked || !e.item) continue;
        // The last clip-editor result applies to every entry; the trim stays its own.
        e.item->Clip = CurrentClip.Clip;
        totalMs_ += e.item->TrimLength;
        if (current_ < 0) current_ = i;
    }
    newFile_ = true;
    Post(WM_START_ENTRY);
    return true;
}

int ConversionJob::NextChecked(int after, std::int64_t minLength) const {
    for (int i = after + 1; i < int(list_->size()); ++i) {
        const JobEntry& e = (*list_)[i];
        if (e.checked && e.item && e.item->TrimLength >= minLength) return i;
    }
    return -1;
}

void ConversionJob::OnStartEntry() {
    if (ended_ || !list_ || current_ < 0 || current_ >= int(list_->size())) return;
    JobEntry& entry = (*list_)[current_];
    if (!entry.item) return;

    graph_.PrepareEntry(*entry.item, settings_);
    bool openedHere = false;
    graph_.SetAudioTrack(options_.selectedAudioStream);
    if (newFile_) {
        openedHere = true;
        std::string path = options_.outFolder + "/" + entry.outputName;
        outputs_.push_back(path);
        lastOpenResult_ = graph_.OpenOutput(path, settings_);
        newFile_ = false;
    }
    EntryOutcome outcome;
    outcome.index = current_;
    outcome.output = outputs_.empty() ? std::string() : outputs_.back();
    outcome.openResult = lastOpenResult_;
    if (lastOpenResult_ != 0) {
        // Nothing can reach a file that did not open: the title is not run
        // for nothing, the entry fails at once, and a merged job, which has
        // no other file to go into, ends here.
        outcome.failed = true;
        outcome.error = WriteError(outcome.output);
        outcomes_.push_back(outcome);
        newFile_ = true;
        completedMs_ += entry.item->TrimLength;
        display_.jobBar = JobBar(0);
        if (options_.merge)
            FinishJob();
        else
            Advance(0);
        return;
    }

    outcome.built = graph_.Open(entry.item->TitleIndex, entry.item->ChapterIndex, *entry.item, self_);
    outcomes_.push_back(outcome);
    if (outcome.built) {
        static const RECT kPreview{86, 78, 408, 320};
        graph_.AttachPreview(self_, &kPreview);
        StreamTable table;
        if (graph_.ListStreams(table)) {
            const ConversionItem& item = *entry.item;
            const auto subtitles = StreamsOfTrack(
                table, TrackKind::Subtitle, item.SubtitleTrack.value_or(options_.selectedSubtitleStream));
            for (int index : subtitles) graph_.EnableStream(index, true);
            // No track of this title is the chosen one (or none was chosen): the
            // splitter's own pick, its first track, must not be burned in instead.
            if (subtitles.empty())
                for (int i = 0; i < table.subtitleCount; ++i) graph_.EnableStream(table.subtitle[i].index, false);
            for (int index : StreamsOfTrack(table, TrackKind::Audio,
                                             item.AudioTrack.value_or(options_.selectedAudioStream)))
                graph_.EnableStream(index, true);
        }
        graph_.Run();
        graph_.ShowPreview(true);
        if (actions_.setTimer) actions_.setTimer(true);
        segmentStart_ = Now();
        carried_ = 0;
        if (!jobStarted_) {
            jobStarted_ = true;
            jobStart_ = segmentStart_;
        }
        running_ = true;
        entryActive_ = true;
        return;
    }

    // The file itself is made once the title is known; when that is what
    // failed, the entry failed (and a merged job has nothing left to go into).
    // Otherwise the builder already said what failed; the entry counts as done.
    const bool fileFailed = openedHere && !graph_.OutputError().empty();
    // Either way nothing of this entry reached a file: it is lost, and a job
    // of such entries alone must not end as if it had converted them.
    outcomes_.back().failed = true;
    outcomes_.back().error = fileFailed ? WriteError(outcomes_.back().output)
                                        : "Could not convert into " + outcomes_.back().output +
                                              ": the title could not be opened for conversion";
    if (openedHere && !options_.merge) {
        // Nothing was written into the file opened for this entry. Left open,
        // the next entry would go into it under this entry's name; closed, it
        // would stay behind as an empty file. Remove it and let the next entry
        // open its own.
        graph_.CloseOutput();
        std::error_code ec;
        if (lastOpenResult_ == 0 && !fileFailed) std::filesystem::remove(outputs_.back(), ec);
        newFile_ = true;
    }
    completedMs_ += entry.item->TrimLength;
    display_.jobBar = JobBar(0);
    if (fileFailed && options_.merge) {
        FinishJob();
        return;
    }
    Advance(0);
}

bool ConversionJob::Advance(std::int64_t minLength) {
    current_ = current_ >= 0 ? NextChecked(current_, minLength) : -1;
    if (current_ >= 0) {
        Post(WM_START_ENTRY);
        return false;
    }
    FinishJob();
    return true;
}

std::string ConversionJob::WriteError(const std::string& path) const {
    std::string why = graph_.OutputError();
    return "Could not write " + path + ": " + (why.empty() ? "unknown error" : why);
}

void ConversionJob::FailEntry(const std::string& why) {
    SettleFileDisplay(false);
    running_ = false;
    entryActive_ = false;
    double p = 0, d = 0;
    if (!graph_.GetCurrentPosition(p)) p = 0;
    // Both bars end where the work did: the file's at the point it stopped,
    // the job's at what was converted, not at the lost entry's end.
    if (graph_.GetDuration(d) && d > 0) display_.fileBar = std::clamp(int(p / d * 1000 + 0.5), 0, 1000);
    convertedMs_ += std::int64_t(std::max(0.0, p) * 1000.0);
    graph_.Stop();
    if (!outcomes_.empty()) {
        outcomes_.back().failed = true;
        outcomes_.back().error = why;
        outcomes_.back().stoppedAt = p;
    }
    if (!options_.merge) {
        // What reached the file stays, finished as far as it goes; the report
        // says it is not whole.
        newFile_ = true;
        graph_.CloseOutput();
    }
    if (current_ >= 0 && (*list_)[current_].item) completedMs_ += (*list_)[current_].item->TrimLength;
    display_.jobBar = JobBar(0);
    if (options_.merge)
        FinishJob();
    else
        Advance(kMinEntryAfterCompleteMs);
}

std::vector<std::string> ConversionJob::Failures() const {
    std::vector<std::string> out;
    for (const EntryOutcome& o : outcomes_)
        if (o.failed && std::find(out.begin(), out.end(), o.error) == out.end()) out.push_back(o.error);
    return out;
}

void ConversionJob::OnGraphEvent() {
    if (ended_) return;
    long code = 0;
    LONG_PTR param = 0;
    while (graph_.NextEvent(code, param)) {
        switch (code) {
            case EC_COMPLETE: {
                OutputDebugString("EC_COMPLETE\r\n");
                SettleFileDisplay(true);
                running_ = false;
                entryActive_ = false;
                display_.fileBar = 1000;
                if (!outcomes_.empty()) outcomes_.back().completed = true;
                graph_.Stop();
                if (!options_.merge) {
                    newFile_ = true;
                    // The end of a file is written as it closes: a disk that
                    // fills up then loses the file as surely as earlier.
                    if (!graph_.CloseOutput() && !outcomes_.empty()) {
                        outcomes_.back().failed = true;
                        outcomes_.back().error = WriteError(outcomes_.back().output);
                    }
                }
                if (current_ >= 0 && (*list_)[current_].item) {
                    completedMs_ += (*list_)[current_].item->TrimLength;
                    convertedMs_ += (*list_)[current_].item->TrimLength;
                }
                display_.jobBar = JobBar(0);
                if (Advance(kMinEntryAfterCompleteMs)) return;
                break;
            }
            case EC_ERRORABORT: {
                OutputDebugString("EC_ERRORABORT\r\n");
                // Left running, the graph would never complete: the entry ends
                // here, with the file's own reason when it was the file.
                if (!entryActive_) break;
                const std::string output = outcomes_.empty() ? std::string() : outcomes_.back().output;
                std::string why = WriteError(output);
                if (graph_.OutputError().empty()) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, ": the conversion stopped on error 0x%08lX",
                                  static_cast<unsigned long>(static_cast<std::uint32_t>(param)));
                    why = "Could not convert into " + output + buf;
                }
                FailEntry(why);
                return;
            }
            case EC_USERABORT:
                OutputDebugString("EC_USERABORT\r\n");
                break;
            case EC_PAUSED:
                OutputDebugString("EC_PAUSED\r\n");
                break;
            default: {
                char buf[48];
                std::snprintf(buf, sizeof buf, "other event:0x%lx\n", code);
                OutputDebugString(buf);
                break;
            }
        }
    }
}

void ConversionJob::OnTimer() {
    if (!running_ || ended_) return;
    double p = 0, d = 1;
    if (!graph_.GetCurrentPosition(p)) p = 0;
    if (!graph_.GetDuration(d)) d = 1;
    // A title that reports no duration must not turn the bars into garbage.
    double f = d > 0 ? p / d : 0;
    now_ = Now();
    std::uint64_t e = now_ - segmentStart_ + carried_;
    display_.elapsed = FormatJobTime(std::int64_t(e) * 10000);
    int v = int(f * 1000 + 0.5);
    if (v != display_.fileBar) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "new pos:%d\n", v);
        OutputDebugString(buf);
        display_.fileBar = v;
    }
    display_.jobBar = JobBar(p);
    const std::uint64_t job = JobMs();
    display_.jobElapsed = FormatJobTime(std::int64_t(job) * 10000);
    // What is left of the file and of the job, both at the one pace of the
    // job so far (length converted per running millisecond): the file's own
    // clock restarts with each title and, early in one, would promise another
    // time than the job's, and more than the job has left.
    const double converted = double(convertedMs_) + p * 1000.0;
    if (job > 100 && converted > 0) {
        const double pace = converted / double(job);
        const double jobLeft = std::max(0.0, double(totalMs_ - completedMs_) - p * 1000.0);
        const double fileLeft = std::min(jobLeft, std::max(0.0, (d - p) * 1000.0));
        auto text = [pace](double left) { return FormatJobTime(std::int64_t(std::trunc(left / pace + 0.5)) * 10000); };
        display_.remaining = text(fileLeft);
        display_.jobRemaining = text(jobLeft);
    }
    display_.converted = FormatJobTime(std::int64_t(p * 1e7)) + "/" + FormatJobTime(std::int64_t(d * 1e7));
}

int ConversionJob::JobBar(double position) const {
    if (totalMs_ <= 0) return 1000;
    return std::clamp(int((double(convertedMs_) + position * 1000.0) * 1000.0 / double(totalMs_)), 0, 1000);
}

std::uint64_t ConversionJob::JobMs() const {
    return jobStarted_ && now_ >= jobStart_ + jobPaused_ ? now_ - jobStart_ - jobPaused_ : 0;
}

void ConversionJob::SettleFileDisplay(bool whole) {
    // The ticks come 200 ms apart and show whole seconds: a file's last
    // figures are taken as it ends, not left as the last tick saw them (a
    // file done in under a second, or before the first tick, read 00:00:00).
    now_ = Now();
    display_.elapsed = FormatTakenTime((running_ ? now_ - segmentStart_ : 0) + carried_);
    if (!whole || current_ < 0 || !(*list_)[current_].item) return;
    // Converted to its end: all of its length, nothing left.
    const std::string length = FormatJobTime((*list_)[current_].item->TrimLength * 10000);
    display_.converted = length + "/" + length;
    display_.remaining = "00:00:00";
}

void ConversionJob::OnPause() {
    if (ended_) return;
    if (graph_.IsRunning()) {
        running_ = false;
        now_ = Now();
        carried_ += now_ - segmentStart_;
        pausedAt_ = now_;
        graph_.Pause();
        display_.pauseVisible = false;
        display_.continueVisible = true;
    } else {
        graph_.Run();
        display_.pauseVisible = true;
        display_.continueVisible = false;
    }
}

void ConversionJob::OnContinue() {
    if (ended_) return;
    if (graph_.IsRunning()) {
        OnPause();
        return;
    }
    segmentStart_ = Now();
    if (jobStarted_ && pausedAt_ && segmentStart_ >= *pausedAt_) jobPaused_ += segmentStart_ - *pausedAt_;
    pausedAt_.reset();
    running_ = true;
    graph_.Run();
    display_.pauseVisible = true;
    display_.continueVisible = false;
}

void ConversionJob::OnCancel() {
    if (ended_) return;
    graph_.Stop();
    // The partial file is finished with its trailer and kept (after a
    // finished job the file is closed already and this does nothing).
    graph_.CloseCutOutput();
    running_ = false;
    ended_ = true;
    if (actions_.endDialog) actions_.endDialog();
}

void ConversionJob::OnShowPreview(bool on) { graph_.ShowPreview(on); }

void ConversionJob::OnClose() {
    if (ended_) return;
    ended_ = true;
    if (actions_.endDialog) actions_.endDialog();
}

void ConversionJob::OnDestroy() {
    if (actions_.setTimer) actions_.setTimer(false);
    graph_.Stop();
    graph_.Close();
    graph_.CloseCutOutput();
    running_ = false;
}

void ConversionJob::SetFinishChoices(bool shutdownChecked, bool openFolderChecked) {
    options_.shutdownChecked = shutdownChecked;
    options_.openFolderChecked = openFolderChecked;
}

void ConversionJob::FinishJob() {
    if (options_.merge && !graph_.CloseOutput()) {
        // Every entry that went into the merged file is lost with it.
        for (EntryOutcome& o : outcomes_)
            if (!o.failed) {
                o.failed = true;
                o.error = WriteError(o.output);
            }
    }
    if (options_.shutdownChecked || options_.action == "Shut Down") {
        if (actions_.shutdown) actions_.shutdown();
    } else if (options_.openFolderChecked) {
        if (actions_.openFolder) actions_.openFolder(options_.outFolder);
    }
    now_ = Now();
    display_.jobElapsed = FormatTakenTime(JobMs());
    display_.jobRemaining = "00:00:00";
    finished_ = true;
    if (actions_.showFinished) actions_.showFinished();
    OnCancel();
}
