/*
 * Decodes DVD subpicture packets with libavcodec's dvdsub decoder into index-and-colour images,
 * keeps them in a list ordered by start time, and burns the one due at a picture's time into its
 * YV12 planes. Decode adds an image each time a unit completes, and BlendInto picks the latest one
 * started and drops those before it. SetPalette turns the disc's YCrCb table into the decoder's
 * RGB palette option and reopens the decoder when the table changes; without a table,
 * DefaultColours assigns grey levels by each slot's shape. Each method that touches the shared
 * state takes the one mutex, because packets and pictures arrive on different threads.
 */
#include "platform/codecs/subpicture.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/dict.h>
}

namespace codecs {
namespace {

// Integer conversion, rounded by the +128 before dividing by 256; for example grey 235,235,235
// gives Y = (220*235+128)/256+16 = 218 and U = V = 128.
void RgbToYuv(int r, int g, int b, uint8_t& y, uint8_t& u, uint8_t& v) {
    // BT.601, studio range: what the MPEG-2 pictures of a DVD carry.
    y = uint8_t(std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 16, 235));
    u = uint8_t(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 16, 240));
    v = uint8_t(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 16, 240));
}

// The DVD's colours are studio-range BT.601; the decoder takes RGB.
void YuvToRgb(int y, int cr, int cb, int& r, int& g, int& b) {
    // Example: Y 16 with Cr and Cb at 128 gives black 0,0,0, and Y 235 gives l = 254.9, which
    // rounds to white 255.
    const double l = 1.164 * (y - 16);
    r = std::clamp(int(l + 1.596 * (cr - 128) + 0.5), 0, 255);
    g = std::clamp(int(l - 0.813 * (cr - 128) - 0.391 * (cb - 128) + 0.5), 0, 255);
    b = std::clamp(int(l + 2.018 * (cb - 128) + 0.5), 0, 255);
}

}  // namespace

SubpictureDecoder::SubpictureDecoder() = default;
SubpictureDecoder::~SubpictureDecoder() = default;

void SubpictureDecoder::DefaultColours(const uint8_t* indices, int width, int height,
                                       const uint8_t alpha[4], uint8_t rgb[4][3]) {
    // count[s] is how many visible pixels use slot s, and edge[s] is how many of those have a
    // four-way neighbour that is transparent or off the image.
    int count[4] = {}, edge[4] = {};
    auto transparent = [&](int x, int y) {
        return x < 0 || y < 0 || x >= width || y >= height ||
               alpha[indices[size_t(y) * width + x] & 3] == 0;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int s = indices[size_t(y) * width + x] & 3;
            if (!alpha[s]) continue;
            ++count[s];
            if (transparent(x - 1, y) || transparent(x + 1, y) || transparent(x, y - 1) ||
                transparent(x, y + 1))
                ++edge[s];
        }
    // The outline is the slot with the highest share of edge pixels, and the strict test keeps the
    // lower slot on a tie. Example: slot 1 with 40 of 100 pixels on an edge beats slot 2 with 300
    // of 1000.
    int opaque = 0, outline = -1, text = -1;
    for (int s = 0; s < 4; ++s) {
        if (!count[s]) continue;
        ++opaque;
        if (outline < 0 || double(edge[s]) / count[s] > double(edge[outline]) / count[outline])
            outline = s;
    }
    if (opaque < 2) outline = -1;  // a single colour is text
    // Text is the most-used visible slot other than the outline; with only one visible slot, that
    // slot is text.
    for (int s = 0; s < 4; ++s)
        if (count[s] && s != outline && (text < 0 || count[s] > count[text])) text = s;
    // Any remaining slot becomes grey, and slots with alpha 0 stay invisible whatever level they
    // get.
    for (int s = 0; s < 4; ++s) {
        const uint8_t level = s == text ? 235 : s == outline ? 16 : 128;
        rgb[s][0] = rgb[s][1] = rgb[s][2] = level;
    }
}

void SubpictureDecoder::SetPalette(const uint32_t* ycrcb, int count) {
    std::string text;
    // A null table or any count other than 16 leaves text empty, so Decode applies DefaultColours.
    // Otherwise each entry becomes six hex digits of RGB, and the entries are joined by commas.
    if (ycrcb && count == 16) {
        char entry[8];
        for (int i = 0; i < 16; ++i) {
            int r, g, b;
            YuvToRgb(int(ycrcb[i] >> 16 & 0xFF), int(ycrcb[i] >> 8 & 0xFF), int(ycrcb[i] & 0xFF), r, g, b);
            std::snprintf(entry, sizeof entry, "%02x%02x%02x", r, g, b);
            text += (i ? "," : "") + std::string(entry);
        }
    }
    std::lock_guard lock(mutex_);
    // Skipping an unchanged table matters, because reopening drops every pending image and any
    // partial unit. Without an open decoder, the table is only stored until Open.
    if (text == palette_) return;
    palette_ = text;
    // The decoder reads its table when it opens.
    if (ctx_) OpenLocked();
}

HRESULT SubpictureDecoder::Open() {
    std::lock_guard lock(mutex_);
    return OpenLocked();
}

HRESULT SubpictureDecoder::OpenLocked() {
    // The old context goes first, so a failure leaves no decoder at all, and Decode then ignores
    // packets until a later Open succeeds.
    ctx_.reset();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec) return E_FAIL;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return E_OUTOFMEMORY;
    // Packet times are given in the same 100-ns units as REFERENCE_TIME.
    ctx->pkt_timebase = AVRational{1, int(UNITS)};
    AVDictionary* options = nullptr;
    if (!palette_.empty()) av_dict_set(&options, "palette", palette_.c_str(), 0);
    const int opened = avcodec_open2(ctx.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0) return E_FAIL;
    ctx_ = std::move(ctx);
    // Images and a half-gathered unit from the previous context are dropped along with it.
    images_.clear();
    unitStart_ = kNoTime;
    return S_OK;
}

void SubpictureDecoder::Decode(const uint8_t* data, size_t size, REFERENCE_TIME start) {
    std::lock_guard lock(mutex_);
    // An empty packet carries nothing to decode, so it neither starts nor completes a unit.
    if (!ctx_ || size == 0) return;
    // A unit's time is that of its first packet; continuation packets carry none.
    if (start != kNoTime && unitStart_ == kNoTime) unitStart_ = start;
    PacketPtr pkt(av_packet_alloc());
    // If allocation fails, the packet is dropped; av_new_packet also adds zeroed padding past
    // size.
    if (!pkt || av_new_packet(pkt.get(), int(size)) < 0) return;
    std::copy(data, data + size, pkt->data);
    pkt->pts = ToAvTime(start);
    AVSubtitle sub{};
    int got = 0;
    // A decode error abandons the unit being gathered, so the next stamped packet starts a new
    // one.
    if (avcodec_decode_subtitle2(ctx_.get(), &sub, &got, pkt.get()) < 0) {
        unitStart_ = kNoTime;
        return;
    }
    if (!got) return;  // the unit continues in the next packet
    // The image is timed from the unit's first stamped packet, or else from this packet's stamp.
    // With neither, it cannot be placed and is freed unused.
    const REFERENCE_TIME base = unitStart_ != kNoTime ? unitStart_ : start;
    unitStart_ = kNoTime;
    if (base == kNoTime) {
        avsubtitle_free(&sub);
        return;
    }

    Image image;
    // Display times are milliseconds after the unit's time. Example: base 50,000,000 with start 0
    // and end 2000 ms gives an image from 50,000,000 to 70,000,000.
    image.start = base + REFERENCE_TIME(sub.start_display_time) * MILLISECONDS;
    if (sub.end_display_time != 0 && sub.end_display_time != UINT32_MAX &&
        sub.end_display_time > sub.start_display_time)
        image.stop = base + REFERENCE_TIME(sub.end_display_time) * MILLISECONDS;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* rect = sub.rects[i];
        // If no rectangle qualifies, the image keeps empty indices: BlendInto never draws it, yet
        // it still replaces older images below.
        if (rect->type != SUBTITLE_BITMAP || rect->w <= 0 || rect->h <= 0) continue;
        image.x = rect->x;
        image.y = rect->y;
        image.width = rect->w;
        image.height = rect->h;
        // Indices are repacked tightly at the rectangle's width, dropping linesize padding, and
        // masked to 0..3 so they can index yuva.
        image.indices.resize(size_t(rect->w) * rect->h);
        for (int row = 0; row < rect->h; ++row)
            for (int col = 0; col < rect->w; ++col)
                image.indices[size_t(row) * rect->w + col] =
                    rect->data[0][size_t(row) * rect->linesize[0] + col] & 3;
        // With the disc's table the decoder's colours are the disc's own (its
        // entries picked by the subpicture's colour indices, its contrast as
        // alpha); without one they are guesses, and ours win.
        const uint32_t* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
        uint8_t alpha[4], rgb[4][3];
        for (int slot = 0; slot < 4; ++slot) {
            // Each palette word is read as alpha in the top byte, then red, green and blue.
            alpha[slot] = uint8_t(palette[slot] >> 24);
            rgb[slot][0] = uint8_t(palette[slot] >> 16);
            rgb[slot][1] = uint8_t(palette[slot] >> 8);
            rgb[slot][2] = uint8_t(palette[slot]);
        }
        if (palette_.empty()) DefaultColours(image.indices.data(), image.width, image.height, alpha, rgb);
        for (int slot = 0; slot < 4; ++slot) {
            RgbToYuv(rgb[slot][0], rgb[slot][1], rgb[slot][2], image.yuva[slot][0],
                     image.yuva[slot][1], image.yuva[slot][2]);
            image.yuva[slot][3] = alpha[slot];
        }
        break;  // a DVD subpicture has one rectangle
    }
    avsubtitle_free(&sub);

    // A newer subpicture replaces those that start at or after it (a re-sent
    // unit after a seek) and ends those still open before it.
    images_.erase(std::remove_if(images_.begin(), images_.end(),
                                 [&](const Image& o) { return o.start >= image.start; }),
                  images_.end());
    images_.push_back(std::move(image));
}

void SubpictureDecoder::Reset() {
    std::lock_guard lock(mutex_);
    images_.clear();
    unitStart_ = kNoTime;
    if (ctx_) avcodec_flush_buffers(ctx_.get());
}

size_t SubpictureDecoder::PendingCount() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}

bool SubpictureDecoder::BlendInto(const PlanarPicture& picture, REFERENCE_TIME t) {
    std::lock_guard lock(mutex_);
    if (t == kNoTime) return false;
    // The latest subpicture that has started is the one on screen, if it has not ended.
    int shown = -1;
    for (int i = 0; i < int(images_.size()); ++i)
        if (images_[i].start <= t && (shown < 0 || images_[i].start >= images_[shown].start))
            shown = i;
    if (shown < 0) return false;
    // Older ones can never show again.
    if (shown > 0) {
        images_.erase(images_.begin(), images_.begin() + shown);
        shown = 0;
    }
    const Image& image = images_[shown];
    // An ended image stays in the list until a newer one starts, but it is not drawn.
    if (image.stop != kNoTime && t >= image.stop) return false;
    if (image.indices.empty()) return false;
    BlendImage(image, picture);
    return true;
}

void SubpictureDecoder::BlendImage(const Image& image, const PlanarPicture& picture) {
    // The image is clipped to the picture; x0..x1 and y0..y1 bound the pixels it covers.
    const int x0 = std::max(0, image.x), y0 = std::max(0, image.y);
    const int x1 = std::min(picture.width, image.x + image.width);
    const int y1 = std::min(picture.height, image.y + image.height);
    if (x0 >= x1 || y0 >= y1) return;
    // alphaAt returns 0 outside the clipped area. This lets the chroma loop probe all four pixels
    // of a 2x2 block, including ones off the image, without indexing past the indices.
    auto alphaAt = [&](int x, int y) -> int {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return 0;
        return image.yuva[image.indices[size_t(y - image.y) * image.width + (x - image.x)]][3];
    };
    for (int y = y0; y < y1; ++y) {
        BYTE* row = picture.y + size_t(y) * picture.yStride;
        const uint8_t* idx = image.indices.data() + size_t(y - image.y) * image.width;
        for (int x = x0; x < x1; ++x) {
            const uint8_t* c = image.yuva[idx[x - image.x]];
            const int a = c[3];
            // Luma moves toward the slot's Y by alpha/255, with rounding. Example: 100 under Y 235
            // at alpha 128 gives (100*127+235*128+127)/255 = 168.
            if (a) row[x] = BYTE((row[x] * (255 - a) + c[0] * a + 127) / 255);
        }
    }
    // Chroma: each sample covers 2x2 pixels, blended by their mean coverage.
    for (int cy = y0 / 2; cy <= (y1 - 1) / 2 && cy < picture.height / 2; ++cy) {
        BYTE* urow = picture.u + size_t(cy) * picture.cStride;
        BYTE* vrow = picture.v + size_t(cy) * picture.cStride;
        for (int cx = x0 / 2; cx <= (x1 - 1) / 2 && cx < picture.width / 2; ++cx) {
            int asum = 0, usum = 0, vsum = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = cx * 2 + dx, y = cy * 2 + dy;
                    const int a = alphaAt(x, y);
                    if (!a) continue;
                    const uint8_t* c =
                        image
                            .yuva[image.indices[size_t(y - image.y) * image.width + (x - image.x)]];
                    asum += a;
                    usum += a * c[1];
                    vsum += a * c[2];
                }
            if (!asum) continue;
            // asum is at most 4*255 = 1020, so asum/1020 is the block's mean coverage. Example:
            // two of four pixels fully opaque give asum 510, which keeps half the old U and adds
            // half the mean of the two colours' U.
            urow[cx] = BYTE((urow[cx] * (1020 - asum) + usum + 510) / 1020);
            vrow[cx] = BYTE((vrow[cx] * (1020 - asum) + vsum + 510) / 1020);
        }
    }
}

}  // namespace codecs
