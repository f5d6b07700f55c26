/*
 * Turns a 32-bit DIB into one encoded image file with FFmpeg. The extension picks the encoder, the
 * pixel format and the muxer. swscale converts the rows, and can widen them, into a frame that the
 * encoder turns into a single packet, and a one-stream output context writes that packet to the
 * path. Every failure returns false through Fail with a short reason; once the file has been
 * opened, a failed write deletes it again.
 */
#include "pipelines/snapshot.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/framework/formats.h"

namespace {

// Takes the text after the last dot and lowercases it, so "Shot.JPG" gives "jpg" and a path with
// no extension gives "", which KindFor rejects. The cast to unsigned char keeps std::tolower away
// from negative char values.
std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// What the encoder needs as its input format and which muxer writes its packet; GIF has its own
// muxer, while the other types use image2.
struct ImageKind {
    AVCodecID codec;
    AVPixelFormat pixfmt;
    const char* muxer;
};

// IsSnapshotExtension and SaveDibAsImage both decide through this one table, so an extension that
// passes the check is also one the save can write.
bool KindFor(const std::string& ext, ImageKind& kind) {
    if (ext == "bmp")
        kind = {AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24, "image2"};
    else if (ext == "jpg" || ext == "jpeg")
        kind = {AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUV420P, "image2"};
    else if (ext == "png")
        kind = {AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, "image2"};
    else if (ext == "gif")
        kind = {AV_CODEC_ID_GIF, AV_PIX_FMT_RGB8, "gif"};
    else
        return false;
    return true;
}

// Returns false so that a caller can give the reason and leave in a single statement.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool IsSnapshotExtension(const std::string& path) {
    ImageKind k;
    return KindFor(LowerExtension(path), k);
}

bool SaveDibAsImage(const BYTE* dib, std::size_t dibBytes, const std::string& path,
                    std::string* error, int displayWidth) {
    ImageKind kind;
    if (!KindFor(LowerExtension(path), kind))
        return Fail(error, "no image type for the file's extension");
    if (!dib || dibBytes < sizeof(BITMAPINFOHEADER)) return Fail(error, "no picture");
    BITMAPINFOHEADER bih;
    // Copying the header out avoids reading it in place from a buffer that may not be aligned for
    // it.
    std::memcpy(&bih, dib, sizeof bih);
    const int width = bih.biWidth;
    // A negative height marks top-down rows; the sign only chooses the row order.
    const int height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
    const bool bottomUp = bih.biHeight > 0;
    if (bih.biBitCount != 32 || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Fail(error, "unsupported picture");
    // 32-bit rows need no padding, so a 720-wide picture has a stride of 2880. At 480 lines the
    // buffer then needs biSize + 1,382,400 bytes.
    const std::size_t stride = std::size_t(width) * 4;
    if (dibBytes < bih.biSize + stride * height) return Fail(error, "picture data is short");
    const BYTE* bits = dib + bih.biSize;
    // Only the width is rescaled (720 to 854, for example); an out-of-range displayWidth keeps the
    // stored width.
    const int outWidth = displayWidth > 0 && displayWidth <= 16384 ? displayWidth : width;

    const AVCodec* codec = avcodec_find_encoder(kind.codec);
    if (!codec) return Fail(error, "no image encoder");

    // The FFmpeg free functions take a pointer to the pointer, so each deleter is a lambda.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(),
                                                       [](AVPacket* p) { av_packet_free(&p); });
    if (!ctx || !frame || !pkt) return Fail(error, "out of memory");
    ctx->width = outWidth;
    ctx->height = height;
    ctx->pix_fmt = kind.pixfmt;
    ctx->time_base = AVRational{1, 25};
    if (kind.codec == AV_CODEC_ID_MJPEG) {
        // JPEG pictures use the full range of values.
        ctx->color_range = AVCOL_RANGE_JPEG;
        // With QSCALE set, global_quality fixes the quantiser at 3 instead of using a bit rate.
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * 3;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return Fail(error, "cannot open the image encoder");

    frame->format = kind.pixfmt;
    frame->width = outWidth;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return Fail(error, "out of memory");

    // BGR0 matches the DIB's byte order of blue, green, red and an unused byte.
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGR0, outWidth, height, kind.pixfmt,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) return Fail(error, "cannot convert the picture");
    if (kind.codec == AV_CODEC_ID_MJPEG) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        // Full range on both sides, with neutral brightness, contrast and saturation (1<<16 is
        // 1.0), matches the full-range colour_range given to the JPEG encoder.
        sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    // Bottom-up rows: start at the last row and walk backwards.
    const uint8_t* src[1] = {bottomUp ? bits + stride * (height - 1) : bits};
    // For 480 bottom-up lines this starts at bits + 2880 × 479 with a stride of -2880.
    int srcStride[1] = {bottomUp ? -int(stride) : int(stride)};
    sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
    sws_freeContext(sws);
    frame->pts = 0;

    // Sending nullptr drains the encoder, so the packet for the single frame is ready to receive
    // at once.
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 ||
        avcodec_send_frame(ctx.get(), nullptr) < 0)
        return Fail(error, "the image encoder failed");
    if (avcodec_receive_packet(ctx.get(), pkt.get()) < 0)
        return Fail(error, "the image encoder gave nothing");

    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, kind.muxer, path.c_str()) < 0 || !oc)
        return Fail(error, "cannot write this image type");
    // From here on, every return closes the file if it is open and frees the context.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> ocGuard(
        oc, [](AVFormatContext* o) {
            if (o->pb) avio_closep(&o->pb);
            avformat_free_context(o);
        });
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st) return Fail(error, "out of memory");
    avcodec_parameters_from_context(st->codecpar, ctx.get());
    st->time_base = ctx->time_base;
    // The update option makes image2 write to this exact file name rather than treat it as a
    // numbered sequence.
    if (std::string(kind.muxer) == "image2") av_opt_set(oc->priv_data, "update", "1", 0);
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "cannot create the file");
    bool ok = avformat_write_header(oc, nullptr) >= 0;
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = 0;
    ok = ok && av_write_frame(oc, pkt.get()) >= 0;
    // The trailer is written even after an earlier failure, and its result still counts toward ok.
    ok = av_write_trailer(oc) >= 0 && ok;
    // Closing the file here lets the remove below delete it; the guard then finds pb null and only
    // frees the context.
    avio_closep(&oc->pb);
    if (!ok) {
        std::remove(path.c_str());
        return Fail(error, "writing the image failed");
    }
    return true;
}
