// discreel-cli convert: the conversion job of the progress dialog, driven from a
// terminal. Entries, clip settings and profile come from the options; the job
// logic, the graph and the writer are the GUI's own.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "commands.h"
#include "library_log.h"
#include "dvd/catalogue.h"
#include "filters/deinterlacer.h"
#include "pipelines/clip.h"
#include "pipelines/conversion_job.h"
#include "pipelines/convert_graph.h"
#include "platform/framework/thread_budget.h"
#include "platform/win/messages.h"
#include "platform/win/registry.h"
#include "platform/win/queue_window.h"
#include "profiles/frame_rate.h"
#include "profiles/profile.h"

namespace fs = std::filesystem;

namespace cli {
namespace {

// Written by the signal handler and polled by the loop in RunConvert, which cancels the job when
// it sees it set; atomic so the handler's write reaches the loop. RunConvert clears it before
// installing the handlers.
std::atomic<bool> g_interrupted{false};

// Enough to tell what the libraries object to; a damaged disc gives thousands.
constexpr int kLibraryMessagesShown = 5;

// Only raises the flag; the cancel itself happens in the conversion loop, outside the signal
// handler.
void OnInterrupt(int) { g_interrupted = true; }

// Prints the message and throws CliExit with the exit code: 2 for misused options, 1 otherwise. It
// never returns, so a lambda such as entryForTitle needs no return after calling it.
[[noreturn]] void Fail(const std::string& text, int code = 1) {
    std::fprintf(stderr, "%s\n", text.c_str());
    throw CliExit{code};
}

// "HH:MM:SS", "MM:SS", "SS" or seconds with a fraction, to milliseconds.
std::optional<std::int64_t> ParseTimeMs(const std::string& text) {
    // Each part multiplies the running total by 60 before it is added: "1:02:03.5" gives
    // (1*60+2)*60+3.5 = 3723.5 s, rounded to 3723500 ms. Empty parts, more than three parts,
    // trailing text and negatives give nullopt; parts are not capped at 59, so "1:90" is 150 s.
    if (text.empty()) return std::nullopt;
    double total = 0;
    std::stringstream ss(text);
    std::string part;
    int parts = 0;
    while (std::getline(ss, part, ':')) {
        if (part.empty() || ++parts > 3) return std::nullopt;
        char* end = nullptr;
        double v = std::strtod(part.c_str(), &end);
        if (*end != '\0' || v < 0) return std::nullopt;
        total = total * 60 + v;
    }
    return std::int64_t(total * 1000.0 + 0.5);
}

// Base 0 lets std::stoi take "0x" hex and a leading 0 as octal, so "0xBD80" is 48512 and "010" is
// 8. Text left unused after the number gives nullopt, and the exceptions for no digits or out of
// range are caught the same way.
std::optional<int> ParseTrackId(const std::string& text) {
    try {
        std::size_t used = 0;
        int v = std::stoi(text, &used, 0);
        if (used != text.size() || v < 0) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// Filled by CLI11 when the command line is parsed; an empty string or unset optional means the
// profile's or the program's own value is kept. Only the angle has a default, 1.
struct ConvertOptions {
    std::string dvd, outDir, profile, titles, audio, subtitle;
    std::vector<std::string> trims;
    std::string crop, size;
    bool merge = false;
    bool overwrite = false;
    std::optional<int> zoom, brightness, saturation, hue, volume;
    std::string fps, deinterlace;
    std::optional<int> videoBitrate, audioBitrate, sampleRate, channels;
    std::optional<int> cpuUsage;
    int angle = 1;
};

// The share of the cores conversions may use: --cpu-usage, else the stored
// preference the desktop program's Preferences dialog sets, else its default.
void SetThreadBudget(const ConvertOptions& o) {
    // The default 50 gives way to the stored cpu_usage, which is capped at 100 but kept even when
    // 0. An explicit --cpu-usage outside 1..100 is an error rather than being capped.
    int usage = 50;
    profiles::LoadAppSettings();
    if (auto key = RegKey::Open("Software\\" + profiles::AppTitle()))
        if (auto v = key->QueryDword("cpu_usage")) usage = int(std::min<std::uint32_t>(*v, 100));
    if (o.cpuUsage) {
        if (*o.cpuUsage < 1 || *o.cpuUsage > 100) Fail("--cpu-usage must be between 1 and 100", 2);
        usage = *o.cpuUsage;
    }
    framework::SetThreadBudgetFromUsage(usage);
}

// An empty name picks the catalogue's default profile. Otherwise the text is tried as an index
// first and only then compared with each profile name in UTF-8, first match winning, so a profile
// named "3" is reached by name only when index 3 does not exist.
profiles::FormatProfile ChooseProfile(const std::string& wanted) {
    auto& catalogue = profiles::ProfileCatalogue::Instance();
    if (!catalogue.LoadDefault() || catalogue.Count() == 0) Fail("Load Format.xml error");
    profiles::FormatProfile chosen{};
    if (wanted.empty()) {
        if (!catalogue.GetDefaultProfile(chosen)) Fail("Load Format.xml error");
        return chosen;
    }
    bool found = false;
    if (auto idx = ParseTrackId(wanted)) found = catalogue.FindByIndex(*idx, chosen);
    if (!found) {
        catalogue.ForEach([&](const profiles::FormatProfile& p) {
            if (!found && profiles::FieldUtf8(p.ProfileName) == wanted) {
                chosen = p;
                found = true;
            }
        });
    }
    if (!found) Fail("Unknown profile: " + wanted + " (see discreel-cli profiles)");
    return chosen;
}

// Checked against the linked FFmpeg before the disc is opened, so a missing encoder fails at once;
// only the stream kinds the settings carry are checked.
void CheckEncoders(const profiles::EncoderSettings& s) {
    if (s.HasVideo && !avcodec_find_encoder_by_name(s.VideoCodecName))
        Fail(std::string("The video encoder \"") + s.VideoCodecName + "\" is not available in this FFmpeg");
    if (s.HasAudio && !avcodec_find_encoder_by_name(s.AudioCodecName))
        Fail(std::string("The audio encoder \"") + s.AudioCodecName + "\" is not available in this FFmpeg");
}

// The folder must exist now; it is not created. access() asks with the process's real user.
void CheckOutputFolder(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) Fail("The output folder does not exist: " + dir);
    if (access(dir.c_str(), W_OK) != 0) Fail("The output folder is not writable: " + dir);
}

// Command-line values replace the chosen profile's, each only when given. --size, --fps,
// --channels and the bit rates are range-checked here with exit code 2.
void ApplyProfileOverrides(const ConvertOptions& o, profiles::EncoderSettings& s) {
    if (!o.size.empty()) {
        int w = 0, h = 0;
        char x = 0;
        std::stringstream ss(o.size);
        if (!(ss >> w >> x >> h) || (x != 'x' && x != 'X') || !profiles::ValidPictureSize(w, h))
            Fail("--size must be WIDTHxHEIGHT with even values from 16 to 4096, e.g. 640x480", 2);
        s.Width = w;
        s.Height = h;
    }
    if (o.fps == "source") {
        s.FrameRate = profiles::kSourceFrameRate;
    } else if (!o.fps.empty()) {
        // Either frames per second (29.97) or the profile's own unit (29970).
        char* end = nullptr;
        const double f = std::strtod(o.fps.c_str(), &end);
        // Values above 1000 are taken to be thousandths already: "29.97" and "29970" both give
        // 29970, "25" gives 25000. "1000" counts as frames per second and becomes 1000000, which
        // the range check rejects.
        const int thousandths = f > 1000 ? int(f + 0.5) : int(f * 1000 + 0.5);
        if (*end != '\0' || thousandths < 1000 || thousandths > 120000)
            Fail("--fps must be source or between 1 and 120", 2);
        s.FrameRate = thousandths;
    }
    auto positive = [](std::optional<int> v, const char* name) {
        if (v && *v <= 0) Fail(std::string(name) + " must be positive", 2);
    };
    positive(o.videoBitrate, "--video-bitrate");
    positive(o.audioBitrate, "--audio-bitrate");
    positive(o.sampleRate, "--sample-rate");
    if (o.videoBitrate) s.VideoBitRate = *o.videoBitrate;
    if (o.audioBitrate) s.AudioBitRate = *o.audioBitrate;
    if (o.sampleRate) s.SampleRate = *o.sampleRate;
    if (o.channels) {
        if (*o.channels < 1 || *o.channels > 6) Fail("--channels must be between 1 and 6", 2);
        s.Channel = *o.channels;
    }
}

// --crop: "auto", or LEFT,TOP,RIGHT,BOTTOM in the pixels of the title's own
// frame (checked against each title once the disc is open).
struct CropChoice {
    // Kept when --crop is absent.
    CConvertGraph::CropSource source = CConvertGraph::CropSource::Clip;
    RECT pixels{};
};

// Only the outer bounds of a DVD frame, 720x576, are checked here; RunConvert later checks the
// exact frame of each title to convert, so "8,0,712,576" passes here but fails on a 720x480 title.
// Trailing text after BOTTOM is rejected by the eof test.
CropChoice CropFromOptions(const ConvertOptions& o) {
    CropChoice choice;
    if (o.crop.empty()) return choice;
    if (o.crop == "auto") {
        choice.source = CConvertGraph::CropSource::Auto;
        return choice;
    }
    int l, t, r, b;
    char c1, c2, c3;
    std::stringstream ss(o.crop);
    if (!(ss >> l >> c1 >> t >> c2 >> r >> c3 >> b) || !(ss >> std::ws).eof() || c1 != ',' || c2 != ',' ||
        c3 != ',' || l < 0 || t < 0 || r > 720 || b > 576 || l >= r || t >= b)
        Fail("--crop must be LEFT,TOP,RIGHT,BOTTOM in the title's frame (720x480 or 720x576) with "
             "LEFT<RIGHT and TOP<BOTTOM, or auto",
             2);
    choice.source = CConvertGraph::CropSource::Pixels;
    choice.pixels = RECT{l, t, r, b};
    return choice;
}

// What --crop auto did to a converted title, or why it did nothing.
void ReportFoundCrop(const CConvertGraph& graph, int title) {
    // Nothing is printed when the graph kept no result for the title.
    const TitleCrop* found = graph.FoundCrop(title);
    if (!found) return;
    if (!found->Found()) {
        std::fprintf(stderr, "Warning: %s: no picture to find black bars on; converted uncropped\n",
                     TitleName(title).c_str());
    } else if (!found->Cuts()) {
        std::fprintf(stderr, "%s: no black bars found\n", TitleName(title).c_str());
    } else {
        const RECT& c = found->crop;
        std::fprintf(stderr, "%s: black bars cropped: %ld,%ld,%ld,%ld of %dx%d (%.2f:1)\n", TitleName(title).c_str(),
                     long(c.left), long(c.top), long(c.right), long(c.bottom), found->frameWidth,
                     found->frameHeight, found->DisplayAspect());
    }
}

ClipSettings ClipFromOptions(const ConvertOptions& o) {
    ClipSettings c;
    // A field is written only when its option was given, so the ClipSettings defaults stay
    // otherwise. Deinterlacing goes into Reserved; "auto" or no option leaves it at its default.
    auto ranged = [](std::optional<int> v, int lo, int hi, const char* name, std::int32_t& field) {
        if (!v) return;
        if (*v < lo || *v > hi)
            Fail(std::string(name) + " must be between " + std::to_string(lo) + " and " + std::to_string(hi), 2);
        field = *v;
    };
    ranged(o.zoom, 0, 3, "--zoom", c.ZoomMode);
    ranged(o.brightness, 0, 256, "--brightness", c.Brightness);
    ranged(o.saturation, 0, 128, "--saturation", c.Saturation);
    ranged(o.hue, -180, 180, "--hue", c.Hue);
    ranged(o.volume, 0, 512, "--volume", c.Volume);
    if (o.deinterlace == "off")
        c.Reserved = std::int32_t(DeinterlaceMode::Off);
    else if (o.deinterlace == "on")
        c.Reserved = std::int32_t(DeinterlaceMode::Always);
    else if (!o.deinterlace.empty() && o.deinterlace != "auto")
        Fail("--deinterlace must be auto, off or on", 2);
    return c;
}

// The bars count in thousandths: fileBar 500 fills 15 of the 30 cells and shows 50%. The fill is
// clamped to 0..30, and "\r" redraws the same line; nothing is drawn when stderr is not a
// terminal.
void DrawProgress(const JobDisplay& d, int fileNo, int files, bool tty) {
    if (!tty) return;
    const int width = 30;
    int filled = d.fileBar * width / 1000;
    std::string bar(std::size_t(std::max(0, std::min(width, filled))), '#');
    bar.resize(width, '-');
    std::fprintf(stderr, "\r[%s] file %d/%d %3d%%  job %3d%%  elapsed %s  left %s  %s ", bar.c_str(), fileNo,
                 files, d.fileBar / 10, d.jobBar / 10, d.elapsed.c_str(), d.remaining.c_str(),
                 d.converted.c_str());
    std::fflush(stderr);
}

// Everything that needs no disc is checked first (profile, encoders, output folder, clip and crop
// options); the disc is opened only then, and the options that depend on its titles are checked
// before any global is set or the job starts.
void RunConvert(const ConvertOptions& o) {
    // The libraries' own chatter (encoder statistics, a decoder resyncing after a
    // trim's seek) would bury the progress line; their first errors still show,
    // and DISCREEL_DEBUG brings the rest back.
    if (!std::getenv("DISCREEL_DEBUG")) {
        av_log_set_level(AV_LOG_ERROR);
        LimitLibraryMessages(kLibraryMessagesShown);
    }
    SetThreadBudget(o);
    profiles::FormatProfile profile = ChooseProfile(o.profile);
    profiles::EncoderSettings settings = profile.Settings;
    ApplyProfileOverrides(o, settings);
    if (!settings.HasVideo && !settings.HasAudio) Fail("The profile has neither video nor audio");
    CheckEncoders(settings);
    CheckOutputFolder(o.outDir);
    ClipSettings clip = ClipFromOptions(o);
    const CropChoice crop = CropFromOptions(o);

    if (!LoadDvd(o.dvd)) Fail(o.dvd);  // LoadDvd already said "Open DVD error"
    const DvdInfo& info = OpenDvdInfo();
    std::vector<int> listed = ListedTitles(info);
    if (listed.empty()) Fail("The DVD has no title of 3 seconds or more");

    // Entries in list order, all checked unless --titles narrows them.
    std::vector<ConversionItem> items(listed.size());
    // items and entries are parallel, and each entry points at its item, so items must not grow or
    // shrink once the pointers are taken.
    std::vector<JobEntry> entries(listed.size());
    const std::string ext = profiles::FieldUtf8(profile.FormatExt);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        int t = listed[i];
        items[i].TitleIndex = t;
        items[i].ChapterIndex = -1;
        items[i].Duration = TitleDurationMs(info.Titles[t]);
        items[i].TrimStart = 0;
        // A length equal to the duration means the title is untrimmed until a --trim says
        // otherwise.
        items[i].TrimLength = items[i].Duration;
        entries[i] = {&items[i], true, OutputName(TitleName(t), ext)};
    }
    // Users give 1-based title numbers; listed holds 0-based indices, so --titles 2 looks for 1.
    // The result is the position in the list, shared by items and entries. A title not listed,
    // such as one under 3 seconds, fails.
    auto entryForTitle = [&](int titleNumber) -> int {
        for (std::size_t i = 0; i < listed.size(); ++i)
            if (listed[i] == titleNumber - 1) return int(i);
        Fail("Title " + std::to_string(titleNumber) + " is not listed on this DVD (see discreel-cli titles)");
    };
    // All entries are unchecked first and only the named ones checked again; naming a title twice
    // does no harm.
    if (!o.titles.empty() && o.titles != "all") {
        for (auto& e : entries) e.checked = false;
        std::stringstream ss(o.titles);
        std::string part;
        while (std::getline(ss, part, ',')) {
            auto n = ParseTrackId(part);
            if (!n || *n < 1) Fail("--titles takes title numbers such as 1,3 or all", 2);
            entries[std::size_t(entryForTitle(*n))].checked = true;
        }
    }
    // The first colon ends N and the first dash after it splits START from END:
    // "1:00:00:10-00:01:00" gives title 1 from 10 s to 60 s, "1:10-70" from 10 s to 70 s. An END
    // past the title is clamped to its duration; a later --trim for the same title replaces an
    // earlier one.
    for (const std::string& trim : o.trims) {
        auto colon = trim.find(':');
        auto dash = trim.find('-', colon == std::string::npos ? 0 : colon);
        auto n = colon == std::string::npos ? std::nullopt : ParseTrackId(trim.substr(0, colon));
        if (!n || dash == std::string::npos) Fail("--trim takes N:START-END, e.g. 1:00:00:10-00:01:00", 2);
        auto start = ParseTimeMs(trim.substr(colon + 1, dash - colon - 1));
        auto end = ParseTimeMs(trim.substr(dash + 1));
        if (!start || !end || *end <= *start) Fail("--trim " + trim + ": START must come before END", 2);
        ConversionItem& item = items[std::size_t(entryForTitle(*n))];
        if (*start >= item.Duration) Fail("--trim " + trim + ": START lies beyond the title's end");
        item.TrimStart = *start;
        item.TrimLength = std::min(*end, item.Duration) - *start;
    }

    // Tracks: the first of the first title, as the main window picks them.
    JobOptions options;
    options.merge = o.merge;
    // Normalised, then a trailing slash dropped unless the folder is "/" itself: "out/" becomes
    // "out".
    options.outFolder = fs::path(o.outDir).lexically_normal().string();
    if (options.outFolder.size() > 1 && options.outFolder.back() == '/') options.outFolder.pop_back();
    auto audio = AudioTracks(info, listed.front());
    auto subs = SubtitleTracks(info, listed.front());
    // -1 means no track.
    options.selectedAudioStream = audio.empty() ? -1 : audio.front().Value;
    options.selectedSubtitleStream = subs.empty() ? -1 : subs.front().Value;
    // A track id that no title to convert has would be ignored without a word
    // and the title's first track converted instead.
    auto onSomeTitle = [&](int id, auto tracksOf) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].checked) continue;
            for (const TrackEntry& t : tracksOf(info, listed[i]))
                if (t.Value == id) return true;
        }
        return false;
    };
    if (!o.audio.empty()) {
        auto id = ParseTrackId(o.audio);
        if (!id) Fail("--audio takes a track id such as 48512 or 0xBD80", 2);
        if (!onSomeTitle(*id, AudioTracks))
            Fail("--audio " + o.audio + ": no title to convert has this audio track (see discreel-cli titles)", 2);
        options.selectedAudioStream = *id;
    }
    if (!o.subtitle.empty()) {
        if (o.subtitle == "none") {
            options.selectedSubtitleStream = -1;
        } else {
            auto id = ParseTrackId(o.subtitle);
            if (!id) Fail("--subtitle takes a track id such as 48416 or 0xBD20, or none", 2);
            if (!onSomeTitle(*id, SubtitleTracks))
                Fail("--subtitle " + o.subtitle +
                         ": no title to convert has this subtitle track (see discreel-cli titles)",
                     2);
            options.selectedSubtitleStream = *id;
        }
    }
    // Only titles to convert are checked: --angle 2 fails when a checked title has a single angle.
    if (o.angle < 1) Fail("--angle takes an angle number from 1", 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int angles = AngleCount(info.Titles[listed[i]]);
        if (entries[i].checked && o.angle > angles)
            Fail("--angle " + std::to_string(o.angle) + ": " + TitleName(listed[i]) + " has " +
                     std::to_string(angles) + " angle" + (angles == 1 ? "" : "s") + " (see discreel-cli titles)",
                 2);
    }
    // A crop in pixels must lie inside every title it is applied to.
    for (std::size_t i = 0; crop.source == CConvertGraph::CropSource::Pixels && i < entries.size(); ++i) {
        DvdTitleVideo video{};
        // A title whose video description cannot be read is skipped here rather than failed.
        if (!entries[i].checked || MyDVDGetTitleVideo(OpenDvdHandle(), listed[i], &video) != 0) continue;
        if (crop.pixels.right > video.Width || crop.pixels.bottom > video.Height)
            Fail("--crop " + o.crop + ": " + TitleName(listed[i]) + "'s frame is " + std::to_string(video.Width) +
                     "x" + std::to_string(video.Height),
                 2);
    }
    // The disc is closed before Fail, since Fail throws and the DVD is not closed by anything else
    // on that path.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].checked && MyDVDTitleScrambled(OpenDvdHandle(), listed[i]) == 1) {
            CloseDvd();
            Fail(kEncryptedDvdText);
        }
    // Set only after every check has passed, so a run that fails on its options leaves these
    // untouched.
    SelectedAudioStream = options.selectedAudioStream;
    SelectedSubtitleStream = options.selectedSubtitleStream;
    CurrentClip.Clip = clip;

    // The count shown as "file n/N" on the progress line; a merge makes a single file.
    int files = 0;
    for (auto& e : entries) files += e.checked ? 1 : 0;
    if (files == 0) Fail("No title to convert");
    if (o.merge) files = 1;
    // An existing file is kept unless the user says to replace it, as ffmpeg's
    // -n / -y do. Only files count: anything else at that name fails to open
    // and is reported as a write failure.
    if (!o.overwrite)
        for (const JobEntry& e : entries) {
            if (!e.checked) continue;
            const fs::path path = fs::path(options.outFolder) / e.outputName;
            std::error_code ec;
            if (fs::is_regular_file(path, ec))
                Fail(path.string() + " already exists; pass --overwrite to replace it");
            if (o.merge) break;  // one file, named after the first entry
        }

    // The job posts its messages to this window, and the loop below hands each kind to the job
    // method the dialog would call.
    QueueWindow window;
    CConvertGraph graph(OpenDvdHandle());
    graph.SetAngle(o.angle);
    graph.SetCropSource(crop.source, crop.pixels);
    bool done = false;
    JobActions actions;
    // The job calls this when it ends, which stops the loop.
    actions.endDialog = [&] { done = true; };
    ConversionJob job(graph, &window, &entries, settings, options, actions);
    if (!job.Initialise()) Fail("Nothing to convert");

    // The previous handlers are saved so they can be put back after the loop.
    g_interrupted = false;
    auto oldInt = std::signal(SIGINT, OnInterrupt);
    auto oldTerm = std::signal(SIGTERM, OnInterrupt);
    const bool tty = isatty(STDERR_FILENO);
    std::size_t reported = 0;
    // Reports outcomes from `reported` on. An outcome neither completed nor failed is held back
    // while it is the last and the job is still running, since that entry may still be converting;
    // once a later outcome exists or the job is done, it is reported as not converted. stdout is
    // flushed before each error so the two streams stay in order.
    auto reportFinished = [&] {
        // One line per finished file, as soon as it is finished.
        const auto& outcomes = job.Outcomes();
        for (; reported < outcomes.size(); ++reported) {
            const EntryOutcome& r = outcomes[reported];
            if (!r.completed && !r.failed && !(reported + 1 < outcomes.size() || done)) break;
            // Clears the progress line before a result line is printed over it.
            if (tty) std::fprintf(stderr, "\r\033[K");
            const int titleIndex = entries[std::size_t(r.index)].item->TitleIndex;
            const std::string title = TitleName(titleIndex);
            if (r.built) ReportFoundCrop(graph, titleIndex);
            if (r.failed) {
                std::fflush(stdout);
                std::fprintf(stderr, "%s: %s", title.c_str(), r.error.c_str());
                // stoppedAt is in seconds; multiplied by 1e7 to give the 100-nanosecond units
                // FormatJobTime takes.
                if (r.built) std::fprintf(stderr, " (stopped after %s)", FormatJobTime(std::int64_t(r.stoppedAt * 1e7)).c_str());
                std::fprintf(stderr, "\n");
            } else if (r.completed) {
                std::printf("%s -> %s\n", title.c_str(), r.output.c_str());
            } else {
                std::printf("%s: not converted\n", title.c_str());
            }
            std::fflush(stdout);
        }
    };
    // Advancing nextTick by the period instead of from now keeps the ticks from drifting; a late
    // loop catches up with a tick on each of its next turns.
    auto nextTick = std::chrono::steady_clock::now();
    while (!done) {
        if (g_interrupted) {
            // After the cancel the loop ends even though done may still be false; OnDestroy below
            // runs either way.
            job.OnCancel();
            break;
        }
        // Waits at most 50 ms, so an interrupt or a due tick is seen within that time even when no
        // message arrives.
        if (auto m = window.Wait(std::chrono::milliseconds(50))) {
            if (m->msg == WM_START_ENTRY) job.OnStartEntry();
            if (m->msg == WM_GRAPH_EVENT) job.OnGraphEvent();
        }
        if (std::chrono::steady_clock::now() >= nextTick) {
            nextTick += std::chrono::milliseconds(kProgressTimerMs);
            job.OnTimer();
            int fileNo = int(job.Outcomes().size());
            // fileNo counts outcomes, at least 1 before the first file has one.
            DrawProgress(job.Display(), o.merge ? 1 : std::max(1, fileNo), files, tty);
        }
        // A merge reports only at the end, in one line for the whole file.
        if (!o.merge) reportFinished();
    }
    job.OnDestroy();
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    if (tty) std::fprintf(stderr, "\r\033[K");
    // Exit code 130 is 128 plus SIGINT's number 2, the shell's convention for an interrupted
    // command, used for SIGTERM as well.
    if (g_interrupted) {
        std::fprintf(stderr, "Conversion cancelled; the partial file was finished and kept.\n");
        CloseDvd();
        throw CliExit{130};
    }
    int failures = 0;
    // Whole only when there is one outcome for each checked entry and every one of them completed
    // without failing.
    if (o.merge) {
        // The merged file is whole only when every title went into it.
        bool whole = int(job.Outcomes().size()) == std::count_if(entries.begin(), entries.end(),
                                                                   [](const JobEntry& e) { return e.checked; });
        for (const auto& r : job.Outcomes()) whole = whole && r.completed && !r.failed;
        for (const auto& r : job.Outcomes())
            if (r.built) ReportFoundCrop(graph, entries[std::size_t(r.index)].item->TitleIndex);
        for (const std::string& why : job.Failures()) std::fprintf(stderr, "%s\n", why.c_str());
        if (whole && !job.OutputPaths().empty()) std::printf("merged -> %s\n", job.OutputPaths().front().c_str());
        if (!whole) ++failures;
    } else {
        reportFinished();
        // Every outcome that did not complete cleanly counts, including ones not converted.
        for (const auto& r : job.Outcomes()) failures += r.completed && !r.failed ? 0 : 1;
    }
    // A damaged or encrypted disc still converts, with glitches or garbage where
    // sectors could not be read: say so rather than let the files look sound.
    const LONGLONG bad = MyDVDGetBadSectorCount(OpenDvdHandle());
    const LONGLONG scrambled = MyDVDGetScrambledSectorCount(OpenDvdHandle());
    if (bad > 0)
        std::fprintf(stderr, "Warning: %lld sectors of the DVD could not be read and were replaced by zeroes.\n",
                     (long long)bad);
    // The files cover the whole title; only what the damaged places held is lost.
    if (const long stretches = graph.DamagedStretches(); stretches > 0)
        std::fprintf(stderr, "Warning: %ld damaged stretch%s skipped\n", stretches, stretches == 1 ? "" : "es");
    if (scrambled > 0)
        std::fprintf(stderr,
                     "Warning: %lld sectors were still encrypted; install libdvdcss to read this disc.\n",
                     (long long)scrambled);
    // How many library messages LimitLibraryMessages kept back beyond the first five.
    if (const long held = HeldLibraryMessages(); held > 0)
        std::fprintf(stderr, "(%ld more messages of the decoding libraries were not shown; DISCREEL_DEBUG=1 shows them)\n",
                     held);
    CloseDvd();
    // The disc is closed first; any failed file ends the command with exit code 1.
    if (failures) throw CliExit{1};
}

}  // namespace

void RegisterConvertCommand(CLI::App& app) {
    // The options live in a shared_ptr the callback holds, so they outlast this function: CLI11
    // writes the fields during parsing and the callback runs after it.
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* cmd = app.add_subcommand("convert", "Convert the titles of a DVD into video files");
    cmd->add_option("dvd", o->dvd, "DVD drive, VIDEO_TS folder or ISO image")->required();
    cmd->add_option("-o,--output", o->outDir, "Output folder")->required();
    cmd->add_option("--profile", o->profile, "Profile index or name (default: the catalogue's default)");
    cmd->add_option("--titles", o->titles, "Title numbers to convert, e.g. 1,3, or all (default)");
    cmd->add_flag("--merge", o->merge, "Merge all titles into one file");
    cmd->add_flag("-y,--overwrite", o->overwrite, "Replace output files that already exist");
    cmd->add_option("--audio", o->audio, "Audio track id (decimal or 0x hex), as `titles` prints");
    cmd->add_option("--subtitle", o->subtitle, "Subtitle track id to burn in, or none");
    cmd->add_option("--trim", o->trims, "Trim title N to START-END (HH:MM:SS or seconds), e.g. 1:10-70");
    // Checked against each title to convert only once the disc is open.
    cmd->add_option("--angle", o->angle, "Angle to read of titles that have several (default 1)");
    cmd->add_option("--crop", o->crop,
                    "Crop LEFT,TOP,RIGHT,BOTTOM in the title's frame (720x480 or 720x576), or auto (the black "
                    "bars found across each title)");
    cmd->add_option("--zoom", o->zoom, "0 keep original, 1 full screen, 2 16:9, 3 4:3");
    cmd->add_option("--brightness", o->brightness, "0..256 (128 unchanged)");
    cmd->add_option("--saturation", o->saturation, "0..128 (64 unchanged)");
    cmd->add_option("--hue", o->hue, "-180..180 degrees");
    cmd->add_option("--volume", o->volume, "0..512 (256 unchanged)");
    cmd->add_option("--size", o->size, "Output picture size WIDTHxHEIGHT");
    cmd->add_option("--fps", o->fps, "Output frame rate, e.g. 25 or 29.97, or source (the title's own)");
    cmd->add_option("--deinterlace", o->deinterlace,
                    "auto (default: combed pictures only, film back to 23.976), off, or on (every picture)");
    cmd->add_option("--video-bitrate", o->videoBitrate, "Video bit rate in bit/s");
    cmd->add_option("--audio-bitrate", o->audioBitrate, "Audio bit rate in bit/s");
    cmd->add_option("--sample-rate", o->sampleRate, "Audio sample rate in Hz");
    cmd->add_option("--channels", o->channels, "Audio channels (1..6)");
    cmd->add_option("--cpu-usage", o->cpuUsage,
                    "Share of the processor cores to use, in percent (default: the stored preference, 50)");
    // The callback runs only after all options of the subcommand have been parsed and stored.
    cmd->callback([o] { RunConvert(*o); });
}

}  // namespace cli
