#include "encoding/conv_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "profiles/profile.h"

#include "profiles/frame_rate.h"

namespace {
// Counts the pictures offered to the preview while it is on; every fifth goes.
std::atomic<unsigned long> g_previewCalls{0};
}  // namespace

// ---------------------------------------------------------------- filter

CConvFilter::CConvFilter() : CBaseFilter("", nullptr, &m_csFilter, CLSID_ConvFilter) {}

CConvFilter* CConvFilter::Create(HRESULT* phr) {
    auto fail = [phr](CConvFilter* made) -> CConvFilter* {
        delete made;
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    };
    CConvFilter* f = new (std::nothrow) CConvFilter();
    if (!f) return fail(nullptr);
    HRESULT hr = S_OK;
    f->m_pAudioPin = new (std::nothrow) CAudioInPin(f, &hr);
    if (!f->m_pAudioPin || FAILED(hr)) return fail(f);
    f->m_pVideoPin = new (std::nothrow) CVideoInPin(f, &hr);
    if (!f->m_pVideoPin || FAILED(hr)) return fail(f);
    f->m_pPreviewPin = new (std::nothrow) CVideoPrePin(f, &hr);
    if (!f->m_pPreviewPin || FAILED(hr)) return fail(f);
    f->m_nPins = 3;
    if (phr) *phr = S_OK;
    return f;
}

CConvFilter::~CConvFilter() {
    delete m_pPosition;
    delete m_pPreviewPin;
    delete m_pVideoPin;
    delete m_pAudioPin;
}

HRESULT CConvFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        CAutoLock lock(&m_csFilter);
        if (!m_pPosition) {
            HRESULT hr = S_OK;
            m_pPosition =
                new (std::nothrow) CPosPassThru("Conv position", GetOwner(), &hr, m_pAudioPin);
            if (!m_pPosition) return E_OUTOFMEMORY;
            if (FAILED(hr)) {
                delete m_pPosition;
                m_pPosition = nullptr;
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
        }
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CConvFilter::GetPin(int n) {
    switch (n < m_nPins ? n : -1) {
        case 0:
            return m_pAudioPin;
        case 1:
            return m_pVideoPin;
        case 2:
            return m_pPreviewPin;
        default:
            return nullptr;
    }
}

void CConvFilter::SetWriter(CMediaWriter* writer) {
    CAutoLock lock(&m_csFilter);
    m_pWriter = writer;
    // Where this entry's pictures start: after every picture handed in, not
    // after those the encoder has taken (with an encoder thread some wait).
    m_entryPictureStart = writer ? writer->WrittenSeconds() : 0;
    m_soundAligned = false;
}

void CConvFilter::SetWindow(REFERENCE_TIME start, REFERENCE_TIME stop) {
    CAutoLock lock(&m_csFilter);
    m_windowStart = start;
    m_windowStop = stop;
}

double CConvFilter::FrameDurationFor(int frameRate) {
    return profiles::FrameDuration100ns(frameRate);
}

void CConvFilter::ResetPreviewCounter() {
    g_previewCalls = 0;
}

HRESULT CConvFilter::Stop() {
    HRESULT hr = CBaseFilter::Stop();
    WakeWaiters();
    return hr;
}

HRESULT CConvFilter::Pause() {
    HRESULT hr = CBaseFilter::Pause();
    WakeWaiters();
    return hr;
}

HRESULT CConvFilter::Run(REFERENCE_TIME tStart) {
    HRESULT hr = CBaseFilter::Run(tStart);
    WakeWaiters();
    return hr;
}

void CConvFilter::WakeWaiters() {
    { std::lock_guard<std::mutex> lock(m_gateMutex); }
    m_gateCv.notify_all();
}

bool CConvFilter::WaitWhilePaused(const CConvInPin* pin) {
    if (m_writeFailed) return false;
    // Every sample of a running graph: no lock.
    if (State() == State_Running) return true;
    if (State() == State_Stopped) return false;
    std::unique_lock<std::mutex> lock(m_gateMutex);
    m_gateCv.wait(lock, [&] { return State() != State_Paused || pin->IsFlushing(); });
    return State() == State_Running && !pin->IsFlushing();
}

void CConvFilter::CheckWriter() {
    if (!m_pWriter->WriteFailed() || m_writeFailed.exchange(true)) return;
    NotifyEvent(EC_ERRORABORT, LONG_PTR(E_FAIL), 0);
}

HRESULT CConvFilter::ReceiveVideo(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    if (!m_pWriter || !m_pWriter->HasVideoStream()) return S_OK;

    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timeResult = pSample->GetTime(&start, &stop);
    if (FAILED(timeResult)) {
        // No times: the picture is taken to follow the previous one.
        start = m_lastVideoStop;
        stop = start + REFERENCE_TIME(m_frameDuration);
    } else if (timeResult == VFW_S_NO_STOP_TIME) {
        stop = start + REFERENCE_TIME(m_frameDuration);
    }
    m_lastVideoStop = stop;
    if (stop < m_windowStart || start > m_windowStop) return S_OK;
    start -= m_windowStart;
    stop -= m_windowStart;

    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data) return S_OK;
    const long length = pSample->GetActualDataLength();

    PreviewCopy(data, length);

    const std::size_t bytes = std::size_t(std::max(length, 0L));
    if (m_frameDuration <= 0) {
        // Without a frame rate there is no output clock to fill: one picture each.
        CAutoLock lock(&m_csWriter);
        m_pWriter->WriteVideoFrame(data, bytes);
        CheckWriter();
        FillSilence(stop);
        return S_OK;
    }
    // The output clock stops at the window's end, where the sound is cut too: a
    // picture straddling it would otherwise add up to a frame the sound lacks.
    const REFERENCE_TIME end = m_windowStop - m_windowStart;
    if (stop > end) stop = end;
    // One picture may stand for many output frames; a pause or a stop takes
    // effect between them.
    for (const CConvInPin* pin = m_pVideoPin; WaitWhilePaused(pin);) {
        CAutoLock lock(&m_csWriter);
        if (m_videoPosition >= stop) break;
        const int written = m_pWriter->WriteVideoFrame(data, bytes);
        CheckWriter();
        if (written != 0) break;
        // Counted in pictures: adding a rounded duration each time would drift.
        m_videoPosition = std::llround(double(++m_videoFrames) * m_frameDuration);
    }
    CAutoLock lock(&m_csWriter);
    FillSilence(m_videoPosition);
    return S_OK;
}

// A title without sound, converted under a profile with sound: the file's
// sound track carries silence as long as the pictures, so it neither ends
// early nor leaves a merged file's later titles out of step.
void CConvFilter::FillSilence(REFERENCE_TIME upTo) {
    if (m_pAudioPin->IsConnected() || !m_pWriter->HasAudioStream()) return;
    const EncoderSettings* s = m_pWriter->Settings();
    if (!s || s->SampleRate <= 0 || s->Channel <= 0) return;
    if (!m_soundAligned) {
        // In a merged file the silence starts with this entry's pictures too.
        m_soundAligned = true;
        m_pWriter->AlignSound(m_entryPictureStart);
    }
    const std::int64_t due = std::int64_t(upTo) * s->SampleRate / UNITS;
    if (due <= m_silentSamples) return;
    const std::vector<std::uint8_t> zeros(std::size_t(due - m_silentSamples) * 2 * std::size_t(s->Channel), 0);
    m_pWriter->WriteAudioSamples(zeros.data(), zeros.size());
    m_silentSamples = due;
}

HRESULT CConvFilter::ReceiveAudio(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    if (!m_pWriter || !m_pWriter->HasAudioStream()) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    // Sound without times is written where it falls in the stream.
    const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
    if (timed) {
        if (stop < m_windowStart || start > m_windowStop) return S_OK;
    } else {
        start = m_audioPosition;
    }
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data) return S_OK;
    long length = pSample->GetActualDataLength();
    // A block running past the window's end is cut there, as the pictures
    // are: the file's sound then ends with its pictures.
    if (const WAVEFORMATEX* format = GetWaveFormat(&m_pAudioPin->CurrentMediaType());
        timed && format && format->nBlockAlign && stop > m_windowStop && stop > start && length > 0) {
        const long frames = length / format->nBlockAlign;
        const double kept = double(m_windowStop - start) / double(stop - start);
        length = long(double(frames) * kept) * format->nBlockAlign;
    }
    CAutoLock lock(&m_csWriter);
    if (!m_soundAligned && timed) {
        // The first sound starts where it lies against the window start (it
        // may begin before it, or after the first pictures), on the clock of
        // the pictures this sink writes.
        m_soundAligned = true;
        m_pWriter->AlignSound(m_entryPictureStart + double(start - m_windowStart) / 1e7);
    }
    m_audioPosition = start;
    const WAVEFORMATEX* wfe = GetWaveFormat(&m_pAudioPin->CurrentMediaType());
    m_bytesPerSecond = wfe ? wfe->nAvgBytesPerSec : 0;
    m_blockAlign = wfe && wfe->nBlockAlign ? wfe->nBlockAlign : 1;
    const std::size_t bytes = std::size_t(std::max(length, 0L));
    if (!timed || m_bytesPerSecond <= 0) {
        // Nothing to place it by: after everything held, as it comes.
        ReleaseHeldSound(true);
        m_pWriter->WriteAudioSamples(data, bytes);
        if (m_bytesPerSecond > 0 && m_audioEnd != kNoAudioEnd)
            m_audioEnd += REFERENCE_TIME(bytes) * UNITS / m_bytesPerSecond;
        CheckWriter();
        return S_OK;
    }
    if (m_audioEnd != kNoAudioEnd) {
        const REFERENCE_TIME hole = start - m_audioEnd;
        if (hole < -kOverlapSlack) {
            CutHeldSound(start);
            // What could not be taken back (it reached the writer already)
            // is left out of this sound instead.
            if (m_audioEnd > start) {
                const std::size_t skip = std::min(
                    bytes, std::size_t((m_audioEnd - start) * m_bytesPerSecond / UNITS / m_blockAlign * m_blockAlign));
                data += skip;
                length -= long(skip);
                start += REFERENCE_TIME(skip) * UNITS / m_bytesPerSecond;
            }
        } else if (hole > kAudioHole && hole < kLongestAudioHole) {
            // Sound lost to a damaged stretch of the disc leaves a hole in the
            // times: silence fills it, so that the sound after it stays with
            // its pictures.
            std::vector<BYTE> silence(std::size_t(hole * m_bytesPerSecond / UNITS / m_blockAlign * m_blockAlign));
            HoldSound(silence.data(), silence.size(), m_audioEnd, start);
        }
    }
    const std::size_t kept = std::size_t(std::max(length, 0L));
    HoldSound(data, kept, start, start + REFERENCE_TIME(kept) * UNITS / m_bytesPerSecond);
    ReleaseHeldSound(false);
    CheckWriter();
    return S_OK;
}

void CConvFilter::HoldSound(const BYTE* data, std::size_t length, REFERENCE_TIME start, REFERENCE_TIME end) {
    if (length > 0) m_heldSound.push_back({std::vector<BYTE>(data, data + length), start, end});
    // Sound left out whole (it lay over sound written already) moves no end.
    m_audioEnd = std::max(m_audioEnd, end);
}

void CConvFilter::ReleaseHeldSound(bool all) {
    while (!m_heldSound.empty() && (all || m_audioEnd - m_heldSound.front().start > kHeldSound)) {
        const HeldSound& h = m_heldSound.front();
        m_pWriter->WriteAudioSamples(h.bytes.data(), h.bytes.size());
        m_heldSound.pop_front();
    }
}

void CConvFilter::CutHeldSound(REFERENCE_TIME at) {
    while (!m_heldSound.empty() && m_heldSound.back().start >= at) {
        m_audioEnd = m_heldSound.back().start;
        m_heldSound.pop_back();
    }
    if (!m_heldSound.empty() && m_heldSound.back().end > at) {
        HeldSound& h = m_heldSound.back();
        const std::size_t keep = std::size_t((at - h.start) * m_bytesPerSecond / UNITS / m_blockAlign * m_blockAlign);
        h.bytes.resize(std::min(keep, h.bytes.size()));
        h.end = h.start + REFERENCE_TIME(h.bytes.size()) * UNITS / m_bytesPerSecond;
        m_audioEnd = h.end;
    }
}

void CConvFilter::OnInputEnded(const CConvInPin* pin) {
    CAutoLock lock(&m_csWriter);
    if (pin == m_pAudioPin) m_audioEnded = true;
    if (pin == m_pVideoPin) m_videoEnded = true;
    const bool pictures = m_pVideoPin->IsConnected() && m_pWriter && m_pWriter->HasVideoStream() && m_frameDuration > 0;
    if (!m_audioEnded || (pictures && !m_videoEnded) || !m_pWriter || m_heldSound.empty()) return;
    if (pictures && m_videoFrames > 0) CutHeldSound(m_videoPosition + m_windowStart);
    ReleaseHeldSound(true);
    CheckWriter();
}

void CConvFilter::CheckComplete() {
    CAutoLock lock(&m_csFilter);
    if (m_pAudioPin->IsConnected() && !m_pAudioPin->AtEndOfStream()) return;
    if (m_pVideoPin->IsConnected() && !m_pVideoPin->AtEndOfStream()) return;
    // Once: a repeated end of stream must not make the job finish an item twice.
    if (m_completeSent) return;
    m_completeSent = true;
    NotifyEvent(EC_COMPLETE, S_OK, LONG_PTR(static_cast<IBaseFilter*>(this)));
}

void CConvFilter::PreviewCopy(const BYTE* data, long length) {
    if (!m_previewOn) return;
    if (g_previewCalls.fetch_add(1) % 5 != 0) return;

    const LONG w = m_videoHeader.biWidth, h = m_videoHeader.biHeight;
    const LONG stride = m_pPreviewPin->RendererStride();
    if (w <= 0 || h <= 0 || stride < w) return;
    if (length < long(w) * h * 3 / 2) return;

    IMediaSample* sample = nullptr;
    // Never wait for the renderer: a preview without a free buffer is skipped.
    if (FAILED(m_pPreviewPin->GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)) ||
        !sample)
        return;
    BYTE* out = nullptr;
    const long needed = long(stride) * h + 2 * long(stride / 2) * (h / 2);
    if (FAILED(sample->GetPointer(&out)) || !out || sample->GetSize() < needed) {
        sample->Release();
        return;
    }
    const BYTE* src = data;
    BYTE* dst = out;
    for (LONG r = 0; r < h; ++r, src += w, dst += stride) std::memcpy(dst, src, std::size_t(w));
    for (int plane = 0; plane < 2; ++plane)
        for (LONG r = 0; r < h / 2; ++r, src += w / 2, dst += stride / 2)
            std::memcpy(dst, src, std::size_t(w / 2));
    sample->SetActualDataLength(std::min(long(w) * h * 3 / 2, sample->GetSize()));
    sample->SetTime(nullptr, nullptr);
    m_pPreviewPin->Queue(sample);
}

// ---------------------------------------------------------------- inputs

CConvInPin::CConvInPin(const char* objectName, CConvFilter* pFilter, HRESULT* phr,
                       const char* pName)
    : CBaseInputPin(objectName, pFilter, &pFilter->m_csFilter, phr, pName), m_pConv(pFilter) {}

HRESULT CConvInPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    m_proposed = *pmt;
    return S_OK;
}

HRESULT CConvInPin::BeginFlush() {
    HRESULT hr = CBaseInputPin::BeginFlush();
    m_pConv->WakeWaiters();
    return hr;
}

HRESULT CConvInPin::EndFlush() { return CBaseInputPin::EndFlush(); }

HRESULT CConvInPin::EndOfStream() {
    m_pConv->OnInputEnded(this);
    CAutoLock lock(&m_pConv->m_csFilter);
    m_bEndOfStream = true;
    m_pConv->CheckComplete();
    return S_OK;
}

CAudioInPin::CAudioInPin(CConvFilter* pFilter, HRESULT* phr)
    : CConvInPin("CAudioInPin", pFilter, phr, "Audio In") {}

HRESULT CAudioInPin::Receive(IMediaSample* pSample) {
    if (!m_pConv->WaitWhilePaused(this)) return m_pConv->m_writeFailed ? S_FALSE : S_OK;
    m_pConv->ReceiveAudio(pSample);
    return m_pConv->m_writeFailed ? S_FALSE : S_OK;
}

CVideoInPin::CVideoInPin(CConvFilter* pFilter, HRESULT* phr)
    : CConvInPin("CVideoInPin", pFilter, phr, "Video In") {}

HRESULT CVideoInPin::CompleteConnect(IPin* pReceivePin) {
    if (const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(&m_proposed))
        m_pConv->m_videoHeader = *bih;
    m_pConv->m_pPreviewPin->SetOfferedType(m_proposed);
    return CConvInPin::CompleteConnect(pReceivePin);
}

HRESULT CVideoInPin::Receive(IMediaSample* pSample) {
    // A lost file: upstream may stop sending (S_FALSE) rather than decode on.
    if (!m_pConv->WaitWhilePaused(this)) return m_pConv->m_writeFailed ? S_FALSE : S_OK;
    m_pConv->ReceiveVideo(pSample);
    return m_pConv->m_writeFailed ? S_FALSE : S_OK;
}

// ---------------------------------------------------------------- preview output

CVideoPrePin::CVideoPrePin(CConvFilter* pFilter, HRESULT* phr)
    : CBaseOutputPin("CVideoPrePin", pFilter, &pFilter->m_csFilter, phr, "Video Pre"),
      m_pConv(pFilter) {}

CVideoPrePin::~CVideoPrePin() {
    delete m_pOutputQueue;
}

void CVideoPrePin::SetOfferedType(const CMediaType& mt) {
    m_offered = mt;
}

HRESULT CVideoPrePin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    if (const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(pmt)) m_rendererStride = bih->biWidth;
    return S_OK;
}

HRESULT CVideoPrePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!pMediaType) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(&m_offered)) m_header = *bih;
    *pMediaType = m_offered;
    return S_OK;
}

HRESULT CVideoPrePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    if (!pAlloc || !pProp) return E_POINTER;
    const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(&m_mt);
    const BITMAPINFOHEADER& h = bih ? *bih : m_header;
    long size = long(h.biSizeImage);
    if (size == 0) size = h.biWidth * h.biHeight * 4;
    pProp->cBuffers = 5;
    pProp->cbBuffer = size;
    pProp->cbAlign = 1;
    pProp->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < 5 || actual.cbBuffer < pProp->cbBuffer) return E_FAIL;
    return S_OK;
}

HRESULT CVideoPrePin::Active() {
    {
        CAutoLock queueLock(&m_queueLock);
        if (IsConnected() && !m_pOutputQueue) {
            HRESULT hr = S_OK;
            m_pOutputQueue = new (std::nothrow)
                COutputQueue(GetConnected(), &hr, FALSE, TRUE, 5, FALSE, 5, THREAD_PRIORITY_NORMAL);
            if (!m_pOutputQueue) return E_OUTOFMEMORY;
            if (FAILED(hr)) {
                delete m_pOutputQueue;
                m_pOutputQueue = nullptr;
                return hr;
            }
        }
    }
    return CBaseOutputPin::Active();
}

HRESULT CVideoPrePin::Inactive() {
    {
        CAutoLock queueLock(&m_queueLock);
        delete m_pOutputQueue;
        m_pOutputQueue = nullptr;
    }
    return CBaseOutputPin::Inactive();
}

HRESULT CVideoPrePin::Queue(IMediaSample* pSample) {
    CAutoLock queueLock(&m_queueLock);
    if (!m_pOutputQueue) {
        pSample->Release();
        return S_OK;
    }
    return m_pOutputQueue->Receive(pSample);
}

HRESULT CVideoPrePin::DeliverEndOfStream() {
    CAutoLock queueLock(&m_queueLock);
    if (m_pOutputQueue) m_pOutputQueue->EOS();
    return S_OK;
}

HRESULT CVideoPrePin::Notify(IBaseFilter*, Quality) {
    return S_OK;
}
