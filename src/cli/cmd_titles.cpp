// discreel-cli titles <dvd> [--json]: the titles a user could convert, with
// their durations, chapters and tracks, as the main window would list them,
// and which of them is the main feature, a copy of another or a decoy.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "commands.h"
#include "dvd/catalogue.h"
#include "dvd/title_analysis.h"
#include "pipelines/crop_detect.h"
#include "platform/win/messages.h"

namespace cli {
namespace {

struct TitlesOptions {
    std::string dvd;
    bool json = false;
};

std::string Hex(int id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", id);
    return text;
}

// A main feature that the list cannot show (past the record's 32 titles, or
// too short to be listed) would otherwise go unmentioned.
void WarnUnlistedMain(const DvdInfo& info, const TitleAnalysis& analysis) {
    const std::vector<int> titles = ListedTitles(info);
    if (analysis.Main < 0 || std::find(titles.begin(), titles.end(), analysis.Main) != titles.end()) return;
    std::fprintf(stderr, "The main feature is %s, which is not among the titles listed (only the first %d titles "
                 "of at least 3 seconds are)\n", TitleName(analysis.Main).c_str(), kDvdMaxTitles);
}

void PrintText(const DvdInfo& info, const TitleAnalysis& analysis) {
    std::vector<int> titles = ListedTitles(info);
    if (titles.empty()) std::printf("No title of at least 3 seconds.\n");
    for (int t : titles) {
        const DvdTitleInfo& title = info.Titles[t];
        const int angles = AngleCount(title);
        const std::string mark = TitleMark(analysis, t);
        std::printf("%s  %s  %d chapter%s  %d angle%s%s%s\n", TitleName(t).c_str(),
                    DurationText(title.Duration).c_str(), title.ChapterCount, title.ChapterCount == 1 ? "" : "s",
                    angles, angles == 1 ? "" : "s", mark.empty() ? "" : "  ", mark.c_str());
        for (const TrackEntry& track : AudioTracks(info, t))
            std::printf("  audio     %s  %s\n", Hex(track.Value).c_str(), track.Label.c_str());
        for (const TrackEntry& track : SubtitleTracks(info, t))
            std::printf("  subtitle  %s  %s\n", Hex(track.Value).c_str(), track.Label.c_str());
    }
}

// Title numbers in the JSON are 1-based, as `convert --titles` takes them.
nlohmann::ordered_json TitleNumber(std::optional<int> t) {
    return t ? nlohmann::ordered_json(*t + 1) : nlohmann::ordered_json(nullptr);
}

// The crop --crop auto would use, in the title's own frame; null when no
// picture could be measured.
nlohmann::ordered_json SuggestedCrop(DvdHandle handle, int title) {
    const TitleCrop found = DetectTitleCrop(handle, title, -1);
    if (!found.Found()) return nullptr;
    const RECT& c = found.crop;
    return {{"left", c.left},
            {"top", c.top},
            {"right", c.right},
            {"bottom", c.bottom},
            {"frame", std::to_string(found.frameWidth) + "x" + std::to_string(found.frameHeight)},
            {"display_aspect", std::round(found.DisplayAspect() * 1000) / 1000}};
}

void PrintJson(const DvdInfo& info, const TitleAnalysis& analysis) {
    nlohmann::ordered_json titles = nlohmann::ordered_json::array();
    // Bars are measured through a handle of their own: the catalogue's keeps its place.
    const DvdHandle own = MyDVDShare(OpenDvdHandle());
    for (int t : ListedTitles(info)) {
        const DvdTitleInfo& title = info.Titles[t];
        nlohmann::ordered_json audio = nlohmann::ordered_json::array(), subtitles = nlohmann::ordered_json::array();
        for (const TrackEntry& track : AudioTracks(info, t))
            audio.push_back({{"id", track.Value}, {"label", track.Label}});
        for (const TrackEntry& track : SubtitleTracks(info, t))
            subtitles.push_back({{"id", track.Value}, {"label", track.Label}});
        titles.push_back({{"name", TitleName(t)},
                          {"index", t},
                          {"duration_ms", TitleDurationMs(title)},
                          {"duration", DurationText(title.Duration)},
                          {"chapters", title.ChapterCount},
                          {"angles", AngleCount(title)},
                          {"audio", audio},
                          {"subtitles", subtitles},
                          {"crop", SuggestedCrop(own, t)}});
        nlohmann::ordered_json& entry = titles.back();
        const TitleVerdict* verdict = analysis.Of(t);
        entry["main"] = verdict && verdict->Main;
        entry["duplicate_of"] = TitleNumber(verdict ? verdict->DuplicateOf : std::nullopt);
        entry["decoy_of"] = TitleNumber(verdict ? verdict->DecoyOf : std::nullopt);
        nlohmann::ordered_json cells = nlohmann::ordered_json::array();
        for (const DvdCell& c : verdict ? verdict->Cells : std::vector<DvdCell>{})
            cells.push_back({{"titleset", c.Titleset},
                             {"vob_id", c.VobId},
                             {"cell_id", c.CellId},
                             {"first_sector", c.FirstSector},
                             {"last_sector", c.LastSector}});
        entry["cells"] = cells;
    }
    if (own) MyDVDClose(own);
    // Labels come from the disc's language table and are UTF-8; replace
    // anything else rather than fail on a damaged record.
    const nlohmann::ordered_json feature = TitleNumber(analysis.Main >= 0 ? std::optional<int>(analysis.Main) : std::nullopt);
    std::printf("%s\n", nlohmann::ordered_json{{"main", feature}, {"titles", titles}}.dump(-1, ' ', false,
                                                                 nlohmann::ordered_json::error_handler_t::replace).c_str());
}

void RunTitles(const TitlesOptions& options) {
    // The user also needs to know which path did not open.
    if (!LoadDvd(options.dvd)) {
        std::fprintf(stderr, "%s: %s\n", kOpenDvdErrorText, options.dvd.c_str());
        throw CliExit{1};
    }

    const TitleAnalysis analysis = AnalyseDisc(OpenDvdHandle());
    // Measuring bars decodes stretches cut out of the middle of the title,
    // whose broken first pictures the decoder would complain about.
    if (options.json && !std::getenv("DISCREEL_DEBUG")) av_log_set_level(AV_LOG_QUIET);
    if (options.json)
        PrintJson(OpenDvdInfo(), analysis);
    else
        PrintText(OpenDvdInfo(), analysis);
    WarnUnlistedMain(OpenDvdInfo(), analysis);
    CloseDvd();
    throw CliExit{0};
}

}  // namespace

void RegisterTitlesCommand(CLI::App& app) {
    auto options = std::make_shared<TitlesOptions>();
    CLI::App* cmd = app.add_subcommand("titles", "List the titles of a DVD (at least 3 s long) with their tracks");
    cmd->add_option("dvd", options->dvd, "Optical drive (/dev/sr0 or its mount point), VIDEO_TS folder or ISO image")
        ->required();
    cmd->add_flag("--json", options->json, "Print the list as JSON");
    cmd->callback([options] { RunTitles(*options); });
}

}  // namespace cli
