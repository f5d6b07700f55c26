/*
 * Defines the process-wide clip state and picture size, and the one table of numeric clip options
 * with their ranges and neutral values.
 */
#include "pipelines/clip.h"

#include <string_view>

CurrentClipState CurrentClip;
VideoSize ProcessVideoSize;

namespace {

const ClipOption kClipOptions[] = {
    {"brightness", "Brightness", 0, 256, 128, &ClipSettings::Brightness},
    {"saturation", "Saturation", 0, 128, 64, &ClipSettings::Saturation},
    {"hue", "Hue in degrees", -180, 180, 0, &ClipSettings::Hue},
    {"volume", "Volume", 0, 512, 256, &ClipSettings::Volume},
};

}  // namespace

std::span<const ClipOption> ClipOptions() { return kClipOptions; }

// Compares names exactly and returns the first match, or null.
const ClipOption* FindClipOption(const char* name) {
    for (const ClipOption& o : kClipOptions)
        if (std::string_view(o.name) == name) return &o;
    return nullptr;
}
