/*
 * Turns each YV12 picture into the output frame by a plan made once per connection. Prepare clamps
 * the crop to the input, has MakeVideoPlan decide crop, pad and scale (placing the crop with
 * PlacedRect and FitAspect), builds a swscale context only when sizes differ, and sizes one work
 * block holding the three output planes. Process then either copies the picture whole, or views
 * the crop inside the input, scales or copies it into the placed rectangle, fills the borders with
 * black and applies the brightness, hue and saturation effects. Process needs a successful
 * Prepare, and each Prepare drops the previous scaler and work picture.
 */
#include "filters/video_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr double kPi = 3.1415926;  // the tables are defined with this value
constexpr double kAspect16x9 = 1.7777778;
constexpr double kAspect4x3 = 1.3333334;
constexpr std::uint8_t kBlackY = 16;
constexpr std::uint8_t kBlackC = 128;

// Rounds a non-negative value up to even, e.g. 3 -> 4 and 4 -> 4, so pad borders halve exactly for
// the chroma planes.
LONG Even(LONG m) {
    return (m + 1) / 2 * 2;
}
// Rounds up, so a 5-pixel-wide luma plane has 3 chroma columns.
LONG Half(LONG v) {
    return (v + 1) / 2;
}  // chroma size of a 4:2:0 plane

std::uint8_t Clamp255(int v) {
    return std::uint8_t(std::clamp(v, 0, 255));
}

// Copies `rows` rows of `width` bytes between two strided planes.
void CopyRows(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, LONG width,
              LONG rows) {
    // A non-positive width would become a huge size_t in memcpy, so it copies nothing.
    if (width <= 0) return;
    for (LONG r = 0; r < rows; ++r)
        std::memcpy(dst + std::ptrdiff_t(r) * dstStride, src + std::ptrdiff_t(r) * srcStride,
                    std::size_t(width));
}

}  // namespace

// A target aspect wider than the frame keeps the full width and letterboxes top and bottom;
// otherwise the full height is kept and the sides are cut. For 16:9 in 720x480, 1.7777778 > 1.5,
// the height is 720 / 1.7777778 truncated to 404, d = 38, giving (0, 38, 720, 442).
RECT FitAspect(double aspect, LONG w, LONG h) {
    RECT r{0, 0, w, h};
    if (h > 0 && aspect > double(w) / double(h)) {
        const LONG d = (h - LONG(double(w) / aspect)) / 2;
        r.top += d;
        r.bottom -= d;
    } else {
        const LONG d = (w - LONG(double(h) * aspect)) / 2;
        r.left += d;
        r.right -= d;
    }
    return r;
}

// For 720x480 shown at 4:3: 4 * 480 / (3 * 720) = 1920 / 2160 = 8/9. Any size or aspect not above
// zero gives 1.
double PixelAspect(LONG width, LONG height, LONG aspectX, LONG aspectY) {
    if (width <= 0 || height <= 0 || aspectX <= 0 || aspectY <= 0) return 1.0;
    return double(aspectX) * double(height) / (double(aspectY) * double(width));
}

// In keep-aspect mode the crop's shape is its width times the pixel aspect over its height: a
// 720x480 crop at 8/9 gives 640 / 480, so a 4:3 frame takes it whole with no border.
RECT PlacedRect(LONG zoomMode, const RECT& crop, LONG outW, LONG outH, double pixelAspect) {
    switch (zoomMode) {
        case ZOOM_KEEP_ASPECT:
            // A crop without height has no aspect; it is placed over the frame
            // and fails later, at the scaler.
            if (crop.Height() <= 0) break;
            return FitAspect(double(crop.Width()) * pixelAspect / double(crop.Height()), outW,
                             outH);
        case ZOOM_16_9:
            return FitAspect(kAspect16x9, outW, outH);
        case ZOOM_4_3:
            return FitAspect(kAspect4x3, outW, outH);
        default:
            break;
    }
    return RECT{0, 0, outW, outH};
}

// A crop with no area, or with the input's own size wherever it lies, counts as no crop. Margins
// are distances from each input edge: crop (8, 0, 712, 480) in a 720x480 input gives (8, 0, 8, 0).
VideoPlan MakeVideoPlan(LONG inW, LONG inH, const RECT& crop, const RECT& target, LONG zoomMode,
                        LONG outStride, double pixelAspect) {
    VideoPlan p;
    p.inWidth = inW;
    p.inHeight = inH;
    p.outStride = outStride;
    p.outWidth = target.Width();
    p.outHeight = target.Height();
    p.cropWidth = crop.Width();
    p.cropHeight = crop.Height();

    if (p.cropWidth > 0 && p.cropHeight > 0 && (p.cropWidth != inW || p.cropHeight != inH)) {
        p.crop = true;
        p.cropMargins = RECT{crop.left, crop.top, inW - crop.right, inH - crop.bottom};
    }

    const RECT placed = PlacedRect(zoomMode, crop, p.outWidth, p.outHeight, pixelAspect);
    // Any placement smaller than the frame pads, with each border rounded up to even; so the
    // borders can be a pixel larger than the placement asked for.
    if (placed.Width() != p.outWidth || placed.Height() != p.outHeight) {
        p.pad = true;
        p.padMargins = RECT{Even(placed.left), Even(placed.top), Even(p.outWidth - placed.right),
                            Even(p.outHeight - placed.bottom)};
    }

    // Scaling is decided after the even borders: whatever the crop does not exactly fill between
    // them is scaled to that inner size. The full 720x480 crop at 16:9 in 720x480 gets borders of
    // 38 top and bottom, 480 + 76 differs from 480, so it is scaled to 720x404.
    const RECT& m = p.padMargins;
    if (p.cropWidth + m.left + m.right != p.outWidth ||
        p.cropHeight + m.top + m.bottom != p.outHeight) {
        p.scale = true;
        p.scaledWidth = p.outWidth - m.left - m.right;
        p.scaledHeight = p.outHeight - m.top - m.bottom;
    }
    return p;
}

// Entry i + 180 holds degree i; the int16 cast truncates toward zero, so cos 0 gives 128 and cos
// 180 gives -128.
HueTables::HueTables() {
    for (int i = -180; i <= 180; ++i) {
        const double rad = double(i) * kPi / 180.0;
        sine[std::size_t(i + 180)] = std::int16_t(std::sin(rad) * 128.0);
        cosine[std::size_t(i + 180)] = std::int16_t(std::cos(rad) * 128.0);
    }
}

const HueTables& GetHueTables() {
    static const HueTables tables;
    return tables;
}

// The value is a gain over 128: at 192, luma 200 becomes 200 * 192 >> 7 = 300, clipped to 255. The
// table is rebuilt on each call, once per picture.
void ApplyBrightness(std::uint8_t* y, std::size_t count, int brightness) {
    if (brightness == 128) return;
    std::uint8_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = std::uint8_t(std::min(255, (i * brightness) >> 7));
    for (std::size_t i = 0; i < count; ++i) y[i] = lut[y[i]];
}

// Rotates the chroma vector (V - 128, U - 128) by the hue angle, then multiplies it by saturation
// / 64 and centres it on 128 again. With hue 0 and saturation 32, V = 192 gives cTimes 64, then
// (64 * 32 >> 6) + 128 = 160.
void ApplyHueSaturation(std::uint8_t* v, std::uint8_t* u, std::size_t count, int hue,
                        int saturation) {
    if (hue == 0 && saturation == 64) return;
    const HueTables& t = GetHueTables();
    const int s = t.sine[std::size_t(std::clamp(hue, -180, 180) + 180)];
    const int c = t.cosine[std::size_t(std::clamp(hue, -180, 180) + 180)];
    // The products depend on one byte each, so they are looked up; the sums of
    // two such terms lie in -256..254.
    int cTimes[256], sTimes[256];
    for (int i = 0; i < 256; ++i) {
        cTimes[i] = (c * (i - 128)) >> 7;
        sTimes[i] = (s * (i - 128)) >> 7;
    }
    std::uint8_t gain[512];
    // The gain table covers the whole -256..255 range of the sums, so v2 + 256 and u2 + 256 always
    // index inside its 512 entries.
    for (int d = -256; d < 256; ++d) gain[d + 256] = Clamp255(((d * saturation) >> 6) + 128);
    for (std::size_t i = 0; i < count; ++i) {
        const int vi = v[i], ui = u[i];
        const int v2 = cTimes[vi] + sTimes[ui];
        const int u2 = cTimes[ui] - sTimes[vi];
        v[i] = gain[v2 + 256];
        u[i] = gain[u2 + 256];
    }
}

VideoConverter::~VideoConverter() {
    FreeScaler();
}

// Both library calls accept nothing-made-yet pointers, so this runs before every Prepare and on
// failure paths alike.
void VideoConverter::FreeScaler() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&scaleIn_);
    av_frame_free(&scaleOut_);
}

namespace {

// A frame that describes picture memory it does not own. The scaler takes
// references to its frames; without a buffer of their own it would copy them.
AVFrame* DescribingFrame(int width, int height) {
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    // The buffer wraps a static byte and its free callback does nothing, so releasing the frame
    // never frees the picture memory it points at.
    static std::uint8_t nothing = 0;
    f->buf[0] = av_buffer_create(
        &nothing, 1, [](void*, std::uint8_t*) {}, nullptr, 0);
    // On failure the frame is freed and null returned; Prepare treats a null frame as failure.
    if (!f->buf[0]) av_frame_free(&f);
    if (f) {
        f->format = AV_PIX_FMT_YUV420P;
        f->width = width;
        f->height = height;
    }
    return f;
}

}  // namespace

// The frames are re-pointed at this call's planes and strides each time, since the input view
// moves with every picture and the output may be the caller's buffer or the work picture.
bool VideoConverter::Scale(const std::uint8_t* const view[3], const int viewStride[3],
                           std::uint8_t* const dst[3], const int dstStride[3], LONG width,
                           LONG height) {
    for (int i = 0; i < 3; ++i) {
        scaleIn_->data[i] = const_cast<std::uint8_t*>(view[i]);
        scaleIn_->linesize[i] = viewStride[i];
        scaleOut_->data[i] = dst[i];
        scaleOut_->linesize[i] = dstStride[i];
    }
    scaleOut_->width = int(width);
    scaleOut_->height = int(height);
    return sws_scale_frame(scaler_, scaleOut_, scaleIn_) >= 0;
}

bool VideoConverter::Prepare(LONG inW, LONG inH, const RECT& crop, const RECT& target,
                             LONG zoomMode, LONG outStride, double pixelAspect) {
    // A crop reaching past the picture (settings made for a larger picture)
    // would read outside the input buffer; only the part inside is shown.
    RECT c = crop;
    // A crop with no area skips clamping and reaches MakeVideoPlan as no crop.
    if (c.Width() > 0 && c.Height() > 0) {
        c.left = std::max<LONG>(c.left, 0);
        c.top = std::max<LONG>(c.top, 0);
        c.right = std::min(c.right, inW);
        c.bottom = std::min(c.bottom, inH);
        // A crop lying wholly outside the picture, e.g. (800, 0, 900, 480) on a 720-wide input,
        // clamps to negative width; the plan is reset and Prepare fails.
        if (c.Width() <= 0 || c.Height() <= 0) {
            plan_ = VideoPlan{};
            FreeScaler();
            work_.clear();
            return false;
        }
    }
    plan_ = MakeVideoPlan(inW, inH, c, target, zoomMode, outStride, pixelAspect);
    FreeScaler();
    work_.clear();
    // Returning here leaves work_ empty, so IsPrepared is false and Process refuses every picture.
    if (inW <= 0 || inH <= 0 || plan_.outWidth <= 0 || plan_.outHeight <= 0) return false;
    if (plan_.scale) {
        scaler_ = sws_alloc_context();
        if (!scaler_) return false;
        // A size the scaler cannot take (a crop with no width) is refused here.
        const std::pair<const char*, std::int64_t> options[] = {
            {"srcw", plan_.cropWidth},          {"srch", plan_.cropHeight},
            {"dstw", plan_.scaledWidth},        {"dsth", plan_.scaledHeight},
            {"src_format", AV_PIX_FMT_YUV420P}, {"dst_format", AV_PIX_FMT_YUV420P},
            {"sws_flags", SWS_BICUBIC},         {"threads", threads_}};
        for (const auto& [name, value] : options)
            if (av_opt_set_int(scaler_, name, value, 0) < 0) {
                FreeScaler();
                return false;
            }
        // The input frame has the crop's size and the output frame the scaled size; Scale sets the
        // output size again on each call.
        scaleIn_ = DescribingFrame(plan_.cropWidth, plan_.cropHeight);
        scaleOut_ = DescribingFrame(plan_.scaledWidth, plan_.scaledHeight);
        if (sws_init_context(scaler_, nullptr, nullptr) < 0 || !scaleIn_ || !scaleOut_) {
            FreeScaler();
            return false;
        }
    } else if (plan_.crop) {
        // Without a scaler the crop is copied as it stands, so it must lie
        // inside the input.
        const RECT& m = plan_.cropMargins;
        if (m.left < 0 || m.top < 0 || m.right < 0 || m.bottom < 0) return false;
    }
    // The planes are stored Y, V, U back to back with chroma rounded up: 720x404 gives 290880 luma
    // bytes and 360 x 202 = 72720 for each chroma plane.
    chromaW_ = Half(plan_.outWidth);
    chromaH_ = Half(plan_.outHeight);
    const std::size_t luma = std::size_t(plan_.outWidth) * plan_.outHeight;
    const std::size_t chroma = std::size_t(chromaW_) * chromaH_;
    work_.resize(luma + 2 * chroma);
    plane_[0] = work_.data();
    plane_[1] = plane_[0] + luma;
    plane_[2] = plane_[1] + chroma;
    stride_[0] = plan_.outWidth;
    stride_[1] = stride_[2] = chromaW_;
    return true;
}

// The input follows the same layout at its own size: 720x480 gives 345600 + 2 * 86400 = 518400
// bytes.
std::size_t VideoConverter::InputBytes() const {
    return std::size_t(plan_.inWidth) * plan_.inHeight +
           2 * std::size_t(Half(plan_.inWidth)) * Half(plan_.inHeight);
}

void VideoConverter::ApplyEffects(std::uint8_t* const plane[3], int brightness, int saturation,
                                  int hue) {
    ApplyBrightness(plane[0], std::size_t(plan_.outWidth) * plan_.outHeight, brightness);
    ApplyHueSaturation(plane[1], plane[2], std::size_t(chromaW_) * chromaH_, hue, saturation);
}

bool VideoConverter::Process(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                             std::size_t outLength, int brightness, int saturation, int hue) {
    if (!IsPrepared() || !in || !out || inLength < InputBytes()) return false;
    const VideoPlan& p = plan_;
    const LONG inW = p.inWidth, inH = p.inHeight;
    const LONG inCW = Half(inW), inCH = Half(inH);

    // The effects run on the work copy, then rows are laid out at the output stride with chroma at
    // half of it: for a stride of 768, luma rows start 768 bytes apart and chroma rows 384. A
    // plane stops at the first row that would pass outLength.
    if (!p.crop && !p.pad && !p.scale) {
        // Same size in and out: the input goes through whole.
        std::memcpy(work_.data(), in, std::min(work_.size(), InputBytes()));
        ApplyEffects(plane_, brightness, saturation, hue);
        const LONG stride = p.outStride, cstride = p.outStride / 2;
        const std::uint8_t* src[3] = {plane_[0], plane_[1], plane_[2]};
        std::size_t at = 0;
        auto rows = [&](const std::uint8_t* s, LONG width, LONG count, LONG step) {
            for (LONG r = 0; r < count; ++r) {
                const std::size_t pos = at + std::size_t(r) * step;
                if (pos + std::size_t(width) > outLength) return;
                std::memcpy(out + pos, s + std::size_t(r) * width, std::size_t(width));
            }
            at += std::size_t(count) * step;
        };
        rows(src[0], inW, inH, stride);
        rows(src[1], inCW, inCH, cstride);
        rows(src[2], inCW, inCH, cstride);
        return true;
    }

    // The input as three planes, narrowed to the crop without copying.
    const std::uint8_t* view[3];
    const int viewStride[3] = {inW, inCW, inCW};
    view[0] = in;
    view[1] = in + std::size_t(inW) * inH;
    view[2] = view[1] + std::size_t(inCW) * inCH;
    // Chroma offsets are the luma margins halved, rounding odd margins down.
    if (p.crop) {
        const RECT& m = p.cropMargins;
        view[0] += std::ptrdiff_t(m.top) * inW + m.left;
        view[1] += std::ptrdiff_t(m.top / 2) * inCW + m.left / 2;
        view[2] += std::ptrdiff_t(m.top / 2) * inCW + m.left / 2;
    }

    // The picture is made in the output buffer when it holds it whole, else
    // in the work picture, of which as much as fits is copied.
    const bool direct = outLength >= work_.size();
    std::uint8_t* plane[3] = {plane_[0], plane_[1], plane_[2]};
    // The output buffer takes the work picture's layout, so stride_ and the plane offsets hold for
    // both.
    if (direct) {
        plane[0] = out;
        plane[1] = out + (plane_[1] - plane_[0]);
        plane[2] = out + (plane_[2] - plane_[0]);
    }
    const RECT& pad = p.padMargins;
    // The placed picture's top-left in each plane; the even pad margins halve exactly for chroma.
    std::uint8_t* inner[3] = {
        plane[0] + std::ptrdiff_t(pad.top) * stride_[0] + pad.left,
        plane[1] + std::ptrdiff_t(pad.top / 2) * stride_[1] + pad.left / 2,
        plane[2] + std::ptrdiff_t(pad.top / 2) * stride_[2] + pad.left / 2,
    };
    const LONG innerW = p.outWidth - pad.left - pad.right;
    const LONG innerH = p.outHeight - pad.top - pad.bottom;

    if (p.scale) {
        if (!Scale(view, viewStride, inner, stride_, p.scaledWidth, p.scaledHeight)) return false;
    } else {
        // Without scaling the crop already has the inner size, so it is copied row by row, chroma
        // at the rounded-up half size.
        for (int i = 0; i < 3; ++i) {
            const LONG w = i ? Half(innerW) : innerW;
            const LONG h = i ? Half(innerH) : innerH;
            CopyRows(view[i], viewStride[i], inner[i], stride_[i], w, h);
        }
    }

    // Only the border is filled: whole rows above and below the placed picture and the left and
    // right strips of the rows between, chroma with the halved margins. At 16:9 in 720x480, luma
    // rows 0..37 and 442..479 become 16, and chroma rows 0..18 and 221..239 become 128.
    if (p.pad) {
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t fill = i ? kBlackC : kBlackY;
            const LONG div = i ? 2 : 1;
            const LONG w = i ? chromaW_ : p.outWidth;
            const LONG h = i ? chromaH_ : p.outHeight;
            const LONG top = pad.top / div, bottom = pad.bottom / div;
            const LONG left = pad.left / div, right = pad.right / div;
            std::uint8_t* base = plane[i];
            const int stride = stride_[i];
            for (LONG r = 0; r < h; ++r) {
                std::uint8_t* row = base + std::ptrdiff_t(r) * stride;
                if (r < top || r >= h - bottom) {
                    std::memset(row, fill, std::size_t(w));
                } else {
                    std::memset(row, fill, std::size_t(std::max<LONG>(left, 0)));
                    if (right > 0) std::memset(row + w - right, fill, std::size_t(right));
                }
            }
        }
    }

    // The effects run after padding, so the borders pass through them too: brightness 192 turns
    // black luma 16 into 24, while chroma at 128 stays 128 under any hue or saturation.
    ApplyEffects(plane, brightness, saturation, hue);
    // The work picture is cut to outLength when the output is shorter.
    if (!direct) std::memcpy(out, work_.data(), std::min(outLength, work_.size()));
    return true;
}
