/*
 * Wraps libavcodec's MPEG-1/MPEG-2 parser and decoder. Decode splits packets cut at arbitrary
 * points into whole pictures, SendPacket feeds each picture to the decoder, and ReceiveFrames
 * hands every finished picture to the sink with start and stop times. Open builds all the libav
 * objects and must come before Decode. Drain pushes out what is held at end of stream, and Reset
 * prepares for data after a gap; both make output restart at the next key frame. The YV12 helpers
 * lay out and fill the buffers that the sink's consumer writes pictures into.
 */
#include "platform/codecs/video_decoder_core.h"

#include <algorithm>
#include <cstring>

namespace codecs {

// Example: 720x480 at stride 720 puts V at byte 345,600 and U at 432,000, each 360 by 240 with
// stride 360.
PlanarPicture Yv12View(BYTE* buffer, int width, int height, int stride) {
    PlanarPicture p;
    p.width = width;
    p.height = height;
    p.yStride = stride;
    p.cStride = stride / 2;
    p.y = buffer;
    p.v = buffer + size_t(stride) * height;
    p.u = p.v + size_t(p.cStride) * (height / 2);
    return p;
}

size_t Yv12Size(int stride, int height) {
    // For the same picture: 345,600 + 2*86,400 = 518,400 bytes.
    return size_t(stride) * height + 2 * size_t(stride / 2) * (height / 2);
}

void CopyFrame(const AVFrame& frame, const PlanarPicture& dst) {
    // Only the overlap of the two sizes is copied. Chroma takes half of each dimension, rounded
    // down, so for an odd size the last chroma row or column of dst is left untouched.
    const int w = std::min(frame.width, dst.width);
    const int h = std::min(frame.height, dst.height);
    for (int row = 0; row < h; ++row)
        std::memcpy(dst.y + size_t(row) * dst.yStride,
                    frame.data[0] + size_t(row) * frame.linesize[0], w);
    for (int row = 0; row < h / 2; ++row) {
        std::memcpy(dst.u + size_t(row) * dst.cStride,
                    frame.data[1] + size_t(row) * frame.linesize[1], w / 2);
        std::memcpy(dst.v + size_t(row) * dst.cStride,
                    frame.data[2] + size_t(row) * frame.linesize[2], w / 2);
    }
}

VideoDecoderCore::VideoDecoderCore() = default;
VideoDecoderCore::~VideoDecoderCore() = default;

HRESULT VideoDecoderCore::Open(const Config& config) {
    // Closing first means a failed Open leaves the core closed (IsOpen is false); the new objects
    // reach the members only after avcodec_open2 succeeds.
    Close();
    config_ = config;
    const AVCodecID id = config.mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return E_FAIL;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    ParserPtr parser(av_parser_init(id));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!ctx || !parser || !frame || !packet) return E_OUTOFMEMORY;

    ctx->pkt_timebase = AVRational{1, int(UNITS)};
    // Slices, not frames: frame threads hold each picture back by a frame per
    // thread, slices decode one picture on several cores with no delay.
    ctx->thread_count = config.threads;
    ctx->thread_type = FF_THREAD_SLICE;
    if (!config.sequenceHeader.empty()) {
        const size_t n = config.sequenceHeader.size();
        // libavcodec needs extradata zero-padded past its size, just like packet data.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) return E_OUTOFMEMORY;
        std::memcpy(ctx->extradata, config.sequenceHeader.data(), n);
        ctx->extradata_size = int(n);
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return E_FAIL;

    ctx_ = std::move(ctx);
    parser_ = std::move(parser);
    frame_ = std::move(frame);
    packet_ = std::move(packet);
    // A zero duration makes ReceiveFrames fall back to the stream's frame rate.
    frameDuration_ = config.avgTimePerFrame;
    nextTime_ = kNoTime;
    waitKeyFrame_ = true;
    return S_OK;
}

void VideoDecoderCore::Close() {
    ctx_.reset();
    parser_.reset();
    frame_.reset();
    packet_.reset();
}

HRESULT VideoDecoderCore::Decode(const uint8_t* data, size_t size, REFERENCE_TIME start,
                                 const Sink& sink) {
    if (!ctx_ || !parser_) return E_UNEXPECTED;
    // The parser rebuilds whole pictures: the splitter's packets cut the stream anywhere.
    const int64_t pts = ToAvTime(start);
    // The parser reads a little past the end of what it is given.
    input_.assign(data, data + size);
    input_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    data = input_.data();
    while (size > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        // av_parser_parse2 takes an int length, so very large inputs are fed in chunks of at most
        // 2^30 bytes until all is used.
        const int chunk = int(std::min<size_t>(size, 1 << 30));
        const int used = av_parser_parse2(parser_.get(), ctx_.get(), &out, &outSize, data, chunk,
                                          pts, AV_NOPTS_VALUE, 0);
        if (used < 0) return S_OK;  // the parser never fails on data; be safe anyway
        data += used;
        size -= size_t(used);
        if (outSize > 0) {
            // The time passed in is the one the parser links to each picture it completes, which
            // is why parser_->pts is sent rather than start.
            HRESULT hr = SendPacket(out, outSize, parser_->pts, parser_->dts, sink);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

HRESULT VideoDecoderCore::SendPacket(const uint8_t* data, int size, int64_t pts, int64_t dts,
                                     const Sink& sink) {
    // packet_ only points into the parser's buffer and holds no buffer reference, so
    // avcodec_send_packet copies the data. The pointer is cleared afterwards so that no stale
    // pointer stays in the packet.
    av_packet_unref(packet_.get());
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = size;
    packet_->pts = pts;
    packet_->dts = dts;
    for (;;) {
        const int r = avcodec_send_packet(ctx_.get(), packet_.get());
        if (r == AVERROR(EAGAIN)) {
            // The decoder wants its finished pictures taken first.
            HRESULT hr = ReceiveFrames(sink);
            if (FAILED(hr)) return hr;
            continue;
        }
        // Damaged data is the stream's problem, not the pipeline's: skip it.
        break;
    }
    packet_->data = nullptr;
    packet_->size = 0;
    return ReceiveFrames(sink);
}

HRESULT VideoDecoderCore::ReceiveFrames(const Sink& sink) {
    for (;;) {
        const int r = avcodec_receive_frame(ctx_.get(), frame_.get());
        if (r < 0) return S_OK;  // EAGAIN, EOF or a decoding error: nothing more now
        const AVFrame& f = *frame_;
        // After Open or Reset, output is held back until an intra picture, because pictures
        // predicted from references the decoder lacks would show damage.
        const bool key = f.key_frame || f.pict_type == AV_PICTURE_TYPE_I;
        if (waitKeyFrame_ && !key) {
            av_frame_unref(frame_.get());
            continue;
        }
        waitKeyFrame_ = false;

        REFERENCE_TIME period = frameDuration_;
        // Without a configured duration, the stream's rate is used: 30000/1001 gives
        // 10,000,000*1001/30000, rounded to 333,667.
        if (period <= 0 && ctx_->framerate.num > 0 && ctx_->framerate.den > 0)
            period = av_rescale(UNITS, ctx_->framerate.den, ctx_->framerate.num);
        // repeat_pict counts extra half-frame periods. Example: a period of 400,000 (25 fps) with
        // repeat_pict 1 gives 600,000.
        const REFERENCE_TIME duration = period * (2 + f.repeat_pict) / 2;
        REFERENCE_TIME start = FromAvTime(f.best_effort_timestamp);
        // An unstamped picture follows the previous one, or starts at 0 if none has been timed
        // since Open or Reset.
        if (start == kNoTime) start = nextTime_ != kNoTime ? nextTime_ : 0;
        // The stop always comes after the start, even when no duration is known (period 0).
        const REFERENCE_TIME stop = start + std::max<REFERENCE_TIME>(duration, 1);
        nextTime_ = stop;
        HRESULT hr = sink(f, start, stop);
        av_frame_unref(frame_.get());
        if (FAILED(hr)) return hr;
    }
}

HRESULT VideoDecoderCore::Drain(const Sink& sink) {
    if (!ctx_ || !parser_) return E_UNEXPECTED;
    uint8_t* out = nullptr;
    int outSize = 0;
    // A parse call with no data flushes the parser's last, unterminated picture.
    av_parser_parse2(parser_.get(), ctx_.get(), &out, &outSize, nullptr, 0, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    HRESULT hr = S_OK;
    if (outSize > 0) hr = SendPacket(out, outSize, parser_->pts, parser_->dts, sink);
    if (SUCCEEDED(hr)) {
        // A null packet puts the decoder into draining, so ReceiveFrames collects every held
        // picture until EOF.
        avcodec_send_packet(ctx_.get(), nullptr);
        hr = ReceiveFrames(sink);
    }
    // Reset runs even after a sink failure, since a drained decoder accepts no further packets
    // until it is flushed.
    Reset();
    return hr;
}

void VideoDecoderCore::Reset() {
    if (!ctx_) return;
    avcodec_flush_buffers(ctx_.get());
    // A fresh parser: a flush must not join the old stream's tail to the new one.
    const AVCodecID id = config_.mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
    parser_.reset(av_parser_init(id));
    nextTime_ = kNoTime;
    waitKeyFrame_ = true;
}

}  // namespace codecs
