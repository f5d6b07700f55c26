// discreel-cli titles <dvd> [--json]: the titles a user could convert, with
// their durations, chapters and tracks, as the main window would list them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "commands.h"
#include "dvd/catalogue.h"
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

void PrintText(const DvdInfo& info) {
    std::vector<int> titles = ListedTitles(info);
    if (titles.empty()) std::printf("No title of at least 3 seconds.\n");
    for (int t : titles) {
        const DvdTitleInfo& title = info.Titles[t];
        const int angles = AngleCount(title);
        std::printf("%s  %s  %d chapter%s  %d angle%s\n", TitleName(t).c_str(), DurationText(title.Duration).c_str(),
                    title.ChapterCount, title.ChapterCount == 1 ? "" : "s", angles, angles == 1 ? "" : "s");
        for (const TrackEntry& track : AudioTracks(info, t))
            std::printf("  audio     %s  %s\n", Hex(track.Value).c_str(), track.Label.c_str());
        for (const TrackEntry& track : SubtitleTracks(info, t))
            std::printf("  subtitle  %s  %s\n", Hex(track.Value).c_str(), track.Label.c_str());
    }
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

void PrintJson(const DvdInfo& info) {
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
    }
    if (own) MyDVDClose(own);
    // Labels come from the disc's language table and are UTF-8; replace
    // anything else rather than fail on a damaged record.
    std::printf("%s\n", nlohmann::ordered_json{{"titles", titles}}.dump(-1, ' ', false,
                                                                 nlohmann::ordered_json::error_handler_t::replace).c_str());
}

void RunTitles(const TitlesOptions& options) {
    // The catalogue reports a failed open with its own short text; on the
    // command line the user also needs to know which path it was.
    std::vector<std::string> messages;
    MessageSink previous = SetMessageSink([&](const std::string& text) { messages.push_back(text); });
    bool loaded = LoadDvd(options.dvd);
    SetMessageSink(previous);
    for (const std::string& text : messages) std::fprintf(stderr, "%s: %s\n", text.c_str(), options.dvd.c_str());
    if (!loaded) throw CliExit{1};

    // Measuring bars decodes stretches cut out of the middle of the title,
    // whose broken first pictures the decoder would complain about.
    if (options.json && !std::getenv("DISCREEL_DEBUG")) av_log_set_level(AV_LOG_QUIET);
    if (options.json)
        PrintJson(OpenDvdInfo());
    else
        PrintText(OpenDvdInfo());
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
