#pragma once
// What a title's pictures are, found before converting it: their rate, their
// display shape and whether they were shot as fields, put through 3:2
// pulldown from film, or are whole pictures. A few seconds from a third of the
// way into the title are decoded and handed to libavfilter's comb detector
// (idet); when they are combed, once more after field matching: film matches
// back into clean pictures, video shot as fields stays combed.
#include <cstdint>

#include "filters/deinterlacer.h"
#include "platform/libdvd/libdvd.h"

struct TitleVideoFacts {
    PictureKind kind = PictureKind::Unknown;
    int width = 0, height = 0;
    int rateNum = 0, rateDen = 1;  // pictures per second as stored
    int aspectX = 0, aspectY = 0;  // display aspect, e.g. 16:9
    int judged = 0;                // pictures the comb detector could judge
    double combed = 0;             // share of them combed as they are
    double combedAfterMatching = 0;
};

// Reads through the DVD handle's title area (it moves the handle's position).
TitleVideoFacts ProbeTitleVideo(DvdHandle handle, int title, int chapter);
