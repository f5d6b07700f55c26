#pragma once
// The deinterlacing stage of the video converter, built on libavfilter: a chain
// of its filters chosen from the clip's deinterlace choice and what the title
// is (video shot as fields, or film put through 3:2 pulldown).
//
//   Auto, video     idet, bwdif (only pictures idet finds combed)
//   Auto, film      fieldmatch, bwdif (only pictures still combed), decimate:
//                   29.97 back to the film's 23.976
//   Auto, whole     pictures pass untouched while a few in every second go
//     pictures      to idet; once it finds combing, the video chain above
//                   takes over for the rest of the stream
//   Always          idet (for the field order), bwdif on every picture
//   Off             nothing: pictures pass as they come
//
// Pictures go in and come out as packed YV12 (Y, V, U) with 100-ns times. The
// chain holds pictures back (bwdif looks one ahead, decimate a cycle of five),
// so outputs lag inputs; Flush at the end of the stream gives the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/types.h"

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

// Builds a libavfilter graph running `chain` over yuv420p pictures of this size
// with timestamps in `timeBase` at `rateNum/rateDen` pictures per second;
// gives the graph (nullptr on failure) and its two ends.
AVFilterGraph* OpenFilterChain(const std::string& chain, int width, int height, int timeBaseNum,
                               int timeBaseDen, int rateNum, int rateDen, AVFilterContext** source,
                               AVFilterContext** sink);

// What idet said of a picture that passed it: 1 combed, 0 whole, -1 undecided.
int CombVerdict(const AVFrame* frame);

// The clip setting, stored as this number (0, the old reserved value, is Auto).
enum class DeinterlaceMode : std::int32_t { Auto = 0, Off = 1, Always = 2 };
DeinterlaceMode DeinterlaceModeOf(std::int32_t stored);

// What a title's pictures were found to be before converting it: whole
// pictures, video shot as fields, or film put through 3:2 pulldown.
enum class PictureKind { Unknown, Progressive, Interlaced, Telecined };

class Deinterlacer {
  public:
    Deinterlacer() = default;
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    // The libavfilter chain that pictures go through for a choice; empty when
    // they pass untouched (Off, and Auto on whole pictures until combing shows).
    static std::string Chain(DeinterlaceMode mode, PictureKind kind);

    // Builds the chain for pictures of this size arriving at rateNum/rateDen
    // per second. Off builds nothing and is not an error. False when the chain
    // cannot be built.
    bool Open(DeinterlaceMode mode, PictureKind kind, int width, int height, int rateNum,
              int rateDen);
    void Close();
    // Pictures go through the chain (Push, Pull): Always, Auto on video or
    // film, and Auto on whole pictures once combing was found in them.
    bool Active() const { return graph_ != nullptr; }
    // Pictures pass untouched, but each is shown to Watch first.
    bool Watching() const { return watch_ != nullptr; }

    // While watching: looks at one picture as it passes (one short run of
    // pictures in every second goes to the comb detector). True when the
    // detector found combing: the chain is built and the pictures after this
    // one go through it (Active). A start below 0 means "no time".
    bool Watch(const std::uint8_t* yv12, std::size_t length, REFERENCE_TIME start);
    // Output pictures per second (the input's, or 4/5 of it after decimation).
    int OutRateNum() const { return outNum_; }
    int OutRateDen() const { return outDen_; }

    // Hands in one picture. A start below 0 means "no time": it follows the
    // previous one. False when the picture is short or the chain fails.
    bool Push(const std::uint8_t* yv12, std::size_t length, REFERENCE_TIME start);
    // The end of the stream: what the chain held back becomes available.
    bool Flush();
    // Takes the next finished picture (packed YV12) with its start and length.
    bool Pull(std::vector<std::uint8_t>& yv12, REFERENCE_TIME& start, REFERENCE_TIME& duration);
    // After a seek or a restart: forgets the pictures in the chain.
    bool Reset();

    // Runs of pictures the comb detector has judged while watching.
    int WatchedRuns() const { return watchedRuns_; }

    // Pictures in each run the detector sees while watching.
    static constexpr int kRun = 5;

  private:
    // The chain for video shot as fields.
    static std::string VideoChain();
    bool OpenChain(const std::string& chain);
    // Hands a picture to `source` as a new frame (copied into it).
    bool Send(AVFilterContext* source, const std::uint8_t* yv12, std::int64_t pts);
    void CloseWatch();

    DeinterlaceMode mode_ = DeinterlaceMode::Off;
    PictureKind kind_ = PictureKind::Unknown;
    int width_ = 0, height_ = 0, rateNum_ = 0, rateDen_ = 1;
    int outNum_ = 0, outDen_ = 1;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* in_ = nullptr;
    AVFrame* out_ = nullptr;
    REFERENCE_TIME nextStart_ = 0;
    bool flushed_ = false;

    // The comb detector of the watching state and where its runs stand.
    AVFilterGraph* watch_ = nullptr;
    AVFilterContext* watchSource_ = nullptr;
    AVFilterContext* watchSink_ = nullptr;
    std::int64_t watchCount_ = 0;  // pictures seen while watching
    int runCombed_ = 0, runJudged_ = 0;
    int watchedRuns_ = 0;
    bool switched_ = false;                      // combing was found while watching
    std::int64_t judgeFrom_ = 0, judgeTo_ = -1;  // times (pts) of the run's judged pictures
};
