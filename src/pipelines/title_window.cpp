/*
 * Reads a stretch of a title's bytes from a DVD handle into memory and decodes the video of that
 * in-memory program stream. OpenTitleArea selects the area and measures it; ReadTitleBytes then
 * seeks inside it and reads. WindowDecoder hands the vector to libavformat through a read callback
 * over memory_, so the vector must live as long as the decoder, and Open must succeed before Run
 * yields pictures. Next alternates between reading packets and receiving the pictures each packet
 * gives, until the bytes run out.
 */
#include "pipelines/title_window.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

bool OpenTitleArea(DvdHandle handle, int title, int chapter, LONGLONG& total) {
    total = 0;
    // A negative chapter is clamped to 0. The position returned by the seek with origin 2 is taken
    // as the area's length, so an empty or unseekable area gives false.
    if (!handle || MyDVDSetArea(handle, title, std::max(chapter, 0)) != 0) return false;
    total = MyDVDSeek(handle, 0, 2);
    return total > 0;
}

bool ReadTitleBytes(DvdHandle handle, LONGLONG start, LONGLONG length, std::vector<BYTE>& bytes) {
    bytes.clear();
    // The seek's result replaces start; a negative one means the seek failed, and bytes is then
    // left empty.
    start = MyDVDSeek(handle, start, 0);
    if (start < 0 || length <= 0) return false;
    bytes.resize(std::size_t(length));
    std::size_t got = 0;
    while (got < bytes.size()) {
        // Reads in pieces of at most 1 MiB. A read of zero or less ends the loop, and the vector
        // is cut to what arrived, so a request reaching past the area's end still returns true
        // with fewer bytes.
        const int n = MyDVDRead(handle, bytes.data() + got, int(std::min<std::size_t>(bytes.size() - got, 1 << 20)));
        if (n <= 0) break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return got > 0;
}

WindowDecoder::WindowDecoder(const std::vector<BYTE>& bytes) : memory_{&bytes} {}

WindowDecoder::~WindowDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&dec_);
    avformat_close_input(&fmt_);
    // Closing the input does not free a custom I/O context, so it is freed here. Its buffer is
    // taken from io_->buffer because avio may have replaced the one allocated in Open.
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
}

int WindowDecoder::ReadMemory(void* opaque, std::uint8_t* buf, int size) {
    auto* m = static_cast<Memory*>(opaque);
    // at never passes the vector's size, so left cannot wrap; once every byte has been handed out
    // the callback reports end of file.
    const std::size_t left = m->bytes->size() - m->at;
    if (left == 0) return AVERROR_EOF;
    const std::size_t n = std::min(left, std::size_t(size));
    std::memcpy(buf, m->bytes->data() + m->at, n);
    m->at += n;
    return int(n);
}

bool WindowDecoder::Open() {
    constexpr int kIoBuffer = 65536;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    // The context is read-only and has no seek callback, so the stream is read forward once. Its
    // opaque pointer is memory_, which is why the bytes must outlive the decoder.
    io_ = ioBuffer ? avio_alloc_context(ioBuffer, kIoBuffer, 0, &memory_, ReadMemory, nullptr, nullptr) : nullptr;
    if (!io_) {
        // When avio_alloc_context fails, the buffer has no owner yet and is freed here.
        av_free(ioBuffer);
        return false;
    }
    fmt_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    // Whatever was allocated before a failure is released by the destructor.
    if (!fmt_ || !packet_ || !frame_) return false;
    fmt_->pb = io_;
    // Finding the streams needs only the first packs, not seconds of
    // decoded pictures (the decoder learns the rest from the stream).
    fmt_->probesize = 1 << 19;
    fmt_->max_analyze_duration = AV_TIME_BASE / 2;
    // The MPEG program stream demuxer is named outright, so the format is not guessed; the URL is
    // null because pb already supplies the bytes.
    if (avformat_open_input(&fmt_, nullptr, av_find_input_format("mpeg"), nullptr) < 0) {
        fmt_ = nullptr;  // freed by the failed open
        return false;
    }
    if (avformat_find_stream_info(fmt_, nullptr) < 0) return false;
    // Audio and other streams stay in the file, but Next drops their packets.
    video_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video_ < 0) return false;
    const AVCodecParameters* par = fmt_->streams[video_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    dec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    return dec_ && avcodec_parameters_to_context(dec_, par) >= 0 && avcodec_open2(dec_, codec, nullptr) >= 0;
}

bool WindowDecoder::Next() {
    if (!dec_) return false;
    av_frame_unref(frame_);
    while (!ended_) {
        if (draining_) {
            if (avcodec_receive_frame(dec_, frame_) >= 0) {
                // pts takes the decoder's best-effort timestamp, so a picture still carries a time
                // when its packet had none.
                frame_->pts = frame_->best_effort_timestamp;
                return true;
            }
            draining_ = false;
        }
        if (av_read_frame(fmt_, packet_) < 0) {
            ended_ = true;
            break;
        }
        // Packets of other streams, and packets the decoder refuses, are dropped without setting
        // draining_.
        if (packet_->stream_index == video_ && avcodec_send_packet(dec_, packet_) >= 0) draining_ = true;
        av_packet_unref(packet_);
    }
    return false;
}

WindowDecoder::Ratio WindowDecoder::Rate() const {
    if (!fmt_ || video_ < 0) return {};
    AVRational rate = fmt_->streams[video_]->avg_frame_rate;
    // Falls back to the rate the decoder took from the stream when the container reports none;
    // when both are empty the result is not a positive ratio.
    if ((rate.num <= 0 || rate.den <= 0) && dec_) rate = dec_->framerate;
    return {rate.num, rate.den};
}

WindowDecoder::Ratio WindowDecoder::TimeBase() const {
    if (!fmt_ || video_ < 0) return {};
    return {fmt_->streams[video_]->time_base.num, fmt_->streams[video_]->time_base.den};
}
