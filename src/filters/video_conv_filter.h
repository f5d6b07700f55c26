#pragma once
// CMyVideoConveFilter: crops, places (zoom mode), scales and colour-adjusts
// every YV12 picture between the video decoder and the sink or a renderer.
// Sample times pass through unchanged, unless the deinterlacing stage runs:
// then pictures come out as it finishes them (a picture later; four for every
// five after inverse telecine) with the times it gives them. A preview may ask
// that a paused picture never stays held back (SetStillsAtOnce).
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "filters/deadline_worker.h"
#include "filters/deinterlacer.h"
#include "filters/filter_interfaces.h"
#include "filters/video_converter.h"
#include "platform/framework/transform.h"

class CMyVideoConveFilter : public CTransformFilter, public IMyVideoConvFilter {
  public:
    static constexpr std::size_t kOverlayBytes = 672;

    explicit CMyVideoConveFilter(IUnknown* pUnk = nullptr, HRESULT* phr = nullptr);
    ~CMyVideoConveFilter() override;
    static CUnknown* CreateInstance(IUnknown* pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMyVideoConvFilter
    HRESULT SetGeometry(LONG zoomMode, RECT crop, RECT target) override;
    HRESULT SetSaturation(LONG value) override;
    HRESULT SetHue(LONG degrees) override;
    HRESULT SetBrightness(LONG value) override;
    HRESULT SetOverlay(const void* record) override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT StartStreaming() override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // The deinterlace choice and what the title's pictures were found to be;
    // like the geometry, it takes effect at the next output connection.
    void SetDeinterlace(DeinterlaceMode mode, PictureKind kind);
    // The title's display aspect (e.g. 16:9) for an input type that has no
    // room for one (the tee's plain video type); set before connecting. The
    // zoom places the picture by it, and a filter left at its defaults (the
    // whole picture at its own size) states it in its output type, so that a
    // renderer shows the picture in its display shape.
    void SetSourceAspect(LONG x, LONG y);
    // For previews, set while stopped. A paused graph completes its pause
    // only once every renderer holds a picture, but the deinterlacing stage
    // holds pictures back until later ones come, and upstream may send no
    // more (a tee's other branch keeps the decoder's buffers while paused).
    // With this on, a paused filter that has handed on nothing since the pause
    // or a seek, and got no picture for kStillGrace, empties the stage: what
    // it held comes out, and the stage starts anew. Playing keeps the
    // look-ahead, and pictures that keep coming pass as they would anyway.
    // Not for a conversion: restarting the stage mid-stream changes what it
    // gives (decimation's cycle of five starts again).
    void SetStillsAtOnce(bool on);
    static constexpr std::chrono::milliseconds kStillGrace{150};
    // Pictures go through the deinterlacing chain now.
    bool Deinterlacing() const { return m_deinterlacer.Active(); }
    // Pictures pass while a comb detector looks at a few of them.
    bool WatchingForCombs() const { return m_deinterlacer.Watching(); }

    // For the owner and tests.
    LONG ZoomMode() const { return m_zoomMode; }
    RECT CropRect() const { return m_crop; }
    RECT TargetRect() const { return m_target; }
    const VideoPlan& Plan() const { return m_converter.Plan(); }

  private:
    std::atomic<LONG> m_brightness{128};
    std::atomic<LONG> m_hue{0};
    std::atomic<LONG> m_saturation{64};
    CMediaType m_inputType, m_outputType;
    BITMAPINFOHEADER m_inputHeader{};
    RECT m_crop{}, m_target{};
    LONG m_zoomMode = ZOOM_STRETCH;
    LONG m_sourceAspectX = 0, m_sourceAspectY = 0;
    VideoConverter m_converter;
    DeinterlaceMode m_deinterlaceMode = DeinterlaceMode::Off;
    PictureKind m_pictureKind = PictureKind::Unknown;
    Deinterlacer m_deinterlacer;
    std::vector<BYTE> m_deinterlaced;  // the picture the stage just finished
    // Handed a picture on since the last pause or seek (any thread).
    std::atomic<bool> m_deliveredWhilePaused{false};
    // Empties the stage of a paused preview whose pictures stopped coming;
    // only while SetStillsAtOnce is on. Changed under both locks.
    std::unique_ptr<DeadlineWorker> m_stillWorker;

    // Converts and delivers what the deinterlacing stage has finished.
    HRESULT DeliverDeinterlaced();
    // On the worker's thread: the paused view's picture, if none came.
    void EmptyStageForStill();
    std::array<BYTE, kOverlayBytes> m_overlay{};
};
