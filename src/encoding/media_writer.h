#pragma once
// Encodes the converted pictures and sound of one conversion and muxes them into
// one output file. Pictures come in as packed YV12 at the profile's size, sound
// as interleaved signed 16-bit PCM at the profile's rate and channel count.
//
// Not thread-safe: the conversion sink serialises the two streaming threads'
// calls under its filter lock; Open and Close run while the pipeline is stopped.
// With two threads or more the picture encoder and the sound encoder each run
// on a thread of their own, and the file's packets are written under a lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "encoding/encoder_lane.h"
#include "filters/byte_ring.h"

namespace profiles {
struct EncoderSettings;
}
using profiles::EncoderSettings;

struct AVCodec;
struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;
struct AVBufferPool;

// A chapter mark in seconds of the output. A chapter lasts until the next
// one's start; the last one until the end of the file. A mark closer than
// kShortestLastChapter to the end of the file is no chapter of its own.
struct ChapterMark {
    double start = 0;
    std::string title;
    double end = 0;
    // The entry of a merged file the mark came from ("Title_03"); a file of
    // several entries names its chapters after them.
    std::string group;
};
inline constexpr double kShortestLastChapter = 1.0;

// What a file gets beside its pictures and sound.
struct WriterOptions {
    // Threads the conversion may use (at least 1). With 2 or more each encoder
    // runs on a thread of its own, and modern encoders take frame threads.
    int threads = 1;
    // ISO 639-2 of the sound ("eng"), "" when unknown: the terminology code
    // ("fra") and the bibliographic one ("fre"), which Matroska files take.
    std::string audioLanguage;
    std::string audioLanguageBibliographic;
    std::vector<ChapterMark> chapters;
    // What the chapters above belong to (the title's name), see ChapterMark.
    std::string chapterGroup;
};

class CMediaWriter {
  public:
    CMediaWriter();
    virtual ~CMediaWriter();
    CMediaWriter(const CMediaWriter&) = delete;
    CMediaWriter& operator=(const CMediaWriter&) = delete;

    // Chooses the container by the file name's extension and the encoders by the
    // settings' names; writes the container header. On failure nothing stays
    // open and a reason is kept (LastError). The settings must outlive the file.
    bool Open(const std::string& fileName, const EncoderSettings& settings,
              const WriterOptions& options = {});

    // What Open would refuse before it touches the encoders: an encoder name
    // this FFmpeg lacks, a file name no container claims, a file that cannot
    // be created. Leaves no file behind.
    static bool CanWrite(const std::string& fileName, const EncoderSettings& settings, std::string* why);

    // Marks of a later entry merged into the open file, counted from where the
    // file ends now, and what they belong to. Containers without chapters
    // ignore them.
    void AddChapters(const std::vector<ChapterMark>& marks, const std::string& group = {});
    // Seconds of pictures (else of sound) handed in since Open.
    double WrittenSeconds() const;

    // One packed YV12 picture of Width x Height. 0 when the encoder took it (its
    // packets reach the file now or when the encoder releases them), -1 when
    // the encoder failed, the buffer is too short for a picture or the file
    // cannot be written (WriteFailed).
    virtual int WriteVideoFrame(const std::uint8_t* data, std::size_t length);

    // Interleaved 16-bit PCM; whole encoder frames are encoded as they fill up,
    // the rest waits for the next call (or for Close). 0, or -1 on encoder
    // error or when the file cannot be written.
    virtual int WriteAudioSamples(const std::uint8_t* data, std::size_t length);

    // Puts the sound handed in next at `seconds` on the file's picture clock:
    // a gap before it is filled with silence, and as much of it as would lie
    // over sound already written is dropped. Each entry of a merged file
    // starts its sound this way, so sound and pictures do not drift apart
    // from one join to the next. No-op without both streams.
    void AlignSound(double seconds);
    // Time of the next picture the encoder takes: the pictures it has taken so
    // far times the frame time. With an encoder thread this lags behind what
    // was handed in by the pictures still queued for it (WrittenSeconds).
    double PictureSeconds() const;

    // The file cannot be finished whole: it refused a write (a full disk, a
    // lost drive) or an encoder failed. Nothing more is taken, and LastError
    // says why. Set once; the reason is in place before the flag.
    bool WriteFailed() const { return failed_; }

    // Encodes what is still pending (the partial audio frame, pictures and sound
    // held back inside the encoders), writes the trailer and releases the file.
    // Sound that ends before the last picture is followed by silence up to it,
    // so both streams end together.
    // False when the file could not be finished properly. No-op when closed.
    // A conversion cut short passes cutAtPictures: the sound decoded ahead of
    // the pictures then ends with the last picture instead of running on
    // over a frozen one.
    bool Close(bool cutAtPictures = false);

    bool IsOpen() const { return oc_ != nullptr; }
    bool HasVideoStream() const { return videoStream_ != nullptr; }
    bool HasAudioStream() const { return audioStream_ != nullptr; }
    const EncoderSettings* Settings() const { return settings_; }
    // Read by the application thread while an encoder thread may set it.
    std::string LastError() const;

    // Pictures and audio samples (per channel) handed to the encoders since Open
    // (with an encoder thread, those it has taken so far).
    std::int64_t VideoFramesWritten() const { return videoPts_; }
    std::int64_t AudioSamplesWritten() const { return audioPts_; }
    bool EncodesOnItsOwnThread() const { return pictureLane_.Running() || soundLane_.Running(); }

    static constexpr std::size_t kRingBytes = 512000;
    static constexpr std::size_t kStagingBytes = 20480;

    // Pictures waiting for the encoder thread, at most; the converter blocks
    // beyond that, so memory stays bounded whatever the encoder's speed.
    static constexpr int kQueuedPictures = 4;
    // Blocks of sound waiting for theirs (a block is what one decoded frame
    // of the title's sound gives, a few kilobytes).
    static constexpr int kQueuedSound = 64;

  protected:
    // Hands a frame (nullptr: the end) to an encoder: avcodec_send_frame. A
    // test puts an encoder that fails in its place.
    virtual int SendFrame(AVCodecContext* ctx, const AVFrame* frame);

  private:
    void StopLanes();
    bool LaneFailed() const { return pictureLane_.Failed() || soundLane_.Failed(); }
    int EncodePicture(AVFrame* picture);
    int EncodeSound(const std::uint8_t* data, std::size_t length);
    void ConfigureVideoEncoder(const AVCodec* codec, const EncoderSettings& s, int threads,
                               struct AVDictionary** opts);
    void InstallChapters(double fileSeconds);
    bool Fail(const std::string& why);
    // The first failure while writing wins; later ones are its consequences.
    void NoteFailure(const std::string& why);
    // What writes to the file (these two, WriteSound and ReleaseSound) runs
    // with fileMutex_ held, or while no encoder thread runs.
    void NoteWriteError(int code);
    void NoteEncoderError(AVCodecContext* ctx, int code);
    int WriteToFile(AVPacket* packet);
    void Cleanup();
    AVStream* AddVideoStream(const AVCodec* codec, int pixFmt, const EncoderSettings& s);
    AVStream* AddAudioStream(const AVCodec* codec, const EncoderSettings& s);
    bool OpenAudioEncoder(const AVCodec* codec);
    int EncodeAudioFrame(const std::uint8_t* pcm, int samples);
    int EncodeAudioFrameOnce(const std::uint8_t* pcm, int samples);
    // Sends a frame (nullptr: the end) and writes the packets the encoder gives.
    int SendAndDrain(AVCodecContext* ctx, AVStream* st, AVPacket* packet, const AVFrame* frame);
    // Sound packets wait until the pictures have reached their time, so that
    // the file's sound does not run past its pictures when the conversion
    // stops early. The splitter's queues let the sound get many seconds ahead
    // (the whole of a short title); kMaxSoundLead bounds what is held.
    void WriteSound(AVPacket* packet);
    void ReleaseSound(double until, bool all);
    int QueueSound(const std::uint8_t* data, std::size_t length);
    // Silence handed in after the sound so far; none when `samples` is not
    // positive or longer than kMaxSilenceFill.
    void QueueSilence(std::int64_t samples);
    void PadSoundToPictures();

    AVFormatContext* oc_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVCodecContext* audioCtx_ = nullptr;
    AVCodecContext* videoCtx_ = nullptr;
    const EncoderSettings* settings_ = nullptr;

    ByteRing ring_{kRingBytes};
    std::size_t audioFrameBytes_ = 0;
    std::vector<std::uint8_t> staging_;

    // Pixel-format conversion when the video encoder does not take YUV 4:2:0.
    SwsContext* sws_ = nullptr;
    AVFrame* converted_ = nullptr;
    AVFrame* picture_ = nullptr;  // describes the caller's buffer, owns nothing

    // Sample-format conversion when the audio encoder does not take packed s16.
    SwrContext* swr_ = nullptr;
    AVFrame* audioFrame_ = nullptr;
    int audioFrameCapacity_ = 0;  // samples the audio frame's buffers hold
    AVPacket* videoPacket_ = nullptr;
    AVPacket* audioPacket_ = nullptr;

    // Copied out of the settings at Open.
    int width_ = 0, height_ = 0, channels_ = 0, sampleRate_ = 0;
    bool pcmPassThrough_ = false;
    bool ownsFile_ = false;
    std::string fileName_;
    std::atomic<bool> failed_{false};
    // The file itself refused a write: nothing, not even the trailer, can go.
    std::atomic<bool> fileLost_{false};
    std::atomic<std::int64_t> videoPts_{0};
    std::atomic<std::int64_t> audioPts_{0};
    // Caller's side: what was handed in, whether the encoder has taken it yet.
    std::atomic<std::int64_t> picturesIn_{0};
    std::atomic<std::int64_t> samplesIn_{0};
    double frameSeconds_ = 0;
    bool modernVideo_ = false;
    std::vector<ChapterMark> chapters_;

    // The encoders' threads, and the lock the file's writes and the sound
    // held back take when both threads write.
    EncoderLane pictureLane_{kQueuedPictures};
    EncoderLane soundLane_{kQueuedSound};
    std::mutex fileMutex_;
    AVBufferPool* picturePool_ = nullptr;
    std::int64_t skipSamples_ = 0;  // of the sound still to come, set by AlignSound
    struct HeldSound {
        AVPacket* packet;
        double start, end;  // seconds
    };
    std::deque<HeldSound> heldSound_;
    static constexpr double kMaxSoundLead = 60.0;
    // A gap longer than this is a broken timestamp, not missing sound.
    static constexpr double kMaxSilenceFill = 60.0;
    mutable std::mutex errorMutex_;
    std::string lastError_;  // guarded by errorMutex_
};
