#pragma once
// The data of one title entry and the clip settings that the clip editor and
// the conversion job exchange. Shared by the GUI, the CLI and the pipelines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct ClipSettings {
    std::int32_t ZoomMode = 0;  // 0 keep original, 1 full screen, 2 16:9, 3 4:3
    std::int32_t CropLeft = 0;
    std::int32_t CropTop = 0;
    std::int32_t CropRight = 720;  // exclusive, in the 720 x 480 reference frame
    std::int32_t CropBottom = 480;
    std::int32_t Volume = 256;      // 0..512
    std::int32_t Brightness = 128;  // 0..256
    std::int32_t Saturation = 64;   // 0..128
    std::int32_t Hue = 0;           // -180..180 degrees
    // The deinterlacing choice (DeinterlaceMode: 0 Auto, 1 Off, 2 Always), in
    // the tenth value of the stored layout that once was left reserved, so
    // settings kept before still read (as Auto).
    std::int32_t Deinterlace = 0;
    bool operator==(const ClipSettings&) const = default;
};
static_assert(sizeof(ClipSettings) == 40);
static_assert(offsetof(ClipSettings, Deinterlace) == 36);

// The clip options a user sets by number, described once: the CLI's checks and
// help and the clip editor's sliders all read this table. Crop and zoom are
// shapes, not single numbers, and are not in it.
struct ClipOption {
    const char* name;  // the CLI's option, without "--"
    const char* help;
    int low, high, neutral;  // the range and the value that leaves the picture or sound as it is
    std::int32_t ClipSettings::*field;
};
std::span<const ClipOption> ClipOptions();
// The option of that name; null when there is none.
const ClipOption* FindClipOption(const char* name);

struct ConversionItem {
    std::int32_t TitleIndex = 0;
    std::int32_t ChapterIndex = -1;  // -1: the whole title
    std::int64_t Duration = 0;       // milliseconds
    std::int64_t TrimStart = 0;      // milliseconds
    std::int64_t TrimLength = 0;     // milliseconds: a length, not an end
    ClipSettings Clip;
    // The tracks the user chose for this entry (track ids; -1: no subtitles).
    // Unset, the job's own choice applies.
    std::optional<std::int32_t> AudioTrack;
    std::optional<std::int32_t> SubtitleTrack;
    // The trim as one window, which the splitter and the sink are both given.
    struct PlayWindow Window() const;
};

// The part of a title that is converted: from its start, in milliseconds.
// The splitter reads it in milliseconds, the sink keeps it in 100 ns units.
struct PlayWindow {
    std::int64_t startMs = 0;
    std::int64_t lengthMs = 0;
    std::int64_t StartTime() const { return startMs * 10000; }
    std::int64_t EndTime() const { return (startMs + lengthMs) * 10000; }
};
inline PlayWindow ConversionItem::Window() const { return {TrimStart, TrimLength}; }

// The process-wide trim and clip settings of the last edited entry; the job
// copies its ClipSettings into every checked entry before converting.
struct CurrentClipState {
    std::int64_t TrimStart = 0;
    std::int64_t TrimLength = 0;
    ClipSettings Clip;
};
extern CurrentClipState CurrentClip;

// The size every title's picture is treated as by the clip editor.
struct VideoSize {
    int Width = 720;
    int Height = 480;
};
extern VideoSize ProcessVideoSize;
