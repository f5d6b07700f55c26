#include "pipelines/title_output.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "dvd/catalogue.h"

profiles::EncoderSettings ResolveForTitle(const profiles::EncoderSettings& s, const DvdTitleVideo& video) {
    profiles::EncoderSettings r = s;
    if (profiles::TakesTitleShape(s)) {
        const int height = video.Height > 0 ? video.Height : (video.Pal ? 576 : 480);
        // Square pixels: the width the display aspect gives that height, even
        // for the encoders' 4:2:0 chroma.
        const double aspect = video.Wide ? 16.0 / 9.0 : 4.0 / 3.0;
        r.Width = int(std::lround(height * aspect / 2.0)) * 2;
        r.Height = height;
    }
    if (profiles::TakesSourceRate(s)) r.FrameRate = video.Pal ? 25000 : 29970;
    return r;
}

std::vector<ChapterMark> ChapterMarksInWindow(const std::vector<double>& chapterMs, int firstChapter,
                                              std::int64_t trimStartMs, std::int64_t trimLengthMs) {
    std::vector<ChapterMark> marks;
    if (firstChapter < 0 || firstChapter >= int(chapterMs.size()) || trimLengthMs <= 0) return marks;
    const double windowStart = double(trimStartMs), windowEnd = double(trimStartMs + trimLengthMs);
    double start = 0;
    for (int c = firstChapter; c < int(chapterMs.size()); ++c) {
        const double end = start + chapterMs[std::size_t(c)];
        // A chapter that ends where the window starts is not in it; one whose
        // start lies before the window is marked at the window's start.
        // A chapter that would start less than a second before the window
        // ends is a moment of it: the chapter before runs on to the end.
        const bool moment = !marks.empty() && start > windowEnd - kShortestLastChapter * 1000.0;
        if (moment) marks.back().end = (windowEnd - windowStart) / 1000.0;
        if (end > windowStart && start < windowEnd && !moment) {
            char title[32];
            std::snprintf(title, sizeof title, "Chapter %02d", c + 1);
            marks.push_back({std::max(0.0, start - windowStart) / 1000.0, title,
                             (std::min(end, windowEnd) - windowStart) / 1000.0, {}});
        }
        start = end;
    }
    return marks;
}

std::string Iso6392ForDvdLanguage(std::int32_t code, bool bibliographic) {
    // The bibliographic codes that differ from their terminology twins.
    static const char* const kBibliographic[] = {"alb", "arm", "baq", "bur", "chi", "cze", "dut",
                                                  "fre", "geo", "ger", "gre", "ice", "mac", "mao",
                                                  "may", "per", "rum", "slo", "tib", "wel"};
    auto isBibliographic = [](const char* c) {
        for (const char* b : kBibliographic)
            if (std::strcmp(b, c) == 0) return true;
        return false;
    };
    const std::string two = LanguageCodeText(code);
    if (two.size() != 2) return {};
    std::string found;
    for (const LanguageRow* row = LanguageTable(); row->Name && *row->Name; ++row) {
        if (strcasecmp(row->Iso6391, two.c_str()) != 0) continue;
        if (isBibliographic(row->Iso6392) == bibliographic) return row->Iso6392;
        found = row->Iso6392;  // the only code this language has
    }
    return found;
}

std::int32_t ConvertedAudioLanguage(const DvdTitleInfo& title, int selectedTrackId) {
    const int n = std::min<int>(title.AudioCount, kDvdMaxAudio);
    for (int i = 0; i < n; ++i)
        if (title.AudioId[i] == selectedTrackId) return title.AudioLanguage[i];
    return n > 0 ? title.AudioLanguage[0] : 0;
}

std::string FileAudioLanguage(const DvdInfo& info, const std::vector<AudioSource>& sources, bool bibliographic) {
    std::string found;
    bool first = true;
    for (const AudioSource& s : sources) {
        if (s.title < 0 || s.title >= std::min<int>(info.TitleCount, kDvdMaxTitles)) continue;
        const std::string code =
            Iso6392ForDvdLanguage(ConvertedAudioLanguage(info.Titles[s.title], s.track), bibliographic);
        if (first) {
            found = code;
            first = false;
        } else if (code != found) {
            // One track that changes language as the entries go by.
            return "mul";
        }
    }
    return found;
}
