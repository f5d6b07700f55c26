#include "filters/video_conv_filter.h"

#include <algorithm>
#include <cmath>

#include "platform/framework/thread_budget.h"
#include "profiles/frame_rate.h"

CMyVideoConveFilter::CMyVideoConveFilter(IUnknown* pUnk, HRESULT* phr)
    : CTransformFilter("", pUnk, CLSID_MyVideoConveFilter) {
    GetHueTables();  // built once, before any streaming thread needs them
    if (phr) *phr = S_OK;
}

CMyVideoConveFilter::~CMyVideoConveFilter() {
    // Its action uses the pins, which the base class takes away.
    m_stillWorker.reset();
}

CUnknown* CMyVideoConveFilter::CreateInstance(IUnknown* pUnk, HRESULT* phr) {
    return new CMyVideoConveFilter(pUnk, phr);
}

HRESULT CMyVideoConveFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMyVideoConvFilter) return GetInterfaceAs<IMyVideoConvFilter>(this, ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMyVideoConveFilter::SetGeometry(LONG zoomMode, RECT crop, RECT target) {
    CAutoLock lock(&m_csFilter);
    m_zoomMode = zoomMode;
    m_crop = crop;
    m_target = target;
    return S_OK;
}

HRESULT CMyVideoConveFilter::SetSaturation(LONG value) {
    m_saturation = std::clamp<LONG>(value, 0, 128);
    return S_OK;
}

HRESULT CMyVideoConveFilter::SetHue(LONG degrees) {
    m_hue = std::clamp<LONG>(degrees, -180, 180);
    return S_OK;
}

HRESULT CMyVideoConveFilter::SetBrightness(LONG value) {
    m_brightness = std::clamp<LONG>(value, 0, 256);
    return S_OK;
}

HRESULT CMyVideoConveFilter::SetOverlay(const void* record) {
    if (!record) return E_POINTER;
    CAutoLock lock(&m_csFilter);
    std::copy_n(static_cast<const BYTE*>(record), kOverlayBytes, m_overlay.begin());
    return S_OK;
}

HRESULT CMyVideoConveFilter::CheckInputType(const CMediaType* mtIn) {
    if (!mtIn) return E_POINTER;
    if (*mtIn->Type() != MEDIATYPE_Video || *mtIn->Subtype() != MEDIASUBTYPE_YV12)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*mtIn->FormatType() != FORMAT_VideoInfo && *mtIn->FormatType() != FORMAT_VideoInfo2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(mtIn);
    if (!bih || bih->biHeight <= 0 || bih->biWidth <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CMyVideoConveFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction != PINDIR_INPUT || !pmt) return S_OK;
    // The input fixes the picture size; the type that is connected is the one
    // kept (not merely the last one offered).
    CAutoLock lock(&m_csFilter);
    m_inputType = *pmt;
    if (const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(pmt)) m_inputHeader = *bih;
    if (m_crop.right == m_crop.left) {
        m_crop = RECT{0, 0, m_inputHeader.biWidth, m_inputHeader.biHeight};
        m_target = m_crop;
        m_zoomMode = ZOOM_STRETCH;
    }
    return S_OK;
}

HRESULT CMyVideoConveFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!pMediaType) return E_POINTER;
    if (!m_pInput || !m_pInput->IsConnected() || iPosition != 0) return VFW_S_NO_MORE_ITEMS;
    CAutoLock lock(&m_csFilter);
    CMediaType out = m_inputType;
    BITMAPINFOHEADER* bih = GetBitmapInfoHeader(&out);
    if (!bih) return VFW_S_NO_MORE_ITEMS;
    // The output always states the target size. (Only stating it when target
    // and crop rectangles differ would, for a crop equal to the target but
    // smaller than the input, announce the input size while delivering the
    // smaller picture.)
    if (bih->biWidth != m_target.Width() || bih->biHeight != m_target.Height()) {
        bih->biWidth = m_target.Width();
        bih->biHeight = m_target.Height();
        bih->biSizeImage = DIBSIZE(*bih);
        // The input's source and target rectangles describe the input picture;
        // empty ones mean the whole (new) picture.
        BYTE* format = out.Format();
        if (*out.FormatType() == FORMAT_VideoInfo || *out.FormatType() == FORMAT_VideoInfo2) {
            auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(format);
            vih->rcSource = RECT{};
            vih->rcTarget = RECT{};
        }
    }
    // The whole picture passing at its own size keeps the source's display
    // aspect, which the plain type cannot carry: say it in the richer one.
    const RECT whole{0, 0, m_inputHeader.biWidth, m_inputHeader.biHeight};
    if (*out.FormatType() == FORMAT_VideoInfo && m_sourceAspectX > 0 && m_sourceAspectY > 0 &&
        m_zoomMode == ZOOM_STRETCH && m_crop == whole && m_target == whole &&
        out.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        const auto* plain = reinterpret_cast<const VIDEOINFOHEADER*>(out.Format());
        VIDEOINFOHEADER2 rich{};
        rich.rcSource = plain->rcSource;
        rich.rcTarget = plain->rcTarget;
        rich.dwBitRate = plain->dwBitRate;
        rich.dwBitErrorRate = plain->dwBitErrorRate;
        rich.AvgTimePerFrame = plain->AvgTimePerFrame;
        rich.dwPictAspectRatioX = DWORD(m_sourceAspectX);
        rich.dwPictAspectRatioY = DWORD(m_sourceAspectY);
        rich.bmiHeader = plain->bmiHeader;
        out.SetFormatType(&FORMAT_VideoInfo2);
        out.SetFormat(reinterpret_cast<const BYTE*>(&rich), sizeof(rich));
    }
    m_outputType = out;
    *pMediaType = out;
    return S_OK;
}

void CMyVideoConveFilter::SetSourceAspect(LONG x, LONG y) {
    CAutoLock lock(&m_csFilter);
    m_sourceAspectX = x > 0 && y > 0 ? x : 0;
    m_sourceAspectY = x > 0 && y > 0 ? y : 0;
}

HRESULT CMyVideoConveFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!mtIn || !mtOut) return E_POINTER;
    CAutoLock lock(&m_csFilter);
    const BITMAPINFOHEADER* outHeader = GetBitmapInfoHeader(mtOut);
    const LONG stride = outHeader ? outHeader->biWidth : m_target.Width();
    const LONG w = m_inputHeader.biWidth, h = m_inputHeader.biHeight;
    // The decoder states the title's display aspect (4:3 or 16:9) in its type.
    LONG aspectX = 0, aspectY = 0;
    REFERENCE_TIME period = 0;
    if (*mtIn->FormatType() == FORMAT_VideoInfo2 && mtIn->FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mtIn->Format());
        aspectX = LONG(vih->dwPictAspectRatioX);
        aspectY = LONG(vih->dwPictAspectRatioY);
        period = vih->AvgTimePerFrame;
    } else if (*mtIn->FormatType() == FORMAT_VideoInfo &&
               mtIn->FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        period = reinterpret_cast<const VIDEOINFOHEADER*>(mtIn->Format())->AvgTimePerFrame;
    }
    if (aspectX <= 0 || aspectY <= 0) {
        aspectX = m_sourceAspectX;
        aspectY = m_sourceAspectY;
    }
    // The scaler is most of the converter's work: with a budget of two or
    // more it bands the picture over as many threads.
    m_converter.SetThreads(framework::ThreadBudget());
    if (!m_converter.Prepare(w, h, m_crop, m_target, m_zoomMode, stride,
                             PixelAspect(w, h, aspectX, aspectY)))
        return E_FAIL;
    // 333667 stands for 30000/1001 and 400000 for 25: the exact rate the
    // period was rounded from.
    const profiles::FrameRateFraction rate =
        profiles::ExactFrameRate(period > 0 ? std::int32_t(std::llround(1e10 / double(period))) : 0);
    if (!m_deinterlacer.Open(m_deinterlaceMode, m_pictureKind, w, h, int(rate.num), int(rate.den)))
        return E_FAIL;
    return S_OK;
}

void CMyVideoConveFilter::SetDeinterlace(DeinterlaceMode mode, PictureKind kind) {
    CAutoLock lock(&m_csFilter);
    m_deinterlaceMode = mode;
    m_pictureKind = kind;
}

HRESULT CMyVideoConveFilter::Receive(IMediaSample* pSample) {
    if (!m_deinterlacer.Active() && !m_deinterlacer.Watching())
        return CTransformFilter::Receive(pSample);
    if (!pSample) return E_POINTER;
    BYTE* in = nullptr;
    if (FAILED(pSample->GetPointer(&in)) || !in) return E_FAIL;
    REFERENCE_TIME start = -1, stop = 0;
    if (FAILED(pSample->GetTime(&start, &stop))) start = -1;
    const std::size_t length = std::size_t(std::max(pSample->GetActualDataLength(), 0L));
    if (m_deinterlacer.Watching()) {
        // Whole pictures go straight to the converter; the ones after a run
        // the detector found combed go through the chain.
        m_deinterlacer.Watch(in, length, start);
        return CTransformFilter::Receive(pSample);
    }
    // A picture shorter than the connected size is skipped rather than read past.
    if (!m_deinterlacer.Push(in, length, start)) return S_OK;
    const HRESULT hr = DeliverDeinterlaced();
    // Held back while paused, with nothing shown since the pause: should no
    // later picture come, the worker hands this one on.
    if (m_stillWorker && State() == State_Paused && !m_deliveredWhilePaused.load())
        m_stillWorker->Arm(kStillGrace);
    return hr;
}

void CMyVideoConveFilter::SetStillsAtOnce(bool on) {
    std::unique_ptr<DeadlineWorker> old;
    {
        CAutoLock lock(&m_csFilter);
        CAutoLock receive(&m_csReceive);
        if (!on)
            old = std::move(m_stillWorker);
        else if (!m_stillWorker)
            m_stillWorker = std::make_unique<DeadlineWorker>([this] { EmptyStageForStill(); });
    }
    // Ended outside the locks its action takes.
    old.reset();
}

void CMyVideoConveFilter::EmptyStageForStill() {
    // Waits for a delivery under way: a renderer holding a picture lets go
    // only at Run, a flush or Stop, and then nothing needs doing.
    CAutoLock lock(&m_csReceive);
    if (State() != State_Paused || m_deliveredWhilePaused.load() || !m_deinterlacer.Active() ||
        m_pInput->IsFlushing())
        return;
    m_deinterlacer.Flush();
    DeliverDeinterlaced();
    m_deinterlacer.Reset();
}

HRESULT CMyVideoConveFilter::DeliverDeinterlaced() {
    REFERENCE_TIME start = 0, duration = 0;
    while (m_deinterlacer.Pull(m_deinterlaced, start, duration)) {
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        if (!out) return E_UNEXPECTED;
        BYTE* data = nullptr;
        if (FAILED(out->GetPointer(&data)) || !data) {
            out->Release();
            return E_FAIL;
        }
        const long outSize = out->GetSize();
        if (m_converter.Process(m_deinterlaced.data(), m_deinterlaced.size(), data,
                                std::size_t(std::max(outSize, 0L)), m_brightness.load(),
                                m_saturation.load(), m_hue.load())) {
            const VideoPlan& plan = m_converter.Plan();
            out->SetActualDataLength(long(std::min<std::size_t>(
                std::size_t(outSize),
                std::size_t(plan.outStride) * std::size_t(plan.outHeight) * 3 / 2)));
            REFERENCE_TIME stop = start + duration;
            out->SetTime(&start, &stop);
            out->SetSyncPoint(TRUE);
            hr = m_pOutput->Deliver(out);
            if (hr == S_OK) m_deliveredWhilePaused = true;
        }
        out->Release();
        if (FAILED(hr)) return hr;
        if (hr != S_OK) return hr;  // downstream wants no more
    }
    return S_OK;
}

HRESULT CMyVideoConveFilter::EndOfStream() {
    if (m_deinterlacer.Active()) {
        // The pictures the stage held back are the last of the title.
        CAutoLock lock(&m_csReceive);
        m_deinterlacer.Flush();
        DeliverDeinterlaced();
    }
    return CTransformFilter::EndOfStream();
}

HRESULT CMyVideoConveFilter::EndFlush() {
    {
        // Pictures from before a seek must not come out after it.
        CAutoLock lock(&m_csReceive);
        m_deinterlacer.Reset();
        // A paused renderer now waits for a picture from after the seek.
        m_deliveredWhilePaused = false;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CMyVideoConveFilter::StartStreaming() {
    CAutoLock lock(&m_csReceive);
    // A restart after a stop begins a new stream.
    m_deinterlacer.Reset();
    return S_OK;
}

HRESULT CMyVideoConveFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    const bool wasRunning = State() == State_Running;
    m_deliveredWhilePaused = false;
    const HRESULT hr = CTransformFilter::Pause();
    // Paused while playing: the renderer needs a picture, and the one it
    // needs may be the one the stage holds, with nothing behind it.
    if (wasRunning && m_stillWorker && SUCCEEDED(hr)) m_stillWorker->Arm(kStillGrace);
    return hr;
}

HRESULT CMyVideoConveFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_stillWorker) m_stillWorker->Disarm();
    return CTransformFilter::Stop();
}

HRESULT CMyVideoConveFilter::DecideBufferSize(IMemAllocator* pAllocator,
                                              ALLOCATOR_PROPERTIES* pprop) {
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    if (!pAllocator || !pprop) return E_POINTER;
    const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(&m_pOutput->CurrentMediaType());
    long size = bih ? long(bih->biSizeImage) : 0;
    if (size == 0 && bih) size = bih->biWidth * bih->biHeight * 4;
    pprop->cBuffers = 1;
    pprop->cbBuffer = size;
    pprop->cbAlign = 1;
    pprop->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAllocator->SetProperties(pprop, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < pprop->cBuffers || actual.cbBuffer < pprop->cbBuffer) return E_FAIL;
    return S_OK;
}

HRESULT CMyVideoConveFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    if (!pIn || !pOut || FAILED(pIn->GetPointer(&in)) || FAILED(pOut->GetPointer(&out)) || !in ||
        !out)
        return E_FAIL;
    const long inLength = pIn->GetActualDataLength();
    const long outSize = pOut->GetSize();
    // A picture shorter than the connected size is skipped rather than read past.
    if (!m_converter.Process(in, std::size_t(std::max(inLength, 0L)), out,
                             std::size_t(std::max(outSize, 0L)), m_brightness.load(),
                             m_saturation.load(), m_hue.load()))
        return S_FALSE;
    const std::size_t produced = std::min<std::size_t>(
        std::size_t(outSize), std::size_t(m_converter.Plan().outStride) *
                                  std::size_t(m_converter.Plan().outHeight) * 3 / 2);
    pOut->SetActualDataLength(long(produced));
    return S_OK;
}
