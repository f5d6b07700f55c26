/*
 * Holds the process's single open DVD and turns its information record into what the user sees:
 * the listed titles, each title's audio and subtitle track labels, title and chapter names,
 * duration text and language names. LoadDvd replaces the open disc through CloseDvd, and every
 * accessor reads the same function-local record, so the record reflects the last LoadDvd that
 * succeeded. Track labels are built bottom-up: a language code goes through LanguageCodeText and
 * the ISO 639-1 lookup, then the format and channel text is appended. TitleName and ChapterName
 * produce the names that ParseEntryName reads back.
 */
#include "dvd/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>


// The catalogue's process-wide state, all of it.
int SelectedAudioStream = -1;
int SelectedSubtitleStream = -1;

namespace {

struct OpenDvd {
    DvdHandle handle = 0;
    DvdInfo info{};
};

// A function-local static, so the record is built on first use rather than at program start, and
// every caller shares it.
OpenDvd& TheDvd() {
    static OpenDvd dvd;
    return dvd;
}

// The included rows are followed by a row with an empty Name; both lookups stop at that row, so it
// must stay last.
const LanguageRow kLanguages[] = {
#include "dvd/language_table.inc"
    {"", "", "", 0},
};

// Everything before the first ';', so "A; B" gives "A"; a name without one is returned whole.
std::string FirstAlternative(const char* name) {
    const char* semicolon = std::strchr(name, ';');
    return semicolon ? std::string(name, semicolon) : std::string(name);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An index counts only below both the record's TitleCount and kDvdMaxTitles, so a record claiming
// more titles than the array holds is cut at the array size.
bool ValidTitle(const DvdInfo& info, int t) {
    return t >= 0 && t < std::min(info.TitleCount, kDvdMaxTitles);
}

}  // namespace

bool LoadDvd(const std::string& path) {
    OpenDvd& dvd = TheDvd();
    // Releases any previous handle first, so loading a second disc never leaves the first one
    // open.
    CloseDvd();
    dvd.handle = MyDVDOpen(path.c_str());
    if (dvd.handle == 0) return false;
    MyDVDGetInfo(dvd.handle, &dvd.info);
    return true;
}

void CloseDvd() {
    OpenDvd& dvd = TheDvd();
    if (dvd.handle != 0) MyDVDClose(dvd.handle);
    dvd.handle = 0;
}

DvdHandle OpenDvdHandle() { return TheDvd().handle; }
const DvdInfo& OpenDvdInfo() { return TheDvd().info; }

// Stops at the first index ValidTitle rejects; a title whose Duration is below kMinListedTitleMs
// (2999 against 3000) is skipped, so the returned indices can have gaps.
std::vector<int> ListedTitles(const DvdInfo& info) {
    std::vector<int> titles;
    for (int t = 0; ValidTitle(info, t); ++t)
        if (info.Titles[t].Duration >= kMinListedTitleMs) titles.push_back(t);
    return titles;
}

// A record that says 0 or less gives 1, and one that says more than 9 gives 9.
int AngleCount(const DvdTitleInfo& title) { return std::clamp(title.AngleCount, 1, 9); }

std::int64_t TitleDurationMs(const DvdTitleInfo& title) {
    return static_cast<std::int64_t>(title.Duration);
}

std::vector<TrackEntry> AudioTracks(const DvdInfo& info, int t) {
    std::vector<TrackEntry> tracks;
    if (!ValidTitle(info, t)) return tracks;
    const DvdTitleInfo& title = info.Titles[t];
    // The record's count is clamped to 0..kDvdMaxAudio, so a negative count gives no tracks and a
    // larger one stops at the array size.
    for (int i = 0; i < std::clamp(title.AudioCount, 0, kDvdMaxAudio); ++i)
        tracks.push_back({AudioTrackLabel(title.AudioLanguage[i], title.AudioFormat[i], title.AudioChannels[i]),
                          title.AudioId[i]});
    return tracks;
}

std::vector<TrackEntry> SubtitleTracks(const DvdInfo& info, int t) {
    std::vector<TrackEntry> tracks;
    if (!ValidTitle(info, t)) return tracks;
    const DvdTitleInfo& title = info.Titles[t];
    for (int i = 0; i < std::clamp(title.SubpictureCount, 0, kDvdMaxSubpictures); ++i)
        tracks.push_back({SubtitleTrackLabel(title.SubpictureLanguage[i]), title.SubpictureId[i]});
    return tracks;
}

std::string AudioFormatText(int formatCode) {
    switch (formatCode) {
        case 0: return "AC3";
        case 2:
        case 3: return "MP2";  // DVD MPEG audio is Layer II
        case 4: return "LPCM";
        case 5: return "DTS";
        default: return "";
    }
}

int AudioChannelCount(int channelCode) { return channelCode == 5 ? 6 : 2; }

std::string LanguageCodeText(std::int32_t code) {
    // The upper byte of the low 16 bits comes first; a zero byte is skipped, so a code with only
    // its low byte set gives a single character.
    char first = char((code >> 8) & 0xFF), second = char(code & 0xFF);
    std::string text;
    if (first) text += first;
    if (second) text += second;
    return text;
}

std::string TrackLanguageName(std::int32_t code) {
    // Only a code whose low 16 bits are both zero is "Unknown"; any other code goes to the table,
    // and a code it does not match gives an empty name, as in a label "(AC3 2ch)".
    if ((code & 0xFFFF) == 0) return "Unknown";
    return LanguageFromIso6391(LanguageCodeText(code));
}

std::string AudioTrackLabel(std::int32_t language, int formatCode, int channelCode) {
    // Language 0, format 5 and channel code 5 give "Unknown(DTS 6ch)"; a format with no text
    // leaves just the blank before the count.
    return TrackLanguageName(language) + "(" + AudioFormatText(formatCode) + " " +
           std::to_string(AudioChannelCount(channelCode)) + "ch)";
}

std::string SubtitleTrackLabel(std::int32_t language) { return TrackLanguageName(language); }

std::string TitleName(int t) {
    char text[32];
    // Indices are shown 1-based, so t = 9 gives "Title_10"; ParseEntryName subtracts the 1 again.
    std::snprintf(text, sizeof text, "Title_%02d", t + 1);
    return text;
}

std::string ChapterName(int t, int c) {
    char text[48];
    std::snprintf(text, sizeof text, "Chapter_%02d_%02d", t + 1, c + 1);
    return text;
}

std::string DurationText(double ms) {
    // NaN and negative durations come only from a damaged record; show zero.
    long long total = (std::isfinite(ms) && ms > 0) ? static_cast<long long>(ms / 1000.0) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

std::string OutputName(const std::string& displayName, const std::string& formatExt) {
    return displayName + formatExt;
}

std::optional<EntryIndex> ParseEntryName(const std::string& name) {
    int title = 0, chapter = 0;
    // The "Title" test runs first; sscanf matches only when the name starts with the exact prefix,
    // and it reads each number as at most two digits. "Title_03" gives {2, -1}, "Chapter_03_05"
    // gives {2, 4}, and a zero index is rejected.
    if (name.find("Title") != std::string::npos) {
        if (std::sscanf(name.c_str(), "Title_%02d", &title) != 1 || title < 1) return std::nullopt;
        return EntryIndex{title - 1, -1};
    }
    if (name.find("Chapter") != std::string::npos) {
        if (std::sscanf(name.c_str(), "Chapter_%02d_%02d", &title, &chapter) != 2 || title < 1 || chapter < 1)
            return std::nullopt;
        return EntryIndex{title - 1, chapter - 1};
    }
    return std::nullopt;
}

std::string LanguageFromIso6391(std::string_view code) {
    std::string key = Lower(code);
    // An empty code returns at once, so it never matches the rows whose Iso6391 is empty.
    if (key.empty()) return "";
    for (const LanguageRow* row = kLanguages; row->Name[0]; ++row)
        if (key == row->Iso6391) return FirstAlternative(row->Name);
    return "";
}

std::string LanguageFromIso6392(std::string_view code) {
    std::string key = Lower(code);
    if (key.empty()) return "";
    for (const LanguageRow* row = kLanguages; row->Name[0]; ++row)
        if (key == row->Iso6392) return FirstAlternative(row->Name);
    return "";
}

const LanguageRow* LanguageTable() { return kLanguages; }
