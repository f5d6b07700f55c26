// discreel-cli profiles [--json]: the output profiles of Format.xml in catalogue
// order, found the way the GUI finds them, with the default one marked.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "platform/win/messages.h"
#include "profiles/profile.h"

namespace cli {
namespace {

// 29970 -> "29.97", 25000 -> "25".
std::string FrameRateText(int thousandths) {
    char text[32];
    // Three decimals hold every thousandth exactly. The trimming below then drops trailing zeros,
    // and the point too when nothing follows it, so 25000 gives "25.000", then "25.", then "25".
    std::snprintf(text, sizeof text, "%.3f", thousandths / 1000.0);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Integer division truncates and divides by 1000, not 1024, so 127999 bit/s prints as "127
// kbit/s".
std::string KbitText(int bitsPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%d kbit/s", bitsPerSecond / 1000);
    return text;
}

// Prints one header line per profile in the catalogue's ForEach order, with "*" and "(default)"
// when its Index equals defaultIndex; the caller passes -1 when no default was found. Each header
// is followed by a video line and an audio line, and either says "none" when the profile lacks
// that kind.
void PrintText(const profiles::ProfileCatalogue& catalogue, int defaultIndex) {
    catalogue.ForEach([&](const profiles::FormatProfile& p) {
        const profiles::EncoderSettings& s = p.Settings;
        std::printf("%s %2d  %s  %s%s\n", p.Index == defaultIndex ? "*" : " ", p.Index,
                    profiles::FieldUtf8(p.ProfileName).c_str(),
                    profiles::FieldUtf8(p.FormatExt).c_str(),
                    p.Index == defaultIndex ? "  (default)" : "");
        if (s.HasVideo) {
            // A profile that follows the title's shape shows that phrase instead of its stored
            // Width and Height.
            const std::string size = profiles::TakesTitleShape(s)
                                         ? std::string("title's shape")
                                         : std::to_string(s.Width) + "x" + std::to_string(s.Height);
            // "source" replaces the stored rate when the profile keeps the title's own frame rate;
            // otherwise FrameRate is in thousandths of a frame per second.
            const std::string rate =
                profiles::TakesSourceRate(s) ? std::string("source") : FrameRateText(s.FrameRate);
            // Constant-quality profiles show their quality number; the others show the video bit
            // rate in kbit/s.
            const std::string rateControl = profiles::UsesConstantQuality(s)
                                                ? "quality " + std::to_string(s.VideoQuality)
                                                : KbitText(s.VideoBitRate);
            std::printf("      video  %s  %s  %s fps  %s\n", s.VideoCodecName, size.c_str(), rate.c_str(),
                        rateControl.c_str());
        } else {
            std::printf("      video  none\n");
        }
        if (s.HasAudio) {
            std::printf("      audio  %s  %d Hz  %d ch  %s\n", s.AudioCodecName, s.SampleRate,
                        s.Channel, KbitText(s.AudioBitRate).c_str());
        } else {
            std::printf("      audio  none\n");
        }
    });
}

// Unlike the text form, every stored field is written raw whatever the profile takes from the
// title: width, height, frame_rate in thousandths, and both the bit rate and the quality appear
// for each profile. ordered_json keeps the keys in insertion order.
void PrintJson(const profiles::ProfileCatalogue& catalogue, int defaultIndex) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    catalogue.ForEach([&](const profiles::FormatProfile& p) {
        const profiles::EncoderSettings& s = p.Settings;
        // The codec names are raw bytes from the file; keep the output valid UTF-8.
        auto name8 = [](const char* field) {
            return profiles::Utf16ToUtf8(profiles::Utf8ToUtf16(field));
        };
        list.push_back({{"index", p.Index},
                        {"name", profiles::FieldUtf8(p.ProfileName)},
                        {"ext", profiles::FieldUtf8(p.FormatExt)},
                        {"has_video", s.HasVideo != 0},
                        {"video_encoder", name8(s.VideoCodecName)},
                        {"width", s.Width},
                        {"height", s.Height},
                        {"frame_rate", s.FrameRate},
                        {"video_bitrate", s.VideoBitRate},
                        {"video_quality", s.VideoQuality},
                        {"has_audio", s.HasAudio != 0},
                        {"audio_encoder", name8(s.AudioCodecName)},
                        {"sample_rate", s.SampleRate},
                        {"channels", s.Channel},
                        {"audio_bitrate", s.AudioBitRate},
                        {"default", p.Index == defaultIndex}});
    });
    nlohmann::ordered_json out = {{"profiles", list}};
    std::printf("%s\n", out.dump(2).c_str());
}

}  // namespace

// The flag lives in a shared_ptr that the callback captures by value, so the bool the parser
// writes stays alive after this function returns.
void RegisterProfilesCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("profiles", "List the output profiles of Format.xml");
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "Print JSON instead of text");
    cmd->callback([json] {
        profiles::ProfileCatalogue& catalogue = profiles::ProfileCatalogue::Instance();
        std::string warning;
        // A warning may come back even when loading succeeds, so it is printed before the result
        // is checked.
        const bool loaded = catalogue.LoadDefault(&warning);
        if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
        if (!loaded) {
            MessageBox("Load Format.xml error");
            throw CliExit{1};
        }
        profiles::FormatProfile current;
        // When GetDefaultProfile finds nothing, -1 is passed on and no profile is marked.
        int defaultIndex = catalogue.GetDefaultProfile(current) ? current.Index : -1;
        if (*json) {
            PrintJson(catalogue, defaultIndex);
        } else {
            PrintText(catalogue, defaultIndex);
        }
        // Success also leaves through CliExit, here with code 0, as a failed load does with code
        // 1.
        throw CliExit{0};
    });
}

}  // namespace cli
