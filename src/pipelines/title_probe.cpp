#include "pipelines/title_probe.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
}

#include "pipelines/title_window.h"

namespace {

constexpr LONGLONG kWindowBytes = 4 << 20;  // 3.5 s at the highest DVD rate
constexpr int kMaxPictures = 90;            // 3 s, eighteen cycles of pulldown
constexpr double kCombedShare = 0.2;    // less than this is progressive
constexpr double kMatchedShare = 0.1;   // film leaves less than this after matching
constexpr int kFewestJudged = 10;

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
    LONGLONG total = 0;
    if (!OpenTitleArea(handle, title, chapter, total)) return false;
    // The opening seconds are often black or still; a third of the way in
    // shows what the title is made of.
    const LONGLONG start = total > 3 * kWindowBytes ? total / 3 : 0;
    const bool read = ReadTitleBytes(handle, start, std::min(kWindowBytes, total - start), bytes);
    MyDVDSeek(handle, 0, 0);
    return read;
}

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
                const WindowDecoder::Ratio stored = window.Rate();
                AVRational rate{stored.num, stored.den};
                if (rate.num <= 0 || rate.den <= 0)
                    rate = f->height == 576 ? AVRational{25, 1} : AVRational{30000, 1001};
                facts.rateNum = rate.num;
                facts.rateDen = rate.den;
                if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0)
                    av_reduce(&facts.aspectX, &facts.aspectY, std::int64_t(f->width) * f->sample_aspect_ratio.num,
                              std::int64_t(f->height) * f->sample_aspect_ratio.den, 1 << 16);
            }
            const WindowDecoder::Ratio tb = window.TimeBase();
            open = counter.Open(chain, f->width, f->height, AVRational{tb.num, tb.den},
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
