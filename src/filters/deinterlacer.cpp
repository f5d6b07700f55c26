/*
 * Builds libavfilter graphs between a buffer source and a yuv420p buffersink, and drives them with
 * Deinterlacer. Pictures either run through the main graph (Push, Flush, Pull), or, for Auto on
 * whole pictures, a short run each second goes to a separate idet graph in Watch. When most judged
 * pictures of a run are combed, Watch drops that graph and opens the video chain, and switched_
 * keeps this across Reset. Send and Pull copy between packed YV12 and yuv420p frames, swapping the
 * chroma plane order.
 */
#include "filters/deinterlacer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

namespace {

// The REFERENCE_TIME unit as a time base, so start times enter the main graph as pts without
// rescaling.
constexpr AVRational kRefTime{1, int(UNITS)};

std::size_t Yv12Bytes(int w, int h) {
    // Chroma planes are halved with rounding up: 720x480 gives 345600 + 2*360*240 = 518400 bytes,
    // and 5x3 gives 15 + 2*3*2 = 27.
    return std::size_t(w) * h + 2 * std::size_t((w + 1) / 2) * ((h + 1) / 2);
}

// Copies rows between a packed plane and a strided one.
void CopyPlane(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width,
               int rows) {
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + std::ptrdiff_t(r) * dstStride, src + std::ptrdiff_t(r) * srcStride,
                    std::size_t(width));
}

}  // namespace

AVFilterGraph* OpenFilterChain(const std::string& chain, int width, int height, int timeBaseNum,
                               int timeBaseDen, int rateNum, int rateDen, AVFilterContext** source,
                               AVFilterContext** sink) {
    // The libraries' log level is the front end's to choose (the CLI keeps
    // idet's closing report and the like off its standard error unless
    // DISCREEL_DEBUG asks for them): a chain never changes it.
    AVFilterGraph* graph = avfilter_graph_alloc();
    if (!graph) return nullptr;
    // The chain runs on its caller's thread; threads of its own would only
    // compete with the encoder's.
    graph->nb_threads = 1;
    char args[256];
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1:frame_rate=%d/%d",
                  width, height, int(AV_PIX_FMT_YUV420P), timeBaseNum, timeBaseDen, rateNum,
                  rateDen);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // Short-circuits, so a failed allocation or filter skips the rest and leaves ok false for the
    // cleanup below.
    bool ok = outputs && inputs &&
              avfilter_graph_create_filter(source, avfilter_get_by_name("buffer"), "in", args,
                                           nullptr, graph) >= 0 &&
              avfilter_graph_create_filter(sink, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph) >= 0;
    if (ok) {
        const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
        ok = av_opt_set_int_list(*sink, "pix_fmts", formats, AV_PIX_FMT_NONE,
                                 AV_OPT_SEARCH_CHILDREN) >= 0;
    }
    if (ok) {
        // These lists tie the chain text's open input to the source and its open output to the
        // sink; the names are av_strdup'd because avfilter_inout_free releases them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = *source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = *sink;
        ok = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
             avfilter_graph_config(graph, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // Both ends are nulled with the graph, so a caller never holds contexts of a freed graph.
    if (!ok) {
        avfilter_graph_free(&graph);
        *source = *sink = nullptr;
    }
    return graph;
}

int CombVerdict(const AVFrame* frame) {
    const AVDictionaryEntry* e =
        av_dict_get(frame->metadata, "lavfi.idet.single.current_frame", nullptr, 0);
    if (!e) return -1;
    // Either field order counts as combed; any other value, or no entry, is undecided.
    if (std::strcmp(e->value, "tff") == 0 || std::strcmp(e->value, "bff") == 0) return 1;
    return std::strcmp(e->value, "progressive") == 0 ? 0 : -1;
}

DeinterlaceMode DeinterlaceModeOf(std::int32_t stored) {
    switch (stored) {
        case std::int32_t(DeinterlaceMode::Off):
            return DeinterlaceMode::Off;
        case std::int32_t(DeinterlaceMode::Always):
            return DeinterlaceMode::Always;
        default:
            return DeinterlaceMode::Auto;  // includes values no version wrote
    }
}

Deinterlacer::~Deinterlacer() {
    Close();
}

std::string Deinterlacer::Chain(DeinterlaceMode mode, PictureKind kind) {
    switch (mode) {
        case DeinterlaceMode::Off:
            return {};
        case DeinterlaceMode::Always:
            return "idet,bwdif=mode=send_frame:parity=auto:deint=all";
        case DeinterlaceMode::Auto:
            break;
    }
    // fieldmatch marks what it could not match as interlaced, so bwdif treats
    // only those; decimate then drops the duplicate of each cycle of five.
    if (kind == PictureKind::Telecined)
        return "fieldmatch=order=auto:combmatch=full,bwdif=mode=send_frame:parity=auto:deint="
               "interlaced,decimate";
    // Whole pictures pass; the video chain is built once combing shows.
    if (kind == PictureKind::Progressive) return {};
    return VideoChain();
}

std::string Deinterlacer::VideoChain() {
    return "idet,bwdif=mode=send_frame:parity=auto:deint=interlaced";
}

void Deinterlacer::Close() {
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
    av_frame_free(&in_);
    av_frame_free(&out_);
    flushed_ = false;
    nextStart_ = 0;
    CloseWatch();
}

void Deinterlacer::CloseWatch() {
    avfilter_graph_free(&watch_);
    watchSource_ = watchSink_ = nullptr;
    watchCount_ = 0;
    runCombed_ = runJudged_ = 0;
    judgeFrom_ = 0;
    judgeTo_ = -1;
}

bool Deinterlacer::Open(DeinterlaceMode mode, PictureKind kind, int width, int height, int rateNum,
                        int rateDen) {
    Close();
    mode_ = mode;
    kind_ = kind;
    width_ = width;
    height_ = height;
    // Missing rates fall back to 30000/1001; rateDen_ keeps the caller's value only when both
    // parts are positive.
    rateNum_ = rateNum > 0 ? rateNum : 30000;
    rateDen_ = rateNum > 0 && rateDen > 0 ? rateDen : 1001;
    outNum_ = rateNum_;
    outDen_ = rateDen_;
    watchedRuns_ = 0;
    switched_ = false;
    // Only this case watches, and it builds no main graph, so Active stays false until Watch
    // switches.
    if (mode == DeinterlaceMode::Auto && kind == PictureKind::Progressive) {
        if (width <= 0 || height <= 0) return false;
        // Frame numbers for times: the detector only needs their order.
        watch_ = OpenFilterChain("idet", width, height, rateDen_, rateNum_, rateNum_, rateDen_,
                                 &watchSource_, &watchSink_);
        if (!watch_) return false;
        in_ = av_frame_alloc();
        out_ = av_frame_alloc();
        if (!in_ || !out_) {
            Close();
            return false;
        }
        return true;
    }
    return OpenChain(Chain(mode, kind));
}

bool Deinterlacer::OpenChain(const std::string& chain) {
    // Off, or Auto on whole pictures, builds nothing and succeeds with Active false.
    if (chain.empty()) return true;
    if (width_ <= 0 || height_ <= 0) return false;
    if (!in_) in_ = av_frame_alloc();
    if (!out_) out_ = av_frame_alloc();
    graph_ = OpenFilterChain(chain, width_, height_, kRefTime.num, kRefTime.den, rateNum_, rateDen_,
                             &source_, &sink_);
    if (!graph_ || !in_ || !out_) {
        Close();
        return false;
    }
    // Read after configuration, so a chain ending in decimate reports its reduced rate; an unknown
    // rate keeps the input's.
    const AVRational rate = av_buffersink_get_frame_rate(sink_);
    if (rate.num > 0 && rate.den > 0) {
        outNum_ = rate.num;
        outDen_ = rate.den;
    }
    return true;
}

bool Deinterlacer::Reset() {
    if (!Active() && !Watching()) return true;
    // Combing found once stays found: the rest of the title is treated as video.
    if (switched_) {
        Close();
        return OpenChain(VideoChain());
    }
    // Rebuilding from the stored settings drops held pictures and restarts watching from run zero.
    return Open(mode_, kind_, width_, height_, rateNum_, rateDen_);
}

bool Deinterlacer::Send(AVFilterContext* source, const std::uint8_t* yv12, std::int64_t pts) {
    av_frame_unref(in_);
    in_->format = AV_PIX_FMT_YUV420P;
    in_->width = width_;
    in_->height = height_;
    // Fresh buffers each call: the source still references the previous ones, and av_frame_unref
    // only dropped ours.
    if (av_frame_get_buffer(in_, 0) < 0) return false;
    const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    const std::uint8_t* y = yv12;
    // Packed YV12 holds V before U, while yuv420p's data[1] is U and data[2] is V.
    const std::uint8_t* v = y + std::size_t(width_) * height_;
    const std::uint8_t* u = v + std::size_t(cw) * ch;
    CopyPlane(y, width_, in_->data[0], in_->linesize[0], width_, height_);
    CopyPlane(u, cw, in_->data[1], in_->linesize[1], cw, ch);
    CopyPlane(v, cw, in_->data[2], in_->linesize[2], cw, ch);
    in_->pts = pts;
    // DVD video is top field first; idet and fieldmatch correct it where the
    // pictures say otherwise.
    in_->top_field_first = 1;
    // In Auto, idet's detection rather than this flag decides which pictures bwdif's
    // deint=interlaced treats.
    in_->interlaced_frame = mode_ == DeinterlaceMode::Always ? 1 : 0;
    // KEEP_REF gives the source its own reference, so in_ stays ours to reuse.
    return av_buffersrc_add_frame_flags(source, in_, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

bool Deinterlacer::Watch(const std::uint8_t* yv12, std::size_t length, REFERENCE_TIME start) {
    if (!Watching() || !yv12 || length < Yv12Bytes(width_, height_)) return false;
    if (start < 0) start = nextStart_;
    // The time of the next picture without one, e.g. 10000000 * 1001 / 30000, rounded to 333667.
    nextStart_ = start + av_rescale(UNITS, rateDen_, rateNum_);
    // One run of kRun pictures a second. idet judges a picture against the
    // ones before and after it, so only the middle of a run is judged: its
    // first picture follows the last run's end, its last one the next run.
    const int period = std::max(kRun, (rateNum_ + rateDen_ / 2) / rateDen_);
    const std::int64_t at = watchCount_++;
    const std::int64_t inRun = at % period;
    if (inRun >= kRun) return false;
    // For the run starting at picture 30 the judged window is pts 31 to 33.
    if (inRun == 0) {
        judgeFrom_ = at + 1;
        judgeTo_ = at + kRun - 2;
        runCombed_ = runJudged_ = 0;
    }
    // The watch count serves as pts, matching the watch graph's frame-number time base.
    if (!Send(watchSource_, yv12, at)) return false;
    while (av_buffersink_get_frame(watchSink_, out_) >= 0) {
        const int verdict = CombVerdict(out_);
        // Outputs lag inputs, so late pictures of the previous run fall outside the window and are
        // not counted.
        if (out_->pts >= judgeFrom_ && out_->pts <= judgeTo_ && verdict >= 0) {
            runCombed_ += verdict;
            ++runJudged_;
        }
        av_frame_unref(out_);
    }
    if (inRun != kRun - 1) return false;
    ++watchedRuns_;
    // Most of the run combed: one stray verdict does not switch.
    if (runJudged_ == 0 || 2 * runCombed_ <= runJudged_) return false;
    CloseWatch();
    switched_ = true;
    return OpenChain(VideoChain());
}

bool Deinterlacer::Push(const std::uint8_t* yv12, std::size_t length, REFERENCE_TIME start) {
    // Once flushed, the source has ended; pictures are refused until Reset or Open rebuilds the
    // graph.
    if (!Active() || flushed_) return false;
    if (!yv12 || length < Yv12Bytes(width_, height_)) return false;
    if (start < 0) start = nextStart_;
    nextStart_ = start + av_rescale(UNITS, rateDen_, rateNum_);
    return Send(source_, yv12, start);
}

bool Deinterlacer::Flush() {
    // A repeated Flush sends nothing and still reports true; with no chain it reports false.
    if (!Active() || flushed_) return Active();
    flushed_ = true;
    // A null frame ends the stream, so the filters release what they held back.
    return av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0;
}

bool Deinterlacer::Pull(std::vector<std::uint8_t>& yv12, REFERENCE_TIME& start,
                        REFERENCE_TIME& duration) {
    if (!Active()) return false;
    av_frame_unref(out_);
    if (av_buffersink_get_frame(sink_, out_) < 0) return false;
    const int w = out_->width, h = out_->height;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    yv12.resize(Yv12Bytes(w, h));
    std::uint8_t* y = yv12.data();
    std::uint8_t* v = y + std::size_t(w) * h;
    std::uint8_t* u = v + std::size_t(cw) * ch;
    CopyPlane(out_->data[0], out_->linesize[0], y, w, w, h);
    CopyPlane(out_->data[1], out_->linesize[1], u, cw, cw, ch);
    CopyPlane(out_->data[2], out_->linesize[2], v, cw, cw, ch);
    // Rescaled from the sink's time base to 100-ns units; a frame without pts takes nextStart_.
    start = out_->pts == AV_NOPTS_VALUE
                ? nextStart_
                : av_rescale_q(out_->pts, av_buffersink_get_time_base(sink_), kRefTime);
    // At 24000/1001 this is 10000000 * 1001 / 24000, rounded to 417083.
    duration = av_rescale(UNITS, outDen_, outNum_);
    return true;
}
