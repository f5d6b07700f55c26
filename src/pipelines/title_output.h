#pragma once
// What an output file takes from the title it is converted from: the picture
// size and frame rate a profile leaves to the title, the chapter marks inside
// the converted window, and the language of the sound track.
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/media_writer.h"
#include "platform/libdvd/libdvd.h"
#include "profiles/profile.h"

// The profile's settings with "the title's own shape" (size 0 x 0) replaced by
// square pixels at the title's display aspect and its height (854 x 480 for a
// 16:9 NTSC title, 768 x 576 for 4:3 PAL), and "the source's rate" (0) by the
// title's (25 for PAL, 29.97 for NTSC). Everything else is left as it is.
profiles::EncoderSettings ResolveForTitle(const profiles::EncoderSettings& s, const DvdTitleVideo& video);

// Chapter marks of the part of a title that a conversion writes: chapters
// given by their lengths (ms), the area starting at chapter `firstChapter`,
// the window [trimStartMs, trimStartMs + trimLengthMs) of that area. The
// window starts with the mark of the chapter it starts in; times in seconds
// from the window start, each chapter ending where it or the window ends; a
// chapter starting less than kShortestLastChapter before the window's end is
// left to the one before. Titles are "Chapter NN" by the disc's numbering.
std::vector<ChapterMark> ChapterMarksInWindow(const std::vector<double>& chapterMs, int firstChapter,
                                              std::int64_t trimStartMs, std::int64_t trimLengthMs);

// The ISO 639-2 code of a DVD language code (two letters, "en" = 0x656E):
// "eng"; "" when the code is empty or unknown. Some twenty languages have two
// codes: the terminology one ("fra", MP4 files) and the bibliographic one
// ("fre", Matroska files).
std::string Iso6392ForDvdLanguage(std::int32_t code, bool bibliographic = false);

// The language of the sound a title converts with: the chosen track when the
// title has it, else its first track (the one the splitter takes).
std::int32_t ConvertedAudioLanguage(const DvdTitleInfo& title, int selectedTrackId);

// The sound one entry puts into a file: its title (0-based) and the track id
// it converts (-1: the title's first).
struct AudioSource {
    int title = 0;
    int track = -1;
};

// The language tag of a file's sound track that holds the sound of these
// entries, in order: their common language, or "mul" when they speak several
// ("" when none is known).
std::string FileAudioLanguage(const DvdInfo& info, const std::vector<AudioSource>& sources,
                              bool bibliographic = false);
