#pragma once
// Finding a title's black bars: a wide film letterboxed in a 4:3 frame, a 4:3
// picture pillarboxed in a 16:9 frame, or both. Pictures are sampled across
// the whole title (films fade in from black, so the first seconds say
// nothing), the picture's extent is measured on each from its rows and
// columns of luma, and the crop keeps everything any sample showed: where
// samples disagree (a dark sky over a letterboxed film) the smallest crop wins,
// so picture is never cut. Bars thinner than a few pixels are left.
#include <cstdint>

#include "platform/libdvd/libdvd.h"
#include "platform/com/types.h"

// Luma at or below this is black (limited range puts black at 16; coding
// noise in a bar stays well under it).
constexpr int kBarLuma = 32;
// Bars thinner than this are kept: they cost nothing and are often the
// frame's own edge rather than a bar.
constexpr int kThinnestBar = 6;

// The rectangle of a picture (luma plane) that is not black: rows and columns
// with more than a sliver of lit pixels. Empty (all zero) when the picture is
// black throughout, as a fade from black is.
RECT LitExtent(const std::uint8_t* luma, int stride, int width, int height);

// Gathers the extents of sampled pictures of one frame size; their union is
// what must be kept.
class BarMeter {
  public:
    BarMeter(int width, int height) : width_(width), height_(height) {}
    // A picture of the frame's size; black pictures count as sampled only.
    void Add(const std::uint8_t* luma, int stride);
    void AddExtent(const RECT& extent);
    int Sampled() const { return sampled_; }
    int Judged() const { return judged_; }
    // The crop: the union of what the samples showed, widened to the frame's
    // edge where the bar is thinner than kThinnestBar and to even edges (the
    // picture's colour is kept at half size); the whole frame when no sample
    // showed anything.
    RECT Crop() const;

  private:
    int width_, height_;
    RECT lit_{};
    int sampled_ = 0, judged_ = 0;
};

struct TitleCrop {
    int frameWidth = 0, frameHeight = 0;  // the title's stored picture
    int aspectX = 0, aspectY = 0;          // its display aspect (4:3, 16:9); 0 when unknown
    RECT crop{};      // in the frame's pixels; the whole frame when there are no bars
    int sampled = 0;  // pictures looked at
    int judged = 0;   // of them, the ones that were not black
    bool Found() const { return judged > 0 && frameWidth > 0; }
    bool Cuts() const {
        return Found() && (crop.left > 0 || crop.top > 0 || crop.right < frameWidth || crop.bottom < frameHeight);
    }
    // The cropped picture's display aspect (width / height as shown).
    double DisplayAspect() const;
};

// Samples the title through the handle (it moves the handle's position).
TitleCrop DetectTitleCrop(DvdHandle handle, int title, int chapter);

// The crop in a frame of another size (the clip editor's 720 x 480 reference
// frame for a 720 x 576 title), rounded outward so that mapping it back keeps
// every pixel of the picture.
RECT CropInFrame(const RECT& crop, int fromWidth, int fromHeight, int toWidth, int toHeight);

// The size with square pixels that shows the cropped picture at its display
// shape and its own height (640 x 272 for a 2.35:1 film letterboxed in a
// 720 x 480 4:3 frame); even sides.
void SquareSizeOfCrop(const TitleCrop& found, int& width, int& height);
