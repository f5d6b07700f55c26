#pragma once
// CConvFilter: the last filter of a conversion. It keeps the samples inside
// the clip's time window, holds the video at the profile's constant frame rate
// by repeating or skipping pictures, hands pictures and sound to the media
// writer, signals completion once every connected input has ended, and copies
// every fifth picture to an optional preview output.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "encoding/media_writer.h"
#include "platform/framework/outputqueue.h"
#include "platform/framework/seeking.h"

class CConvFilter;

inline constexpr CLSID CLSID_ConvFilter = MakeGuid("{A4DA1077-2239-4C9E-AA16-C88DD9F35131}");

// Common part of the two inputs: the type as proposed and the end-of-stream flag.
class CConvInPin : public CBaseInputPin {
  public:
    CConvInPin(const char* objectName, CConvFilter* pFilter, HRESULT* phr, const char* pName);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    bool AtEndOfStream() const { return m_bEndOfStream; }
    const CMediaType& ProposedType() const { return m_proposed; }

  protected:
    CConvFilter* m_pConv;
    CMediaType m_proposed;
    bool m_bEndOfStream = false;  // guarded by the filter lock
};

class CAudioInPin : public CConvInPin {
  public:
    CAudioInPin(CConvFilter* pFilter, HRESULT* phr);
    HRESULT Receive(IMediaSample* pSample) override;
};

class CVideoInPin : public CConvInPin {
  public:
    CVideoInPin(CConvFilter* pFilter, HRESULT* phr);
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;
};

class CVideoPrePin : public CBaseOutputPin {
  public:
    CVideoPrePin(CConvFilter* pFilter, HRESULT* phr);
    ~CVideoPrePin() override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DeliverEndOfStream() override;
    HRESULT Notify(IBaseFilter* pSender, Quality q) override;

    // The video connection's type, offered to the renderer.
    void SetOfferedType(const CMediaType& mt);
    // Hands a filled sample (and the caller's reference) to the queue.
    HRESULT Queue(IMediaSample* pSample);
    LONG RendererStride() const { return m_rendererStride; }

  private:
    CConvFilter* m_pConv;
    CCritSec m_queueLock;  // the video thread queues while the graph may stop the pin
    COutputQueue* m_pOutputQueue = nullptr;
    LONG m_rendererStride = 0;
    BITMAPINFOHEADER m_header{};
    CMediaType m_offered;
};

class CConvFilter : public CBaseFilter {
  public:
    // Makes the filter and its three pins; null and E_OUTOFMEMORY on failure.
    static CConvFilter* Create(HRESULT* phr);
    ~CConvFilter() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    int GetPinCount() override { return m_nPins; }
    CBasePin* GetPin(int n) override;

    // ---- set by the graph builder before the graph runs
    void SetWriter(CMediaWriter* writer);
    // 100-ns units per output picture, e.g. FrameDurationFor(settings.FrameRate).
    void SetFrameDuration(double duration) { m_frameDuration = duration; }
    // The clip's window in reference time: TrimStart and TrimStart + TrimLength.
    void SetWindow(REFERENCE_TIME start, REFERENCE_TIME stop);
    // (10^6 / frameRate) x 10^4: for 29970, 333667.0003...
    static double FrameDurationFor(int frameRate);

    // The progress dialog switches the preview copies.
    void SetPreview(bool on) { m_previewOn = on ? 1 : 0; }
    bool PreviewOn() const { return m_previewOn != 0; }

    // Read by the progress display without the lock.
    REFERENCE_TIME AudioPosition() const { return m_audioPosition; }
    REFERENCE_TIME VideoPosition() const { return m_videoPosition; }

    CAudioInPin* AudioPin() const { return m_pAudioPin; }
    CVideoInPin* VideoPin() const { return m_pVideoPin; }
    CVideoPrePin* PreviewPin() const { return m_pPreviewPin; }
    const BITMAPINFOHEADER& VideoHeader() const { return m_videoHeader; }

    // The preview copy counter is shared by every sink of the process.
    static void ResetPreviewCounter();

  private:
    friend class CConvInPin;
    friend class CAudioInPin;
    friend class CVideoInPin;
    friend class CVideoPrePin;

    CConvFilter();
    // While the graph is paused nothing may reach the file: a cued graph is
    // stopped and cued again (the preview is attached, streams are chosen),
    // and what it wrote would be written twice, and a paused conversion must
    // not go on converting. Returns false when the sample is to be dropped
    // (the filter stopped, the pin is flushing or the file is lost).
    bool WaitWhilePaused(const CConvInPin* pin);
    // After a writer call: a file that refuses writes ends the conversion
    // (EC_ERRORABORT, once) instead of converting into nothing.
    void CheckWriter();
    void WakeWaiters();
    HRESULT ReceiveVideo(IMediaSample* pSample);
    HRESULT ReceiveAudio(IMediaSample* pSample);
    void CheckComplete();
    void PreviewCopy(const BYTE* data, long length);
    void FillSilence(REFERENCE_TIME upTo);
    // Sound is held back kHeldSound before it goes to the writer. Where the
    // next sound starts earlier than the held sound ends (separately encoded
    // parts carry sound past their last picture, and the next part starts on
    // the clock joined to those pictures), the held sound is cut there, so the
    // part's sound ends with its pictures and the next part's comes in place.
    void HoldSound(const BYTE* data, std::size_t length, REFERENCE_TIME start, REFERENCE_TIME end);
    void ReleaseHeldSound(bool all);
    void CutHeldSound(REFERENCE_TIME at);
    // An input's end of stream. Once both have ended, what is held goes to
    // the writer, but for the sound past the last picture: the next part's
    // start cuts a part's sound, the pictures' end the last one's.
    void OnInputEnded(const CConvInPin* pin);

    std::mutex m_gateMutex;
    std::condition_variable m_gateCv;
    // Serialises the writer calls and the output clock. Not the filter lock:
    // Stop and Pause take that one, and must not wait behind an encoder that
    // takes its time over a picture.
    CCritSec m_csWriter;
    std::atomic<bool> m_writeFailed{false};
    // Where this sink's pictures begin on the file's clock (later than 0 in
    // the second and later entries of a merged file), and whether its first
    // sound has been put in place against them.
    double m_entryPictureStart = 0;
    bool m_soundAligned = false;
    CPosPassThru* m_pPosition = nullptr;
    int m_nPins = 0;
    std::atomic<LONG> m_previewOn{1};
    CMediaWriter* m_pWriter = nullptr;
    CCritSec m_csFilter;
    CAudioInPin* m_pAudioPin = nullptr;
    CVideoInPin* m_pVideoPin = nullptr;
    CVideoPrePin* m_pPreviewPin = nullptr;
    std::atomic<REFERENCE_TIME> m_audioPosition{0};
    std::atomic<REFERENCE_TIME> m_videoPosition{0};
    std::int64_t m_videoFrames = 0;  // pictures written
    double m_frameDuration = 0;
    BITMAPINFOHEADER m_videoHeader{};
    REFERENCE_TIME m_windowStart = 0;
    REFERENCE_TIME m_windowStop = 0x7FFFFFFFFFFFFFFF;
    // Where the last picture ended (unshifted), for a picture without times.
    REFERENCE_TIME m_lastVideoStop = 0;
    // Where the sound written so far ends (unshifted); holes longer than
    // kAudioHole before the next sound are filled with silence.
    static constexpr REFERENCE_TIME kNoAudioEnd = -0x7FFFFFFFFFFFFFFF;
    static constexpr REFERENCE_TIME kAudioHole = 200000;           // 20 ms
    static constexpr REFERENCE_TIME kLongestAudioHole = 100000000;  // 10 s
    REFERENCE_TIME m_audioEnd = kNoAudioEnd;
    struct HeldSound {
        std::vector<BYTE> bytes;
        REFERENCE_TIME start, end;  // unshifted
    };
    static constexpr REFERENCE_TIME kHeldSound = 3000000;  // 300 ms
    // Sound that starts this much before the end of what came before it
    // overlaps it; less is the rounding of the times.
    static constexpr REFERENCE_TIME kOverlapSlack = 20000;  // 2 ms
    std::deque<HeldSound> m_heldSound;  // guarded by m_csWriter
    bool m_audioEnded = false, m_videoEnded = false;  // guarded by m_csWriter
    long long m_bytesPerSecond = 0;
    int m_blockAlign = 1;
    bool m_completeSent = false;
    std::int64_t m_silentSamples = 0;  // per channel, written for a title without sound
};
