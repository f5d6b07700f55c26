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
}

namespace {

constexpr LONGLONG kWindowBytes = 4 << 20;  // 3.5 s at the highest DVD rate
constexpr int kMaxPictures = 90;            // 3 s, eighteen cycles of pulldown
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
            const int verdict = CombVerdict(out_);
            if (verdict >= 0) {
                combed += verdict;
                ++judged;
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

// The title's window decoded from memory, picture by picture.
class WindowDecoder {
  public:
    explicit WindowDecoder(const std::vector<BYTE>& bytes) : memory_{&bytes} {}
    ~WindowDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&dec_);
        avformat_close_input(&fmt_);
        if (io_) av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    bool Open() {
        constexpr int kIoBuffer = 65536;
        auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
        io_ = ioBuffer ? avio_alloc_context(ioBuffer, kIoBuffer, 0, &memory_, ReadMemory, nullptr, nullptr)
                       : nullptr;
        if (!io_) {
            av_free(ioBuffer);
            return false;
        }
        fmt_ = avformat_alloc_context();
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!fmt_ || !packet_ || !frame_) return false;
        fmt_->pb = io_;
        // Finding the streams needs only the first packs, not seconds of
        // decoded pictures (the decoder learns the rest from the stream).
        fmt_->probesize = 1 << 19;
        fmt_->max_analyze_duration = AV_TIME_BASE / 2;
        if (avformat_open_input(&fmt_, nullptr, av_find_input_format("mpeg"), nullptr) < 0) {
            fmt_ = nullptr;  // freed by the failed open
            return false;
        }
        if (avformat_find_stream_info(fmt_, nullptr) < 0) return false;
        video_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video_ < 0) return false;
        const AVCodecParameters* par = fmt_->streams[video_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        dec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        return dec_ && avcodec_parameters_to_context(dec_, par) >= 0 && avcodec_open2(dec_, codec, nullptr) >= 0;
    }
    // Hands each decoded picture to `take` until it returns false or the window ends.
    template <typename Take>
    void Run(Take take) {
        bool more = true;
        while (more && av_read_frame(fmt_, packet_) >= 0) {
            if (packet_->stream_index == video_ && avcodec_send_packet(dec_, packet_) >= 0)
                while (more && avcodec_receive_frame(dec_, frame_) >= 0) {
                    frame_->pts = frame_->best_effort_timestamp;
                    more = take(frame_);
                    av_frame_unref(frame_);
                }
            av_packet_unref(packet_);
        }
    }
    AVRational Rate() const {
        AVRational rate = fmt_->streams[video_]->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = dec_->framerate;
        return rate;
    }
    AVRational TimeBase() const { return fmt_->streams[video_]->time_base; }

  private:
    Memory memory_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int video_ = -1;
};

// Runs the window's first pictures through a comb detector chain. False when
// the window cannot be decoded.
bool CountCombs(const std::vector<BYTE>& bytes, const std::string& chain, TitleVideoFacts& facts,
                CombCounter& counter) {
    WindowDecoder window(bytes);
    if (!window.Open()) return false;
    bool open = false;
    int pictures = 0;
    window.Run([&](AVFrame* f) {
        if (!open) {
            if (facts.width == 0) {
                facts.width = f->width;
                facts.height = f->height;
                AVRational rate = window.Rate();
                if (rate.num <= 0 || rate.den <= 0)
                    rate = f->height == 576 ? AVRational{25, 1} : AVRational{30000, 1001};
                facts.rateNum = rate.num;
                facts.rateDen = rate.den;
                if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0)
                    av_reduce(&facts.aspectX, &facts.aspectY, std::int64_t(f->width) * f->sample_aspect_ratio.num,
                              std::int64_t(f->height) * f->sample_aspect_ratio.den, 1 << 16);
            }
            open = counter.Open(chain, f->width, f->height, window.TimeBase(),
                                AVRational{facts.rateNum, facts.rateDen});
            if (!open) return false;
        }
        if (f->width != facts.width || f->height != facts.height || f->format != AV_PIX_FMT_YUV420P) return false;
        f->interlaced_frame = 0;
        counter.Push(f);
        return ++pictures < kMaxPictures;
    });
    if (!open) return false;
    counter.Finish();
    return true;
}

}  // namespace

TitleVideoFacts ProbeTitleVideo(DvdHandle handle, int title, int chapter) {
    TitleVideoFacts facts;
    std::vector<BYTE> bytes;
    if (!ReadWindow(handle, title, chapter, bytes)) return facts;
    // Whole pictures are told by the comb detector alone; field matching,
    // which tells film from video, runs only over pictures found combed.
    CombCounter plain;
    if (!CountCombs(bytes, "idet", facts, plain)) return facts;
    facts.judged = plain.judged;
    facts.combed = plain.judged ? double(plain.combed) / plain.judged : 0;
    if (plain.judged < kFewestJudged || facts.combed < kCombedShare) {
        facts.kind = PictureKind::Progressive;
        return facts;
    }
    CombCounter matched;
    const bool ntsc = facts.rateNum * 1001LL == facts.rateDen * 30000LL;
    if (ntsc && CountCombs(bytes, "fieldmatch=order=auto:combmatch=full,idet", facts, matched))
        facts.combedAfterMatching = matched.judged ? double(matched.combed) / matched.judged : 1;
    else
        facts.combedAfterMatching = facts.combed;
    facts.kind = ntsc && facts.combedAfterMatching < kMatchedShare ? PictureKind::Telecined
                                                                    : PictureKind::Interlaced;
    return facts;
}
