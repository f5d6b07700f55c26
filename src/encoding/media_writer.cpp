#include "encoding/media_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "profiles/frame_rate.h"
#include "profiles/profile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Codec names live in fixed-size text fields; a full field has no terminator.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
[[maybe_unused]] std::string Text(const std::string& s) {
    return s;
}

std::string AvError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// One tick per picture at the exact rate (12.5 fps ticks at 2/25 s, 29.97 at
// 1001/30000 s): a rounded clock would drift from the sound by the rounding
// times the picture count.
AVRational VideoTimeBase(int frameRate) {
    const profiles::FrameRateFraction r = profiles::ExactFrameRate(frameRate);
    AVRational tb{};
    av_reduce(&tb.num, &tb.den, r.den, r.num, INT_MAX);
    return tb;
}

int EncoderThreads(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO:
        case AV_CODEC_ID_MPEG4:
            return 2;
        default:
            // H.263+ would take two with structured slices, which it never has here.
            return 1;
    }
}

// Encoders of this decade: they get frame threads from the budget and keep
// their own group-of-pictures and B-frame choices. The Flash container keeps
// the classic settings whatever it carries.
bool IsModernEncoder(AVCodecID id, const AVOutputFormat* fmt) {
    if (fmt && std::strcmp(fmt->name, "flv") == 0) return false;
    switch (id) {
        case AV_CODEC_ID_H264:
        case AV_CODEC_ID_HEVC:
        case AV_CODEC_ID_VP8:
        case AV_CODEC_ID_VP9:
        case AV_CODEC_ID_AV1:
            return true;
        default:
            return false;
    }
}

// MP4 and QuickTime files carry their index (moov) first, so that a player
// on the web starts before the whole file has arrived.
bool WantsIndexFirst(const AVOutputFormat* fmt) {
    for (const char* name : {"mp4", "mov", "ipod"})
        if (std::strcmp(fmt->name, name) == 0) return true;
    return false;
}

bool IsMatroska(const AVOutputFormat* fmt) {
    return std::strcmp(fmt->name, "matroska") == 0 || std::strcmp(fmt->name, "webm") == 0;
}

AVSampleFormat PickSampleFormat(const AVCodec* codec) {
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) return *f;
    return codec->sample_fmts[0];
}

}  // namespace

CMediaWriter::CMediaWriter() : staging_(kStagingBytes) {}

CMediaWriter::~CMediaWriter() {
    Close();
}

bool CMediaWriter::Fail(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        lastError_ = why;
    }
    Cleanup();
    return false;
}

std::string CMediaWriter::LastError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return lastError_;
}

void CMediaWriter::NoteFailure(const std::string& why) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    if (failed_) return;
    lastError_ = why;
    failed_ = true;
}

void CMediaWriter::NoteWriteError(int code) {
    fileLost_ = true;
    NoteFailure(AvError(code));
}

void CMediaWriter::NoteEncoderError(AVCodecContext* ctx, int code) {
    const char* kind = ctx == videoCtx_ ? "video" : "audio";
    const std::string name = ctx && ctx->codec ? ctx->codec->name : "";
    NoteFailure(std::string("the ") + kind + " encoder " + name + " failed" +
                (code < 0 ? ": " + AvError(code) : std::string()));
}

int CMediaWriter::WriteToFile(AVPacket* packet) {
    if (fileLost_) {
        // The file is lost already; what comes after it only would be wasted.
        av_packet_unref(packet);
        return -1;
    }
    int r = av_interleaved_write_frame(oc_, packet);
    // The I/O layer buffers: a refused write shows up on a later packet, in
    // the context's error, not always in the result.
    if (r >= 0 && ownsFile_ && oc_->pb && oc_->pb->error < 0) r = oc_->pb->error;
    if (r < 0) NoteWriteError(r);
    return r;
}

void CMediaWriter::Cleanup() {
    StopLanes();
    av_buffer_pool_uninit(&picturePool_);
    for (HeldSound& h : heldSound_) av_packet_free(&h.packet);
    heldSound_.clear();
    sws_freeContext(sws_);
    sws_ = nullptr;
    av_frame_free(&converted_);
    av_frame_free(&picture_);
    swr_free(&swr_);
    av_frame_free(&audioFrame_);
    audioFrameCapacity_ = 0;
    av_packet_free(&videoPacket_);
    av_packet_free(&audioPacket_);
    avcodec_free_context(&videoCtx_);
    avcodec_free_context(&audioCtx_);
    videoStream_ = nullptr;
    audioStream_ = nullptr;
    if (oc_) {
        if (ownsFile_) avio_closep(&oc_->pb);
        avformat_free_context(oc_);
        oc_ = nullptr;
    }
    ownsFile_ = false;
    settings_ = nullptr;
    audioFrameBytes_ = 0;
    pcmPassThrough_ = false;
}

bool CMediaWriter::CanWrite(const std::string& fileName, const EncoderSettings& s, std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    const std::string vname = Text(s.VideoCodecName), aname = Text(s.AudioCodecName);
    const AVCodec* v = s.HasVideo && !vname.empty() ? avcodec_find_encoder_by_name(vname.c_str()) : nullptr;
    const AVCodec* a = s.HasAudio && !aname.empty() ? avcodec_find_encoder_by_name(aname.c_str()) : nullptr;
    if (s.HasVideo && !vname.empty() && (!v || v->type != AVMEDIA_TYPE_VIDEO))
        return fail("unknown video encoder \"" + vname + "\"");
    if (s.HasAudio && !aname.empty() && (!a || a->type != AVMEDIA_TYPE_AUDIO))
        return fail("unknown audio encoder \"" + aname + "\"");
    if (!v && !a) return fail("the profile names no encoder");
    const AVOutputFormat* fmt = av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!fmt) return fail("no container for \"" + fileName + "\"");
    if (fmt->flags & AVFMT_NOFILE) return true;
    std::FILE* probe = std::fopen(fileName.c_str(), "r");
    const bool existed = probe != nullptr;
    if (probe) std::fclose(probe);
    probe = std::fopen(fileName.c_str(), "ab");
    if (!probe) return fail("cannot create \"" + fileName + "\": " + std::strerror(errno));
    std::fclose(probe);
    if (!existed) std::remove(fileName.c_str());
    return true;
}

bool CMediaWriter::Open(const std::string& fileName, const EncoderSettings& s,
                        const WriterOptions& options) {
    Close();
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        lastError_.clear();
    }
    failed_ = false;
    fileLost_ = false;
    videoPts_ = audioPts_ = 0;
    picturesIn_ = samplesIn_ = 0;
    skipSamples_ = 0;
    ring_.Clear();
    chapters_ = options.chapters;
    for (ChapterMark& m : chapters_)
        if (m.group.empty()) m.group = options.chapterGroup;
    const int threads = std::max(1, options.threads);

    const AVCodec* vcodec = nullptr;
    const AVCodec* acodec = nullptr;
    const std::string vname = Text(s.VideoCodecName);
    const std::string aname = Text(s.AudioCodecName);
    if (s.HasVideo && !vname.empty()) {
        vcodec = avcodec_find_encoder_by_name(vname.c_str());
        if (!vcodec || vcodec->type != AVMEDIA_TYPE_VIDEO)
            return Fail("unknown video encoder \"" + vname + "\"");
    }
    if (s.HasAudio && !aname.empty()) {
        acodec = avcodec_find_encoder_by_name(aname.c_str());
        if (!acodec || acodec->type != AVMEDIA_TYPE_AUDIO)
            return Fail("unknown audio encoder \"" + aname + "\"");
    }
    if (!vcodec && !acodec) return Fail("the profile names no encoder");

    const AVOutputFormat* fmt = av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!fmt) return Fail("no container for \"" + fileName + "\"");
    if (avformat_alloc_output_context2(&oc_, fmt, nullptr, fileName.c_str()) < 0 || !oc_)
        return Fail("cannot allocate the container");
    fileName_ = fileName;

    width_ = s.Width;
    height_ = s.Height;
    channels_ = s.Channel;
    sampleRate_ = s.SampleRate;
    videoPacket_ = av_packet_alloc();
    audioPacket_ = av_packet_alloc();
    if (!videoPacket_ || !audioPacket_) return Fail("out of memory");

    if (vcodec) {
        if (width_ <= 0 || height_ <= 0) return Fail("bad picture size");
        if (s.FrameRate < 1000) return Fail("bad frame rate");
        const AVPixelFormat pixFmt = vcodec->pix_fmts ? vcodec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        if (pixFmt != AV_PIX_FMT_YUV420P) {
            sws_ = sws_getContext(width_, height_, AV_PIX_FMT_YUV420P, width_, height_, pixFmt,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
            converted_ = av_frame_alloc();
            if (!sws_ || !converted_) return Fail("cannot convert pictures for " + vname);
            converted_->format = pixFmt;
            converted_->width = width_;
            converted_->height = height_;
            if (av_frame_get_buffer(converted_, 0) < 0)
                return Fail("cannot convert pictures for " + vname);
        }
        picture_ = av_frame_alloc();
        if (!picture_) return Fail("out of memory");
        picture_->format = AV_PIX_FMT_YUV420P;
        picture_->width = width_;
        picture_->height = height_;
        videoStream_ = AddVideoStream(vcodec, pixFmt, s);
        if (!videoStream_) return Fail("cannot create the video stream");
        frameSeconds_ = av_q2d(videoCtx_->time_base);
    }
    if (acodec) {
        if (sampleRate_ <= 0 || channels_ <= 0 || channels_ > 8)
            return Fail("bad sample rate or channel count");
        audioStream_ = AddAudioStream(acodec, s);
        if (!audioStream_) return Fail("cannot create the audio stream");
        const std::string& language = IsMatroska(fmt) && !options.audioLanguageBibliographic.empty()
                                          ? options.audioLanguageBibliographic
                                          : options.audioLanguage;
        if (!language.empty()) av_dict_set(&audioStream_->metadata, "language", language.c_str(), 0);
    }

    if (videoStream_) {
        AVDictionary* opts = nullptr;
        ConfigureVideoEncoder(vcodec, s, threads, &opts);
        int r = avcodec_open2(videoCtx_, vcodec, &opts);
        av_dict_free(&opts);
        if (r < 0) return Fail("cannot open video encoder " + vname + ": " + AvError(r));
        r = avcodec_parameters_from_context(videoStream_->codecpar, videoCtx_);
        if (r < 0) return Fail("cannot set video stream parameters");
        // The muxer's default H.265 tag (hev1) lets parameter sets hide in the
        // stream; Apple's players refuse it and take only hvc1, which keeps them
        // in the header, where our encoder's global header puts them anyway.
        if (vcodec->id == AV_CODEC_ID_HEVC && WantsIndexFirst(fmt))
            videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    }
    if (audioStream_ && !OpenAudioEncoder(acodec)) return false;

    if (!(fmt->flags & AVFMT_NOFILE)) {
        int r = avio_open(&oc_->pb, fileName.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return Fail(AvError(r));  // the caller names the file
        ownsFile_ = true;
    }
    AVDictionary* muxOpts = nullptr;
    if (WantsIndexFirst(fmt)) {
        av_dict_set(&muxOpts, "movflags", "+faststart", 0);
        // Chapters known when the header is written become a chapter track
        // whose times are fixed there: a conversion cut short, or one whose
        // last chapter turns out a moment long, would keep them. Given at the
        // trailer instead, they go into the index (the Nero chapter list)
        // with the file's true length, as Matroska gets them.
    }
    // A container that cannot carry these codecs refuses its header; going on
    // would leave a file that no player reads, so that is a failed open.
    int r = avformat_write_header(oc_, &muxOpts);
    av_dict_free(&muxOpts);
    if (r < 0) {
        const bool created = ownsFile_;
        Fail("the container refuses these streams: " + AvError(r));
        if (created) std::remove(fileName.c_str());
        return false;
    }
    settings_ = &s;
    if (threads >= 2) {
        if (videoStream_) pictureLane_.Start();
        if (audioStream_) soundLane_.Start();
    }
    return true;
}

// Rate control and threads. The Flash profiles and the older encoders keep the
// classic settings made in AddVideoStream; modern ones take frame threads from
// the budget and may encode at a constant quality instead of a bit rate.
void CMediaWriter::ConfigureVideoEncoder(const AVCodec* codec, const EncoderSettings& s, int threads,
                                         AVDictionary** opts) {
    AVCodecContext* c = videoCtx_;
    if (modernVideo_) {
        c->thread_count = threads;
        if (codec->id == AV_CODEC_ID_HEVC) {
            // x265 keeps a thread pool of its own, sized to the machine unless told.
            const std::string params = "log-level=error:pools=" + std::to_string(threads) +
                                       ":frame-threads=" + std::to_string(std::min(threads, 4));
            av_dict_set(opts, "x265-params", params.c_str(), 0);
        }
        if (codec->id == AV_CODEC_ID_VP9 || codec->id == AV_CODEC_ID_VP8) {
            // libvpx's own default speed is meant for two-pass studio work.
            av_dict_set(opts, "deadline", "good", 0);
            av_dict_set(opts, "cpu-used", "4", 0);
            if (codec->id == AV_CODEC_ID_VP9) av_dict_set(opts, "row-mt", "1", 0);
        }
    }
    if (!UsesConstantQuality(s)) return;
    const std::string q = std::to_string(s.VideoQuality);
    c->bit_rate = 0;
    if (c->priv_data && av_opt_find(c->priv_data, "crf", nullptr, 0, 0)) {
        av_dict_set(opts, "crf", q.c_str(), 0);
    } else {
        // Encoders without a rate factor take a fixed quantiser instead, held
        // by its bounds as well.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * s.VideoQuality;
        c->qmin = c->qmax = s.VideoQuality;
    }
}

void CMediaWriter::InstallChapters(double fileSeconds) {
    // Chapters go only where they are read as such, and where the muxer takes
    // them at the header (MP4) or at the trailer (Matroska). ASF, for one,
    // writes its header again at the end and breaks when it has grown.
    if (!oc_ || !(WantsIndexFirst(oc_->oformat) || IsMatroska(oc_->oformat))) return;
    for (unsigned i = 0; i < oc_->nb_chapters; ++i) {
        av_dict_free(&oc_->chapters[i]->metadata);
        av_freep(&oc_->chapters[i]);
    }
    av_freep(&oc_->chapters);
    oc_->nb_chapters = 0;
    std::vector<ChapterMark> all = chapters_;
    std::stable_sort(all.begin(), all.end(),
                     [](const ChapterMark& a, const ChapterMark& b) { return a.start < b.start; });
    // Once the file's length is known (at its end), a mark at or past it, or
    // so close to it that its chapter would be a moment, is no chapter: a
    // conversion cut short or trimmed just past a chapter start ends inside
    // the chapter before.
    std::vector<ChapterMark> marks;
    for (const ChapterMark& m : all) {
        if (fileSeconds > 0 && !marks.empty() && m.start > fileSeconds - kShortestLastChapter) continue;
        if (fileSeconds > 0 && m.start >= fileSeconds) continue;
        marks.push_back(m);
    }
    if (marks.empty()) return;
    // A merged file holds chapters of several titles, each numbered from 01:
    // they are told apart by their title.
    bool groups = false;
    for (const ChapterMark& m : marks) groups = groups || m.group != marks.front().group;
    oc_->chapters = static_cast<AVChapter**>(av_calloc(marks.size(), sizeof(AVChapter*)));
    if (!oc_->chapters) return;
    const AVRational tb{1, 1000};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // Until the next mark; the last one to the end of the file. While the
        // file is written that is not known: to its own end, else an hour on,
        // both cut at the end.
        double end = i + 1 < marks.size() ? marks[i + 1].start : marks[i].end;
        if (i + 1 == marks.size())
            end = fileSeconds > 0 ? fileSeconds : end > marks[i].start ? end : marks[i].start + 3600.0;
        if (end <= marks[i].start) continue;
        auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!ch) break;
        ch->id = std::int64_t(oc_->nb_chapters) + 1;
        ch->time_base = tb;
        ch->start = std::llround(marks[i].start * 1000.0);
        ch->end = std::llround(end * 1000.0);
        std::string title = marks[i].title;
        if (groups && !marks[i].group.empty())
            title = title.empty() ? marks[i].group : marks[i].group + " \u2013 " + title;
        if (!title.empty()) av_dict_set(&ch->metadata, "title", title.c_str(), 0);
        oc_->chapters[oc_->nb_chapters++] = ch;
    }
}

void CMediaWriter::AddChapters(const std::vector<ChapterMark>& marks, const std::string& group) {
    if (!oc_) return;
    const double offset = WrittenSeconds();
    for (ChapterMark m : marks) {
        m.start += offset;
        if (m.end > 0) m.end += offset;
        if (m.group.empty()) m.group = group;
        chapters_.push_back(std::move(m));
    }
}

double CMediaWriter::WrittenSeconds() const {
    if (videoStream_) return double(picturesIn_.load()) * frameSeconds_;
    if (audioStream_ && sampleRate_ > 0) return double(samplesIn_.load()) / sampleRate_;
    return 0;
}

AVStream* CMediaWriter::AddVideoStream(const AVCodec* codec, int pixFmt, const EncoderSettings& s) {
    AVStream* st = avformat_new_stream(oc_, nullptr);
    if (!st) {
        std::fputs("Could not alloc stream\n", stderr);
        return nullptr;
    }
    st->id = 0;
    videoCtx_ = avcodec_alloc_context3(codec);
    if (!videoCtx_) return nullptr;
    AVCodecContext* c = videoCtx_;
    modernVideo_ = IsModernEncoder(codec->id, oc_->oformat);
    c->thread_count = EncoderThreads(codec->id);
    if (codec->id == AV_CODEC_ID_MJPEG) c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = codec->id;
    c->bit_rate = s.VideoBitRate;
    c->width = width_;
    c->height = height_;
    c->time_base = VideoTimeBase(s.FrameRate);
    c->framerate = av_inv_q(c->time_base);
    st->time_base = c->time_base;
    // One key frame a second, and no reordering, so every picture is coded in
    // the order it arrives. Modern encoders keep their own (longer groups,
    // B-frames): at the same bit rate they look markedly better for it.
    if (!modernVideo_) {
        c->gop_size = s.FrameRate / 1000;
        c->max_b_frames = 0;
    }
    c->pix_fmt = static_cast<AVPixelFormat>(pixFmt);
    c->sample_aspect_ratio = av_d2q(1.0, 255);
    st->sample_aspect_ratio = c->sample_aspect_ratio;
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return st;
}

AVStream* CMediaWriter::AddAudioStream(const AVCodec* codec, const EncoderSettings& s) {
    AVStream* st = avformat_new_stream(oc_, nullptr);
    if (!st) {
        std::fputs("Could not alloc stream\n", stderr);
        return nullptr;
    }
    st->id = 1;
    audioCtx_ = avcodec_alloc_context3(codec);
    if (!audioCtx_) return nullptr;
    AVCodecContext* c = audioCtx_;
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->codec_id = codec->id;
    c->bit_rate = s.AudioBitRate;
    c->sample_rate = sampleRate_;
    av_channel_layout_default(&c->ch_layout, channels_);
    c->sample_fmt = PickSampleFormat(codec);
    // Frames are stamped with their sample count, so the clock is the sample rate.
    c->time_base = {1, sampleRate_};
    st->time_base = c->time_base;
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return st;
}

bool CMediaWriter::OpenAudioEncoder(const AVCodec* codec) {
    const std::string name = codec->name;
    int r = avcodec_open2(audioCtx_, codec, nullptr);
    if (r < 0) return Fail("cannot open audio encoder " + name + ": " + AvError(r));
    r = avcodec_parameters_from_context(audioStream_->codecpar, audioCtx_);
    if (r < 0) return Fail("cannot set audio stream parameters");

    pcmPassThrough_ = codec->id == AV_CODEC_ID_PCM_S16LE;
    if (pcmPassThrough_) return true;

    if (audioCtx_->sample_fmt != AV_SAMPLE_FMT_S16) {
        r = swr_alloc_set_opts2(&swr_, &audioCtx_->ch_layout, audioCtx_->sample_fmt, sampleRate_,
                                &audioCtx_->ch_layout, AV_SAMPLE_FMT_S16, sampleRate_, 0, nullptr);
        if (r < 0 || swr_init(swr_) < 0) return Fail("cannot convert sound for " + name);
    }
    audioFrame_ = av_frame_alloc();
    if (!audioFrame_) return Fail("out of memory");
    if (audioCtx_->frame_size > 1) {
        audioFrameBytes_ = std::size_t(audioCtx_->frame_size) * 2 * channels_;
        if (staging_.size() < audioFrameBytes_) staging_.resize(audioFrameBytes_);
    }
    return true;
}

int CMediaWriter::SendAndDrain(AVCodecContext* ctx, AVStream* st, AVPacket* packet,
                               const AVFrame* frame) {
    int r = SendFrame(ctx, frame);
    if (r < 0) return r;
    while ((r = avcodec_receive_packet(ctx, packet)) >= 0) {
        // A picture lasts one tick of the encoder's clock. Encoders that leave
        // the duration out would make the muxer guess the last picture's from
        // nothing: an MP4 then ends a frame early and its rate reads high.
        if (st == videoStream_ && packet->duration <= 0) packet->duration = 1;
        av_packet_rescale_ts(packet, ctx->time_base, st->time_base);
        packet->stream_index = st->index;
        std::lock_guard<std::mutex> lock(fileMutex_);
        if (st == audioStream_)
            WriteSound(packet);
        else
            WriteToFile(packet);
    }
    return (r == AVERROR(EAGAIN) || r == AVERROR_EOF) ? 0 : r;
}

int CMediaWriter::SendFrame(AVCodecContext* ctx, const AVFrame* frame) {
    return avcodec_send_frame(ctx, frame);
}

double CMediaWriter::PictureSeconds() const {
    return videoCtx_ ? double(videoPts_) * av_q2d(videoCtx_->time_base) : 0.0;
}

void CMediaWriter::WriteSound(AVPacket* packet) {
    if (!videoStream_) {
        WriteToFile(packet);
        return;
    }
    // Taken over, not copied; the pass-through sound points into the caller's
    // buffer and gets a buffer of its own.
    AVPacket* held = av_packet_alloc();
    if (held) av_packet_move_ref(held, packet);
    if (!held || av_packet_make_refcounted(held) < 0) {
        av_packet_free(&held);
        av_packet_unref(packet);
        NoteWriteError(AVERROR(ENOMEM));
        return;
    }
    const double tb = av_q2d(audioStream_->time_base);
    const double start = double(held->pts) * tb;
    heldSound_.push_back({held, start, start + double(held->duration) * tb});
    ReleaseSound(PictureSeconds(), false);
}

void CMediaWriter::ReleaseSound(double until, bool all) {
    while (!heldSound_.empty()) {
        HeldSound& h = heldSound_.front();
        if (!all && h.start >= until && heldSound_.back().end - h.start <= kMaxSoundLead) break;
        WriteToFile(h.packet);
        av_packet_free(&h.packet);
        heldSound_.pop_front();
    }
}

int CMediaWriter::WriteVideoFrame(const std::uint8_t* data, std::size_t length) {
    if (!videoCtx_ || !data || failed_) return -1;
    const int need = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width_, height_, 1);
    if (need < 0 || length < std::size_t(need)) return -1;

    if (pictureLane_.Running()) {
        if (LaneFailed()) return -1;
        // The caller's buffer goes back upstream on return: the picture is
        // copied into a buffer of the pool (reused once the encoder let go).
        if (!picturePool_) picturePool_ = av_buffer_pool_init(std::size_t(need), av_buffer_alloc);
        AVFrame* f = av_frame_alloc();
        AVBufferRef* buf = picturePool_ ? av_buffer_pool_get(picturePool_) : nullptr;
        if (!f || !buf) {
            av_buffer_unref(&buf);
            av_frame_free(&f);
            return -1;
        }
        f->buf[0] = buf;
        std::memcpy(buf->data, data, std::size_t(need));
        av_image_fill_arrays(f->data, f->linesize, buf->data, AV_PIX_FMT_YUV420P, width_, height_, 1);
        std::swap(f->data[1], f->data[2]);  // YV12 stores V before U
        std::swap(f->linesize[1], f->linesize[2]);
        f->format = AV_PIX_FMT_YUV420P;
        f->width = width_;
        f->height = height_;
        // Shared, so that the work stays copyable; the last owner frees it.
        std::shared_ptr<AVFrame> picture(f, [](AVFrame* p) { av_frame_free(&p); });
        pictureLane_.Post([this, picture] { return EncodePicture(picture.get()); });
        ++picturesIn_;
        return 0;
    }

    // The caller's buffer is only described, not copied: the encoder copies a
    // frame it does not own before keeping it.
    av_image_fill_arrays(picture_->data, picture_->linesize, const_cast<std::uint8_t*>(data),
                         AV_PIX_FMT_YUV420P, width_, height_, 1);
    std::swap(picture_->data[1], picture_->data[2]);  // YV12 stores V before U
    std::swap(picture_->linesize[1], picture_->linesize[2]);
    if (EncodePicture(picture_) < 0) return -1;
    ++picturesIn_;
    return 0;
}

int CMediaWriter::EncodePicture(AVFrame* picture) {
    AVFrame* frame = picture;
    if (sws_) {
        // The encoder may still hold the previous converted picture.
        if (const int r = av_frame_make_writable(converted_); r < 0) {
            NoteEncoderError(videoCtx_, r);
            return -1;
        }
        sws_scale(sws_, picture->data, picture->linesize, 0, height_, converted_->data,
                  converted_->linesize);
        frame = converted_;
    }
    frame->pts = videoPts_;
    // A fixed quantiser is taken from each picture, not from the context.
    if (videoCtx_->flags & AV_CODEC_FLAG_QSCALE) frame->quality = videoCtx_->global_quality;
    if (const int r = SendAndDrain(videoCtx_, videoStream_, videoPacket_, frame); r < 0) {
        // A picture the encoder refused is a hole in the file: the entry
        // fails now, with the encoder's reason, rather than at its end.
        NoteEncoderError(videoCtx_, r);
        return -1;
    }
    ++videoPts_;
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        ReleaseSound(PictureSeconds(), false);
    }
    return failed_ ? -1 : 0;
}

void CMediaWriter::StopLanes() {
    pictureLane_.Stop();
    soundLane_.Stop();
}

int CMediaWriter::EncodeAudioFrame(const std::uint8_t* pcm, int samples) {
    const int r = EncodeAudioFrameOnce(pcm, samples);
    // Sound the encoder refused would leave the rest of the file out of step.
    if (r < 0) NoteEncoderError(audioCtx_, r == -1 ? 0 : r);
    return r < 0 ? -1 : 0;
}

int CMediaWriter::EncodeAudioFrameOnce(const std::uint8_t* pcm, int samples) {
    AVFrame* f = audioFrame_;
    if (samples > audioFrameCapacity_) {
        av_frame_unref(f);
        f->format = audioCtx_->sample_fmt;
        f->sample_rate = sampleRate_;
        if (av_channel_layout_copy(&f->ch_layout, &audioCtx_->ch_layout) < 0) return -1;
        f->nb_samples = samples;
        if (av_frame_get_buffer(f, 0) < 0) {
            audioFrameCapacity_ = 0;
            return -1;
        }
        audioFrameCapacity_ = samples;
    } else {
        // Reuse the buffers unless the encoder still holds them.
        f->nb_samples = audioFrameCapacity_;
        if (av_frame_make_writable(f) < 0) return -1;
        f->nb_samples = samples;
    }
    if (swr_) {
        const std::uint8_t* in[1] = {pcm};
        if (swr_convert(swr_, f->extended_data, samples, in, samples) < 0) return -1;
    } else {
        std::memcpy(f->data[0], pcm, std::size_t(samples) * 2 * channels_);
    }
    f->pts = audioPts_;
    audioPts_ += samples;
    return SendAndDrain(audioCtx_, audioStream_, audioPacket_, f);
}

void CMediaWriter::AlignSound(double seconds) {
    if (!audioCtx_ || !videoCtx_ || failed_) return;
    // Everything handed in is on the file's sound timeline already, whether
    // encoded, waiting in the ring for a whole encoder frame or queued.
    const std::int64_t have = samplesIn_;
    // Negative when the sound starts before the pictures: that much is dropped.
    const std::int64_t want = std::llround(seconds * sampleRate_);
    skipSamples_ = std::max<std::int64_t>(have - want, 0);
    QueueSilence(want - have);
}

void CMediaWriter::PadSoundToPictures() {
    if (!audioCtx_ || !videoCtx_ || failed_) return;
    // A disc's sound often stops a little before its last picture (an MPEG
    // stream cut at a whole second ends its pictures up to a frame later);
    // silence carries the sound track to the pictures' end, as the join of a
    // merged file does for every entry but the last.
    const double pictures = double(picturesIn_.load()) * frameSeconds_;
    QueueSilence(std::llround(pictures * sampleRate_) - samplesIn_);
}

void CMediaWriter::QueueSilence(std::int64_t samples) {
    if (samples <= 0 || samples > std::int64_t(kMaxSilenceFill * sampleRate_)) return;
    const std::size_t sampleBytes = std::size_t(2) * channels_;
    const std::vector<std::uint8_t> silence(std::size_t(sampleRate_ / 10) * sampleBytes, 0);
    while (samples > 0 && !failed_) {
        const std::int64_t n = std::min<std::int64_t>(samples, sampleRate_ / 10);
        QueueSound(silence.data(), std::size_t(n) * sampleBytes);
        samples -= n;
    }
}

int CMediaWriter::WriteAudioSamples(const std::uint8_t* data, std::size_t length) {
    if (!audioCtx_ || !data || failed_) return -1;
    if (skipSamples_ > 0) {
        const std::size_t sampleBytes = std::size_t(2) * channels_;
        const std::size_t skip = std::min(length / sampleBytes, std::size_t(skipSamples_));
        skipSamples_ -= std::int64_t(skip);
        data += skip * sampleBytes;
        length -= skip * sampleBytes;
    }
    return QueueSound(data, length);
}

int CMediaWriter::QueueSound(const std::uint8_t* data, std::size_t length) {
    samplesIn_ += std::int64_t(length / (std::size_t(2) * channels_));
    if (soundLane_.Running()) {
        if (LaneFailed()) return -1;
        soundLane_.Post([this, pcm = std::vector<std::uint8_t>(data, data + length)] {
            return EncodeSound(pcm.data(), pcm.size());
        });
        return 0;
    }
    return EncodeSound(data, length);
}

int CMediaWriter::EncodeSound(const std::uint8_t* data, std::size_t length) {
    const std::size_t sampleBytes = std::size_t(2) * channels_;

    if (pcmPassThrough_) {
        // The bytes are the packet; a trailing partial sample frame is not sound.
        const std::size_t bytes = length - length % sampleBytes;
        if (bytes == 0) return 0;
        const std::int64_t samples = std::int64_t(bytes / sampleBytes);
        AVPacket* packet = audioPacket_;
        packet->data = const_cast<std::uint8_t*>(data);
        packet->size = int(bytes);
        packet->flags = AV_PKT_FLAG_KEY;
        packet->stream_index = audioStream_->index;
        packet->pts = packet->dts = audioPts_;
        packet->duration = samples;
        av_packet_rescale_ts(packet, audioCtx_->time_base, audioStream_->time_base);
        audioPts_ += samples;
        {
            std::lock_guard<std::mutex> lock(fileMutex_);
            WriteSound(packet);
        }
        av_packet_unref(packet);
        return failed_ ? -1 : 0;
    }

    if (audioFrameBytes_ == 0) {
        const int samples = int(length / sampleBytes);
        return samples > 0 ? EncodeAudioFrame(data, samples) : 0;
    }

    // Feed the ring in pieces it can hold, so a large block is never cut short.
    int result = 0;
    while (length > 0) {
        const std::size_t took = ring_.Write(data, length);
        data += took;
        length -= took;
        while (ring_.Fill() >= audioFrameBytes_) {
            if (ring_.Read(staging_.data(), audioFrameBytes_) < audioFrameBytes_) break;
            if (EncodeAudioFrame(staging_.data(), audioCtx_->frame_size) < 0) return -1;
        }
    }
    return failed_ ? -1 : result;
}

bool CMediaWriter::Close(bool cutAtPictures) {
    if (!oc_) return true;
    if (!cutAtPictures) PadSoundToPictures();
    StopLanes();  // after they have encoded everything queued
    bool ok = !LaneFailed();
    if (audioCtx_ && audioFrameBytes_) {
        // The tail shorter than one encoder frame is real sound too.
        const std::size_t sampleBytes = std::size_t(2) * channels_;
        const std::size_t tail = ring_.Fill() - ring_.Fill() % sampleBytes;
        if (tail > 0) {
            ring_.Read(staging_.data(), tail);
            int samples = int(tail / sampleBytes);
            if (!(audioCtx_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
                std::memset(staging_.data() + tail, 0, audioFrameBytes_ - tail);
                samples = audioCtx_->frame_size;
            }
            if (EncodeAudioFrame(staging_.data(), samples) < 0) ok = false;
        }
        ring_.Clear();
    }
    // Encoders hold pictures and sound back (look-ahead, frame delay); what they
    // still have belongs in the file.
    if (audioCtx_ && !pcmPassThrough_ &&
        SendAndDrain(audioCtx_, audioStream_, audioPacket_, nullptr) < 0)
        ok = false;
    if (videoCtx_ && SendAndDrain(videoCtx_, videoStream_, videoPacket_, nullptr) < 0) ok = false;
    if (cutAtPictures) {
        ReleaseSound(PictureSeconds(), false);
        for (HeldSound& h : heldSound_) av_packet_free(&h.packet);
        heldSound_.clear();
    }
    ReleaseSound(0, true);
    double seconds = PictureSeconds();
    if (!videoStream_ && audioStream_ && sampleRate_ > 0) seconds = double(audioPts_) / sampleRate_;
    InstallChapters(seconds);
    // After an encoder failure what reached the file is still finished, so
    // that it plays as far as it goes.
    if (int r = fileLost_ ? 0 : av_write_trailer(oc_); r < 0) NoteWriteError(r);
    // The trailer leaves the last of the file in the I/O buffer; closing
    // writes it, and a disk that is full by then fails the file too.
    if (ownsFile_ && oc_->pb) {
        avio_flush(oc_->pb);
        if (oc_->pb->error < 0) NoteWriteError(oc_->pb->error);
    }
    if (failed_) ok = false;
    Cleanup();
    if (!ok) NoteFailure("the file could not be finished");
    return ok;
}
