/*
 * Samples pictures at sixteen places across a DVD title and measures the rectangle of each that is
 * not black. DetectTitleCrop reads about 1.5 MiB from the middle of each sixteenth, trims it to
 * start at a sequence header and decodes it in a WindowDecoder. It measures up to three whole
 * 8-bit pictures per place and feeds them to one BarMeter. The meter is sized by the first such
 * picture, and pictures of any other size are ignored. The crop is the union of the lit extents,
 * widened at thin bars and rounded to even edges; CropInFrame and SquareSizeOfCrop then carry it
 * into another frame or a square-pixel size.
 */
#include "pipelines/crop_detect.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "pipelines/title_window.h"

namespace {

constexpr int kSamples = 16;                    // places across the title
constexpr LONGLONG kSampleBytes = 3 << 19;      // 1.5 MiB: a whole group of pictures at DVD rates
constexpr int kPicturesPerSample = 3;
constexpr int kPictureStep = 5;                 // pictures apart within a sample
constexpr int kSliver = 64;                     // a line is lit when more than 1/64 of it is

// Drops the packs before the one holding the first sequence header: before
// it the decoder knows neither the picture's size nor its references, and
// says so for every picture. False when the bytes hold none (the title's
// last moments): there is nothing to decode.
bool StartAtSequenceHeader(std::vector<BYTE>& bytes) {
    static const BYTE kSequenceHeader[] = {0x00, 0x00, 0x01, 0xB3};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(kSequenceHeader), std::end(kSequenceHeader));
    if (at == bytes.end()) return false;
    // The cut is rounded down to the 2048-byte pack holding the header, so the decoder gets whole
    // packs.
    const std::size_t pack = std::size_t(at - bytes.begin()) / 2048 * 2048;
    bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(pack));
    return true;
}

// Rounds to an even value, up or down: Even(5, false) is 4 and Even(5, true) is 6.
LONG Even(LONG v, bool up) { return up ? (v + 1) / 2 * 2 : v / 2 * 2; }

}  // namespace

RECT LitExtent(const std::uint8_t* luma, int stride, int width, int height) {
    if (!luma || width <= 0 || height <= 0) return {};
    std::vector<int> columns(std::size_t(width), 0);
    int top = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = luma + std::ptrdiff_t(y) * stride;
        int lit = 0;
        for (int x = 0; x < width; ++x)
            if (row[x] > kBarLuma) {
                ++lit;
                ++columns[std::size_t(x)];
            }
        // At 720 wide, 720 / 64 is 11, so a row needs 12 lit pixels; the columns of a 480-line
        // picture likewise need more than 7.
        if (lit > width / kSliver) {
            if (top < 0) top = y;
            bottom = y + 1;
        }
    }
    int left = -1, right = -1;
    for (int x = 0; x < width; ++x)
        if (columns[std::size_t(x)] > height / kSliver) {
            if (left < 0) left = x;
            right = x + 1;
        }
    // Rows and columns must both have found light, or the picture counts as black.
    if (top < 0 || left < 0) return {};
    return RECT{left, top, right, bottom};
}

void BarMeter::Add(const std::uint8_t* luma, int stride) { AddExtent(LitExtent(luma, stride, width_, height_)); }

void BarMeter::AddExtent(const RECT& e) {
    ++sampled_;
    if (e.Width() <= 0 || e.Height() <= 0) return;
    // The first lit extent starts the union; the later ones only widen it.
    lit_ = judged_++ == 0 ? e
                          : RECT{std::min(lit_.left, e.left), std::min(lit_.top, e.top),
                                 std::max(lit_.right, e.right), std::max(lit_.bottom, e.bottom)};
}

RECT BarMeter::Crop() const {
    const RECT whole{0, 0, width_, height_};
    if (judged_ == 0) return whole;
    RECT c = lit_;
    // A 4-pixel left bar is under kThinnestBar, so the crop reaches back to column 0.
    if (c.left < kThinnestBar) c.left = 0;
    if (c.top < kThinnestBar) c.top = 0;
    if (width_ - c.right < kThinnestBar) c.right = width_;
    if (height_ - c.bottom < kThinnestBar) c.bottom = height_;
    c.left = Even(c.left, false);
    c.top = Even(c.top, false);
    c.right = std::min<LONG>(width_, Even(c.right, true));
    c.bottom = std::min<LONG>(height_, Even(c.bottom, true));
    return c;
}

double TitleCrop::DisplayAspect() const {
    if (crop.Width() <= 0 || crop.Height() <= 0) return 0;
    double pixel = 1.0;
    if (aspectX > 0 && aspectY > 0 && frameWidth > 0 && frameHeight > 0)
        pixel = double(aspectX) * frameHeight / (double(aspectY) * frameWidth);
    return double(crop.Width()) * pixel / double(crop.Height());
}

TitleCrop DetectTitleCrop(DvdHandle handle, int title, int chapter) {
    TitleCrop found;
    LONGLONG total = 0;
    if (!OpenTitleArea(handle, title, chapter, total)) return found;
    std::optional<BarMeter> meter;
    std::vector<BYTE> bytes;
    for (int i = 0; i < kSamples; ++i) {
        // The middle of each of kSamples equal stretches, on a sector.
        const LONGLONG start = total * (2 * i + 1) / (2 * kSamples) / 2048 * 2048;
        // Never asks for bytes past the title's end.
        if (!ReadTitleBytes(handle, start, std::min(kSampleBytes, total - start), bytes)) continue;
        if (!StartAtSequenceHeader(bytes)) continue;
        WindowDecoder window(bytes);
        if (!window.Open()) continue;
        int decoded = 0, taken = 0;
        window.Run([&](AVFrame* f) {
            // A picture predicted from one the window does not hold is
            // garbage; only whole ones are measured.
            if (f->decode_error_flags || (f->flags & AV_FRAME_FLAG_CORRUPT)) return true;
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
            if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB) || d->comp[0].depth != 8) return false;
            if (!meter) {
                found.frameWidth = f->width;
                found.frameHeight = f->height;
                // A 720 x 480 picture with sample aspect 32:27 gives 23040:12960, reduced to 16:9.
                if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0)
                    av_reduce(&found.aspectX, &found.aspectY, std::int64_t(f->width) * f->sample_aspect_ratio.num,
                              std::int64_t(f->height) * f->sample_aspect_ratio.den, 1 << 16);
                meter.emplace(f->width, f->height);
            }
            // A picture of another size is not measured, and this window ends.
            if (f->width != found.frameWidth || f->height != found.frameHeight) return false;
            // Of the whole pictures, only the 1st, 6th and 11th are measured.
            if (decoded++ % kPictureStep) return true;
            meter->Add(f->data[0], f->linesize[0]);
            return ++taken < kPicturesPerSample;
        });
    }
    // Sampling moved the handle, so it is put back at the start.
    MyDVDSeek(handle, 0, 0);
    if (!meter) return found;
    found.crop = meter->Crop();
    found.sampled = meter->Sampled();
    found.judged = meter->Judged();
    return found;
}

// Left and top round down, right and bottom round up: bottom 505 of 576 lines becomes 421 of 480.
RECT CropInFrame(const RECT& crop, int fromWidth, int fromHeight, int toWidth, int toHeight) {
    if (fromWidth <= 0 || fromHeight <= 0) return crop;
    auto down = [](LONG v, int to, int from) { return LONG(std::int64_t(v) * to / from); };
    auto up = [](LONG v, int to, int from) { return LONG((std::int64_t(v) * to + from - 1) / from); };
    return RECT{down(crop.left, toWidth, fromWidth), down(crop.top, toHeight, fromHeight),
                std::min<LONG>(toWidth, up(crop.right, toWidth, fromWidth)),
                std::min<LONG>(toHeight, up(crop.bottom, toHeight, fromHeight))};
}

void SquareSizeOfCrop(const TitleCrop& found, int& width, int& height) {
    height = int(Even(found.crop.Height(), true));
    // The width follows the display aspect at that height, rounded to an even number.
    width = int(std::lround(height * found.DisplayAspect() / 2.0)) * 2;
}
