#pragma once
// libDvd: the DVD access library. Opens a disc (drive, VIDEO_TS folder or ISO
// image), describes it in the fixed-layout DvdInfo record and serves one title
// (or a chapter range of it) as a seekable byte stream of MPEG-2 program-stream
// sectors. Built over libdvdread; encrypted discs read where libdvdcss is
// installed.
//
// The record layouts are part of the contract with the rest of the program
// (the splitter receives a DvdTitleInfo as raw bytes), so every offset is
// pinned by a static_assert below.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/types.h"

// An open DVD: a 32-bit opaque value, 0 meaning "no DVD".
using DvdHandle = std::uint32_t;

constexpr int kDvdMaxTitles = 32;
constexpr int kDvdMaxChapters = 64;  // what fits between offsets 272 and 528
constexpr int kDvdMaxAudio = 32;
constexpr int kDvdMaxSubpictures = 32;
constexpr int kDvdSectorSize = 2048;
constexpr int kDvdReadBlockSize = 10240;  // five sectors

// Audio format codes as they appear in DvdTitleInfo::AudioFormat.
enum DvdAudioFormat : std::int32_t {
    kDvdAudioAc3 = 0,
    kDvdAudioMpeg1 = 2,
    kDvdAudioMpeg2 = 3,
    kDvdAudioLpcm = 4,
    kDvdAudioDts = 5,
};

#pragma pack(push, 4)
// One title. Durations are milliseconds; chapter sizes are 2048-byte sectors.
// Track ids are PES stream id * 256 + private-stream-1 sub-stream id. Language
// codes hold two ASCII letters, the first in bits 15..8 ("en" = 0x656E).
// The subpicture colour table is the title's program chain's: 16 entries of
// 0x00YYCrCb; PaletteCount is 16 when the title has one, 0 when not.
struct DvdTitleInfo {
    std::int32_t ChapterCount;                         // 0
    std::int32_t Reserved0;                            // 4
    double Duration;                                   // 8
    std::int32_t AngleCount;                           // 16: 1 for a title without angles
    std::int32_t PaletteCount;                         // 20
    std::uint32_t Palette[16];                         // 24
    BYTE Reserved1[184];                               // 88
    std::int32_t ChapterSectors[kDvdMaxChapters];      // 272
    std::int32_t AudioCount;                           // 528
    std::int32_t AudioId[kDvdMaxAudio];                // 532
    std::int32_t AudioLanguage[kDvdMaxAudio];          // 660
    std::int32_t AudioFormat[kDvdMaxAudio];            // 788
    std::int32_t AudioChannels[kDvdMaxAudio];          // 916: channels - 1
    std::int32_t SubpictureCount;                      // 1044
    std::int32_t SubpictureId[kDvdMaxSubpictures];     // 1048
    std::int32_t SubpictureLanguage[kDvdMaxSubpictures];  // 1176
};

struct DvdInfo {
    std::int32_t TitleCount;  // 0
    std::int32_t Reserved0;   // 4
    DvdTitleInfo Titles[kDvdMaxTitles];  // 8
};
#pragma pack(pop)

static_assert(sizeof(double) == 8);
static_assert(sizeof(DvdTitleInfo) == 1304);
static_assert(sizeof(DvdInfo) == 41736);
static_assert(offsetof(DvdTitleInfo, ChapterCount) == 0);
static_assert(offsetof(DvdTitleInfo, Duration) == 8);
static_assert(offsetof(DvdTitleInfo, AngleCount) == 16);
static_assert(offsetof(DvdTitleInfo, Palette) == 24);
static_assert(offsetof(DvdTitleInfo, ChapterSectors) == 272);
static_assert(offsetof(DvdTitleInfo, AudioCount) == 528);
static_assert(offsetof(DvdTitleInfo, AudioId) == 532);
static_assert(offsetof(DvdTitleInfo, AudioLanguage) == 660);
static_assert(offsetof(DvdTitleInfo, AudioFormat) == 788);
static_assert(offsetof(DvdTitleInfo, AudioChannels) == 916);
static_assert(offsetof(DvdTitleInfo, SubpictureCount) == 1044);
static_assert(offsetof(DvdTitleInfo, SubpictureId) == 1048);
static_assert(offsetof(DvdTitleInfo, SubpictureLanguage) == 1176);
static_assert(offsetof(DvdInfo, TitleCount) == 0);
static_assert(offsetof(DvdInfo, Titles) == 8);

// Opens a drive (/dev/sr0 or its mount point), a VIDEO_TS folder (the folder
// itself or its parent) or an ISO image; the path is UTF-8. Returns 0 when the
// path is not a readable DVD-Video.
DvdHandle MyDVDOpen(const char* path);
// Why MyDVDOpen refuses the disc at `path` for its information files: one
// that libdvdread would read (the main file, or its backup where the main file
// is missing or turned down by the library) is cut short, unreadable, points
// past its own end, or is turned down by the library too ("VIDEO_TS.IFO is
// damaged (its title table lies past the end of the file)"). Empty when they
// are sound or the path is no disc at all.
std::string MyDVDInfoFileProblem(const char* path);
// Fills the record (titles of the video manager's title table, at most 32).
// Returns 0 on success, -1 for an unknown handle or a null record.
int MyDVDGetInfo(DvdHandle handle, DvdInfo* info);
// The picture of a title as its titleset's attributes give it.
struct DvdTitleVideo {
    std::int32_t Pal;     // 1: 25 frames/s (576 lines); 0: NTSC's 29.97 (480 lines)
    std::int32_t Wide;    // 1: shown at 16:9; 0: at 4:3
    std::int32_t Width;   // stored picture: 720, 704 or 352
    std::int32_t Height;  // 480, 576, 240 or 288
};
// 0 and the title's picture description, -1 for a bad handle or title.
int MyDVDGetTitleVideo(DvdHandle handle, int title, DvdTitleVideo* video);
// Fills ms[0..n) with the playback time of each chapter of the title (as the
// record counts them: chapters past 64 are part of the 64th) and returns n, at
// most max; -1 for a bad handle or title.
int MyDVDGetChapterTimes(DvdHandle handle, int title, double* ms, int max);
// Releases the handle. Returns 0, or -1 for an unknown handle. The disc itself
// closes with the last handle on it.
int MyDVDClose(DvdHandle handle);
// A second handle on the disc of `handle`, with its own area, angle and reading
// position: each source reading the disc reads its own title from its own place.
// Returns 0 for an unknown handle; MyDVDClose releases it.
DvdHandle MyDVDShare(DvdHandle handle);
// The angle (1-based) that the next MyDVDSetArea reads. Returns 0, or -1 for a
// bad handle or an angle below 1; an angle beyond the title's reads its last.
int MyDVDSetAngle(DvdHandle handle, int angle);

// Reading starts at the beginning of chapter `chapter` (0-based) of title
// `title` (0-based); the area runs to the end of the title until a stop
// position says otherwise. Returns 0, or -1 for a bad handle or title.
int MyDVDSetArea(DvdHandle handle, int title, int chapter);
// Reading ends where chapter `chapter` of title `title` begins. A stop inside
// another title, or past the last chapter, ends reading at the end of the
// area's title. Returns 0, or -1 for a bad handle.
int MyDvdSetStopPos(DvdHandle handle, int title, int chapter);
// Delivers the next bytes of the area (the title's cells in playback order, of
// the chosen angle only; interleaved cells as their navigation packs chain them). Returns the number of bytes delivered, 0 at the end of the
// area, -1 on error (bad handle, no area). Sectors that cannot be read even
// after retries are delivered as zeroes and counted (MyDVDGetBadSectorCount).
int MyDVDRead(DvdHandle handle, BYTE* buffer, int byteCount);
// Moves the reading position, counted in bytes from the start of the area
// (origin 0), from the current position (1) or from the end of the area (2).
// Lands on the sector boundary at or before the requested offset (clamped to
// the area) and returns the offset reached; -1 on error.
LONGLONG MyDVDSeek(DvdHandle handle, LONGLONG offset, int origin);

// Looks at the start of a title's first chapter: 1 when its packets say they
// are scrambled (an encrypted disc read without libdvdcss), 0 when not, -1 for
// a bad handle or title. Leaves the handle's own area and position alone.
int MyDVDTitleScrambled(DvdHandle handle, int title);

// Sectors delivered as zeroes because they could not be read, since the handle
// was opened; a sector read again counts once. -1 for an unknown handle.
LONGLONG MyDVDGetBadSectorCount(DvdHandle handle);
// Sectors delivered still scrambled since the handle was opened, counted in
// runs of scrambled packs long enough to be encryption (a disc read without
// libdvdcss), not damage: the runs of platform/libdvd/scrambling.h, in the
// order each handle reads its area. -1 for an unknown handle.
LONGLONG MyDVDGetScrambledSectorCount(DvdHandle handle);
