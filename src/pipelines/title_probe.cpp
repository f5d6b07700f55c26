#include "pipelines/title_probe.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

constexpr LONGLONG kWindowBytes = 6 << 20;  // ~6 s of DVD video
constexpr int kMaxPictures = 150;
constexpr double kCombedShare = 0.2;    // less than this is progressive
constexpr double kMatchedShare = 0.1;   // film leaves less than this after matching
constexpr int kFewestJudged = 10;

struct Memory {
    const std::vector<BYTE>* bytes;
    std::size_t at = 0;
};

int ReadMemory(void* opaque, std::uint8_t* buf, int size) {
    auto* m = static_cast<Memory*>(opaque);
    const std::size_t left = m->bytes->size() - m->at;
    if (left == 0) return AVERROR_EOF;
    const std::size_t n = std::min(left, std::size_t(size));
    std::memcpy(buf, m->bytes->data() + m->at, n);
    m->at += n;
    return int(n);
}

// One comb detector chain, counting what idet says of each picture.
class CombCounter {
  public:
    ~CombCounter() {
        avfilter_graph_free(&graph_);
        av_frame_free(&out_);
    }
    bool Open(const std::string& chain, int w, int h, AVRational tb, AVRational rate) {
        out_ = av_frame_alloc();
        graph_ = OpenFilterChain(chain, w, h, tb.num, tb.den, rate.num, rate.den, &source_, &sink_);
        return graph_ && out_;
    }
    void Push(AVFrame* frame) {
        if (av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0) Drain();
    }
    void Finish() {
        if (av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0) Drain();
    }
    int judged = 0, combed = 0;

  private:
    void Drain() {
        while (av_buffersink_get_frame(sink_, out_) >= 0) {
            const AVDictionaryEntry* e =
                av_dict_get(out_->metadata, "lavfi.idet.single.current_frame", nullptr, 0);
            if (e) {
                const std::string v = e->value;
                if (v == "tff" || v == "bff") ++combed, ++judged;
                if (v == "progressive") ++judged;
            }
            av_frame_unref(out_);
        }
    }
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* out_ = nullptr;
};

bool ReadWindow(DvdHandle handle, int title, int chapter, std::vector<BYTE>& bytes) {
    if (!handle || MyDVDSetArea(handle, title, std::max(chapter, 0)) != 0) return false;
    const LONGLONG total = MyDVDSeek(handle, 0, 2);
    if (total <= 0) return false;
    // The opening seconds are often black or still; a third of the way in
    // shows what the title is made of.
    LONGLONG start = total > 3 * kWindowBytes ? total / 3 : 0;
    start = MyDVDSeek(handle, start, 0);
    if (start < 0) return false;
    bytes.resize(std::size_t(std::min(kWindowBytes, total - start)));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const int n = MyDVDRead(handle, bytes.data() + got,
                                int(std::min<std::size_t>(bytes.size() - got, 1 << 20)));
        if (n <= 0) break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    MyDVDSeek(handle, 0, 0);
    return got > 0;
}

}  // namespace

TitleVideoFacts ProbeTitleVideo(DvdHandle handle, int title, int chapter) {
    TitleVideoFacts facts;
    std::vector<BYTE> bytes;
    if (!ReadWindow(handle, title, chapter, bytes)) return facts;

    Memory memory{&bytes};
    constexpr int kIoBuffer = 65536;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    AVIOContext* io = ioBuffer ? avio_alloc_context(ioBuffer, kIoBuffer, 0, &memory, ReadMemory,
                                                    nullptr, nullptr)
                               : nullptr;
    if (!io) {
        av_free(ioBuffer);
        return facts;
    }
    AVFormatContext* fmt = avformat_alloc_context();
    AVCodecContext* dec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    CombCounter plain, matched;
    int pictures = 0, videoIndex = -1;
    bool countersOpen = false;
    if (fmt && packet && frame) {
        fmt->pb = io;
        if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpeg"), nullptr) < 0)
            fmt = nullptr;  // freed by the failed open
    }
    if (fmt && avformat_find_stream_info(fmt, nullptr) >= 0)
        videoIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex >= 0) {
        const AVCodecParameters* par = fmt->streams[videoIndex]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec && (avcodec_parameters_to_context(dec, par) < 0 || avcodec_open2(dec, codec, nullptr) < 0))
            avcodec_free_context(&dec);
    }
    auto take = [&](AVFrame* f) {
        if (!countersOpen) {
            facts.width = f->width;
            facts.height = f->height;
            AVRational rate = fmt->streams[videoIndex]->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0) rate = dec->framerate;
            if (rate.num <= 0 || rate.den <= 0) rate = f->height == 576 ? AVRational{25, 1} : AVRational{30000, 1001};
            facts.rateNum = rate.num;
            facts.rateDen = rate.den;
            if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0)
                av_reduce(&facts.aspectX, &facts.aspectY, std::int64_t(f->width) * f->sample_aspect_ratio.num,
                          std::int64_t(f->height) * f->sample_aspect_ratio.den, 1 << 16);
            const AVRational tb = fmt->streams[videoIndex]->time_base;
            countersOpen = plain.Open("idet", f->width, f->height, tb, rate) &&
                           matched.Open("fieldmatch=order=auto:combmatch=full,idet", f->width, f->height, tb, rate);
            if (!countersOpen) return false;
        }
        if (f->width != facts.width || f->height != facts.height || f->format != AV_PIX_FMT_YUV420P) return false;
        f->pts = f->best_effort_timestamp;
        f->interlaced_frame = 0;
        plain.Push(f);
        matched.Push(f);
        return ++pictures < kMaxPictures;
    };
    bool more = dec != nullptr;
    while (more && av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == videoIndex && avcodec_send_packet(dec, packet) >= 0)
            while (more && avcodec_receive_frame(dec, frame) >= 0) {
                more = take(frame);
                av_frame_unref(frame);
            }
        av_packet_unref(packet);
    }
    if (countersOpen) {
        plain.Finish();
        matched.Finish();
        facts.judged = plain.judged;
        facts.combed = plain.judged ? double(plain.combed) / plain.judged : 0;
        facts.combedAfterMatching = matched.judged ? double(matched.combed) / matched.judged : 0;
        const bool ntsc = facts.rateNum * 1001LL == facts.rateDen * 30000LL;
        if (plain.judged < kFewestJudged || facts.combed < kCombedShare)
            facts.kind = PictureKind::Progressive;
        else if (ntsc && facts.combedAfterMatching < kMatchedShare)
            facts.kind = PictureKind::Telecined;
        else
            facts.kind = PictureKind::Interlaced;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return facts;
}
