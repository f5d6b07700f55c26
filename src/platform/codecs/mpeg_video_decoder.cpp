/*
 * A framework filter that decodes MPEG-1 and MPEG-2 video into YV12 pictures, blends DVD
 * subpictures into them and delivers them downstream. The video input's media type, parsed by
 * ParseInputType, is the single source of the picture size, aspect and frame time: the output pin
 * builds and checks its types from it through InputPicture, and Pause out of the stopped state
 * opens the decoding core from it. Receive feeds samples to m_core under m_csReceive, and the core
 * calls DeliverPicture for each decoded picture, which fills an output buffer and blends in what
 * the subpicture pin decoded into m_subpictures. Flushes, new segments and sample discontinuities
 * reset the core and mark the next delivered picture as a discontinuity. When the thread budget is
 * at least two, the output pin delivers through a COutputQueue running on its own thread.
 */
#include "platform/codecs/mpeg_video_decoder.h"

#include <cstring>
#include <numeric>

#include "platform/codecs/codecs.h"
#include "platform/framework/mediatype.h"
#include "platform/framework/thread_budget.h"

using codecs::kNoTime;

namespace {

// The sequence header bytes and the picture description of an input type.
bool ParseInputType(const CMediaType& mt, codecs::VideoDecoderCore::Config* config,
                    CMpegVideoDecoder::Picture* picture) {
    // Two layouts are accepted: MPEG-2 video with an MPEG2VIDEOINFO block, and MPEG-1 payload or
    // packet with an MPEG1VIDEOINFO block. With null outputs the function only checks the type.
    if (mt.majortype != MEDIATYPE_Video) return false;
    const BYTE* block = mt.Format();
    const size_t length = mt.FormatLength();
    codecs::VideoDecoderCore::Config c;
    CMpegVideoDecoder::Picture p;
    if (mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO && mt.formattype == FORMAT_MPEG2Video) {
        // Only the fixed part in front of the sequence header is copied into a zeroed struct,
        // because the block continues with a header of varying length; the length check makes sure
        // that whole fixed part is present.
        if (!block || length < offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) return false;
        MPEG2VIDEOINFO info{};
        std::memcpy(static_cast<void*>(&info), block, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
        const size_t at = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
        // length is at least at here, so length - at cannot wrap; a header claiming more bytes
        // than the block holds rejects the type.
        if (info.cbSequenceHeader > length - at) return false;
        c.sequenceHeader.assign(block + at, block + at + info.cbSequenceHeader);
        p.width = info.hdr.bmiHeader.biWidth;
        // A negative height marks a top-down bitmap; only the number of lines matters here.
        p.height = std::abs(info.hdr.bmiHeader.biHeight);
        p.aspectX = int(info.hdr.dwPictAspectRatioX);
        p.aspectY = int(info.hdr.dwPictAspectRatioY);
        p.avgTimePerFrame = info.hdr.AvgTimePerFrame;
        p.bitRate = info.hdr.dwBitRate;
    } else if ((mt.subtype == MEDIASUBTYPE_MPEG1Payload ||
                mt.subtype == MEDIASUBTYPE_MPEG1Packet) &&
               mt.formattype == FORMAT_MPEGVideo) {
        if (!block || length < offsetof(MPEG1VIDEOINFO, bSequenceHeader)) return false;
        MPEG1VIDEOINFO info{};
        std::memcpy(static_cast<void*>(&info), block, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
        const size_t at = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
        if (info.cbSequenceHeader > length - at) return false;
        c.mpeg1 = true;
        c.sequenceHeader.assign(block + at, block + at + info.cbSequenceHeader);
        const BITMAPINFOHEADER& bmi = info.hdr.bmiHeader;
        p.width = bmi.biWidth;
        p.height = std::abs(bmi.biHeight);
        // The splitter stores the aspect in the pels-per-meter fields
        // (width × Y, height × X).
        if (p.width > 0 && p.height > 0 && bmi.biXPelsPerMeter > 0 && bmi.biYPelsPerMeter > 0) {
            // For a 16:9 picture of 720 x 480 the splitter stores biXPelsPerMeter = 720 × 9 = 6480
            // and biYPelsPerMeter = 480 × 16 = 7680, giving 7680 / 480 = 16 and 6480 / 720 = 9.
            p.aspectX = bmi.biYPelsPerMeter / p.height;
            p.aspectY = bmi.biXPelsPerMeter / p.width;
        }
        p.avgTimePerFrame = info.hdr.AvgTimePerFrame;
        p.bitRate = info.hdr.dwBitRate;
    } else {
        return false;
    }
    // Pictures of zero, negative or above 4096 lines or columns reject the type.
    if (p.width <= 0 || p.height <= 0 || p.width > 4096 || p.height > 4096) return false;
    if (p.aspectX <= 0 || p.aspectY <= 0) {
        // Without an aspect the pixels are taken as square: 720 x 576 gives 720:576, which the
        // reduction below turns into 5:4.
        p.aspectX = p.width;
        p.aspectY = p.height;
    }
    // Both terms are positive here, so g is at least 1; 32:18, for example, becomes 16:9.
    const int g = std::gcd(p.aspectX, p.aspectY);
    p.aspectX /= g;
    p.aspectY /= g;
    c.avgTimePerFrame = p.avgTimePerFrame;
    if (config) *config = std::move(c);
    if (picture) *picture = p;
    return true;
}

// YV12 wants even sizes; a picture never shrinks, the odd line is cut.
int Even(int v) {
    // Clears the lowest bit: 481 becomes 480, while 720 stays 720.
    return v & ~1;
}

}  // namespace

// ------------------------------------------------------------------ input pins

CMpegVideoInputPin::CMpegVideoInputPin(CMpegVideoDecoder* filter, HRESULT* phr)
    : CBaseInputPin("Video input", filter, &filter->m_csFilter, phr, "Video"), m_pDecoder(filter) {}

HRESULT CMpegVideoInputPin::CheckMediaType(const CMediaType* pmt) {
    // A null type, and any type ParseInputType refuses, is not accepted.
    return pmt && ParseInputType(*pmt, nullptr, nullptr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpegVideoInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    // A new stream (another title) may keep the picture connection when its
    // pictures fit the agreed type; otherwise that connection has to go.
    CMpegVideoOutputPin* out = m_pDecoder->m_pOutput;
    // The output's current type is checked against the newly connected input's picture; a title of
    // 720 x 576 following one of 720 x 480 fails the height test, and both ends of the output
    // connection are disconnected.
    if (out->IsConnected() && out->CheckMediaType(&out->CurrentMediaType()) != S_OK) {
        ComPtr<IPin> peer(out->GetConnected());
        peer->Disconnect();
        out->Disconnect();
    }
    return S_OK;
}

HRESULT CMpegVideoInputPin::Receive(IMediaSample* pSample) {
    // m_csReceive keeps decoding apart from the Reset, Close and Open calls made by the flush,
    // segment, stop and pause paths.
    CAutoLock lock(&m_pDecoder->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    // With no output connected, samples are accepted and dropped undecoded.
    if (!m_pDecoder->m_pOutput->IsConnected()) return S_OK;
    if (pSample->IsDiscontinuity() == S_OK) {
        // The core is reset before this sample is decoded, so no picture from before the break is
        // mixed with it, and the next delivered picture is flagged.
        m_pDecoder->m_core.Reset();
        m_pDecoder->m_bDiscontinuity = true;
    }
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const long length = pSample->GetActualDataLength();
    REFERENCE_TIME start = kNoTime, stop = 0;
    // An untimed sample passes kNoTime to the core.
    if (FAILED(pSample->GetTime(&start, &stop))) start = kNoTime;
    if (!data || length <= 0) return S_OK;
    hr = m_pDecoder->m_core.Decode(data, size_t(length), start,
                                   [this](const AVFrame& f, REFERENCE_TIME s, REFERENCE_TIME e) {
                                       return m_pDecoder->DeliverPicture(f, s, e);
                                   });
    // Non-failure codes from decoding, such as S_FALSE, are reported upstream as S_OK; only
    // failures travel back.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CMpegVideoInputPin::EndOfStream() {
    {
        CAutoLock lock(&m_pDecoder->m_csReceive);
        // CheckStreaming refuses end of stream while the filter is stopped or the pin is flushing.
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        // The pictures still inside the decoder belong to this stream.
        m_pDecoder->m_core.Drain([this](const AVFrame& f, REFERENCE_TIME s, REFERENCE_TIME e) {
            return m_pDecoder->DeliverPicture(f, s, e);
        });
    }
    // The end of stream is passed on only after the remaining pictures, so it follows them
    // downstream.
    return m_pDecoder->m_pOutput->DeliverEndOfStream();
}

HRESULT CMpegVideoInputPin::BeginFlush() {
    // The base call makes Receive refuse samples until EndFlush; the flush is passed downstream at
    // once.
    CAutoLock lock(&m_pDecoder->m_csFilter);
    CBaseInputPin::BeginFlush();
    return m_pDecoder->m_pOutput->DeliverBeginFlush();
}

HRESULT CMpegVideoInputPin::EndFlush() {
    CAutoLock lock(&m_pDecoder->m_csFilter);
    {
        CAutoLock receive(&m_pDecoder->m_csReceive);
        // Reset under m_csReceive so that it cannot run while Receive is still decoding.
        m_pDecoder->m_core.Reset();
        m_pDecoder->m_bDiscontinuity = true;
    }
    CBaseInputPin::EndFlush();
    return m_pDecoder->m_pOutput->DeliverEndFlush();
}

HRESULT CMpegVideoInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        CAutoLock receive(&m_pDecoder->m_csReceive);
        // Each new segment starts decoding afresh, and its first picture is flagged as a
        // discontinuity.
        m_pDecoder->m_core.Reset();
        m_pDecoder->m_bDiscontinuity = true;
    }
    // The base pin records the segment's start, stop and rate.
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pDecoder->m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}

CSubpictureInputPin::CSubpictureInputPin(CMpegVideoDecoder* filter, HRESULT* phr)
    : CBaseInputPin("Subpicture input", filter, &filter->m_csFilter, phr, "Subpicture"),
      m_pDecoder(filter) {}

HRESULT CSubpictureInputPin::CheckMediaType(const CMediaType* pmt) {
    // Only the DVD subpicture subtype of video is accepted.
    if (!pmt || pmt->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    return pmt->subtype == MEDIASUBTYPE_DVD_SUBPICTURE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSubpictureInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const long length = pSample->GetActualDataLength();
    REFERENCE_TIME start = kNoTime, stop = 0;
    if (FAILED(pSample->GetTime(&start, &stop))) start = kNoTime;
    // Timing follows Receive on the video pin: an untimed sample is decoded with kNoTime.
    if (data && length > 0) m_pDecoder->m_subpictures.Decode(data, size_t(length), start);
    return S_OK;
}

// The picture stream decides when the graph is done; subpictures just stop.
HRESULT CSubpictureInputPin::EndOfStream() {
    // Returns S_FALSE when the pin is not streaming.
    return CheckStreaming() == S_OK ? S_OK : S_FALSE;
}

HRESULT CSubpictureInputPin::EndFlush() {
    // Drops decoded subpictures so that none from before the flush is blended into later pictures.
    m_pDecoder->m_subpictures.Reset();
    return CBaseInputPin::EndFlush();
}

// ------------------------------------------------------------------ output pin

CMpegVideoOutputPin::CMpegVideoOutputPin(CMpegVideoDecoder* filter, HRESULT* phr)
    : CBaseOutputPin("Video output", filter, &filter->m_csFilter, phr, "Output"),
      m_pDecoder(filter) {}

CMpegVideoOutputPin::~CMpegVideoOutputPin() {
    // m_pPosition is created only on the first seeking query, so it may be null here.
    delete m_pPosition;
}

HRESULT CMpegVideoOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // Without this a renderer fed only by this decoder cannot seek: titles
    // without sound would have no position at all.
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        // m_pLock keeps two concurrent queries from creating two pass-through objects.
        CAutoLock lock(m_pLock);
        if (!m_pPosition) {
            HRESULT hr = S_OK;
            // Seeking requests are passed on to whatever feeds pin 0, the video input, and
            // answered under the pin's owner.
            m_pPosition = new CPosPassThru("Pass Through", GetOwner(), &hr, m_pDecoder->GetPin(0));
            if (FAILED(hr)) {
                delete m_pPosition;
                m_pPosition = nullptr;
                return hr;
            }
        }
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpegVideoOutputPin::CheckConnect(IPin* pPin) {
    // The output can connect only after the video input, because every type it offers or accepts
    // comes from the input's picture.
    if (!m_pDecoder->m_pVideo->IsConnected()) return E_UNEXPECTED;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CMpegVideoOutputPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt || pmt->majortype != MEDIATYPE_Video || pmt->subtype != MEDIASUBTYPE_YV12)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (pmt->formattype != FORMAT_VideoInfo2 && pmt->formattype != FORMAT_VideoInfo)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(pmt);
    const auto in = m_pDecoder->InputPicture();
    if (!bmi || in.width <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    // Rows may be wider than the picture (a stride), never narrower; the
    // height is positive: YV12 is always stored top-down.
    if (bmi->biHeight != Even(in.height) || bmi->biWidth < Even(in.width) || (bmi->biWidth & 1))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CMpegVideoOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    // Two types are offered: 0 with VIDEOINFOHEADER2, which carries the aspect, and 1 with
    // VIDEOINFOHEADER, which does not.
    if (iPosition > 1) return VFW_S_NO_MORE_ITEMS;
    const auto in = m_pDecoder->InputPicture();
    // Without a connected, parsable input there is nothing to offer.
    if (in.width <= 0) return VFW_S_NO_MORE_ITEMS;
    const int w = Even(in.width), h = Even(in.height);
    BITMAPINFOHEADER bmi{};
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = w;
    bmi.biHeight = h;
    bmi.biPlanes = 1;
    bmi.biBitCount = 12;
    bmi.biCompression = MakeFourCC('Y', 'V', '1', '2');
    bmi.biSizeImage = DWORD(codecs::Yv12Size(w, h));
    const RECT full{0, 0, w, h};
    const REFERENCE_TIME frame = in.avgTimePerFrame;
    // The bit rate of raw pictures is the bits per picture times pictures per second, UNITS /
    // frame; with a frame time of 400000 (25 per second) that is biSizeImage × 8 × 25. A frame
    // time of 0 or less gives a rate of 0.
    const DWORD rate = frame > 0 ? DWORD(double(bmi.biSizeImage) * 8 * UNITS / frame) : 0;

    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_YV12);
    pmt->SetSampleSize(bmi.biSizeImage);
    pmt->SetTemporalCompression(FALSE);
    if (iPosition == 0) {
        VIDEOINFOHEADER2 vih{};
        vih.rcSource = full;
        vih.rcTarget = full;
        vih.dwBitRate = rate;
        vih.AvgTimePerFrame = frame;
        vih.dwPictAspectRatioX = DWORD(in.aspectX);
        vih.dwPictAspectRatioY = DWORD(in.aspectY);
        vih.bmiHeader = bmi;
        pmt->SetFormatType(&FORMAT_VideoInfo2);
        pmt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    } else {
        VIDEOINFOHEADER vih{};
        vih.rcSource = full;
        vih.rcTarget = full;
        vih.dwBitRate = rate;
        vih.AvgTimePerFrame = frame;
        vih.bmiHeader = bmi;
        pmt->SetFormatType(&FORMAT_VideoInfo);
        pmt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    }
    return S_OK;
}

HRESULT CMpegVideoOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(&CurrentMediaType());
    if (!bmi) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *pProp;
    // At least four buffers, each holding a whole picture at the agreed stride, are asked for.
    want.cBuffers = std::max<long>(want.cBuffers, 4);
    want.cbBuffer =
        std::max<long>(want.cbBuffer, long(codecs::Yv12Size(bmi->biWidth, bmi->biHeight)));
    want.cbAlign = std::max<long>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // An allocator granting smaller buffers fails the connection; fewer than four buffers are
    // accepted as long as there is one.
    if (actual.cbBuffer < want.cbBuffer || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

HRESULT CMpegVideoOutputPin::Active() {
    {
        CAutoLock queueLock(&m_queueLock);
        // The queue is made once per run, only when connected and when the thread budget allows a
        // second thread; m_queueLock guards it against Deliver reading it at the same moment.
        if (IsConnected() && !m_pQueue && framework::ThreadBudget() >= 2) {
            HRESULT hr = S_OK;
            auto* queue = new (std::nothrow)
                COutputQueue(GetConnected(), &hr, FALSE, TRUE, 1, FALSE, 4, THREAD_PRIORITY_NORMAL);
            if (!queue) return E_OUTOFMEMORY;
            if (FAILED(hr)) {
                delete queue;
                return hr;
            }
            m_pQueue.reset(queue);
        }
    }
    return CBaseOutputPin::Active();
}

HRESULT CMpegVideoOutputPin::Inactive() {
    std::shared_ptr<COutputQueue> queue;
    {
        CAutoLock queueLock(&m_queueLock);
        // Taken out under the lock, so later deliveries find no queue and go straight to the
        // connected pin.
        queue.swap(m_pQueue);
    }
    queue.reset();  // outside the lock: its thread may still be delivering
    return CBaseOutputPin::Inactive();
}

std::shared_ptr<COutputQueue> CMpegVideoOutputPin::Queue() {
    CAutoLock queueLock(&m_queueLock);
    // A shared copy keeps the queue alive for a caller even when Inactive swaps it out meanwhile.
    return m_pQueue;
}

HRESULT CMpegVideoOutputPin::Deliver(IMediaSample* pSample) {
    const auto queue = Queue();
    if (!queue) return CBaseOutputPin::Deliver(pSample);
    // The caller's ComPtr keeps its own reference, so this extra one balances the one the queue
    // releases.
    pSample->AddRef();  // the queue takes a reference over
    return queue->Receive(pSample);
}

HRESULT CMpegVideoOutputPin::DeliverEndOfStream() {
    const auto queue = Queue();
    if (!queue) return CBaseOutputPin::DeliverEndOfStream();
    // The end of stream goes through the queue, so it reaches the renderer after the samples
    // queued before it.
    queue->EOS();
    return S_OK;
}

HRESULT CMpegVideoOutputPin::DeliverBeginFlush() {
    const auto queue = Queue();
    if (!queue) return CBaseOutputPin::DeliverBeginFlush();
    queue->BeginFlush();
    return S_OK;
}

HRESULT CMpegVideoOutputPin::DeliverEndFlush() {
    const auto queue = Queue();
    if (!queue) return CBaseOutputPin::DeliverEndFlush();
    queue->EndFlush();
    return S_OK;
}

HRESULT CMpegVideoOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    const auto queue = Queue();
    if (!queue) return CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
    queue->NewSegment(tStart, tStop, dRate);
    return S_OK;
}

// ------------------------------------------------------------------ filter

CUnknown* CMpegVideoDecoder::CreateInstance(IUnknown* pUnk, HRESULT* phr) {
    // A failure while constructing any pin deletes the half-built filter and returns null.
    auto* f = new CMpegVideoDecoder(pUnk, phr);
    if (phr && FAILED(*phr)) {
        delete f;
        return nullptr;
    }
    return f;
}

CMpegVideoDecoder::CMpegVideoDecoder(IUnknown* pUnk, HRESULT* phr)
    : CBaseFilter("MPEG-2 video decoder", pUnk, &m_csFilter, CLSID_MpegDecoder, phr) {
    HRESULT hr = S_OK;
    // All three pins share hr; a failure in any of them is reported through phr.
    m_pVideo = new CMpegVideoInputPin(this, &hr);
    m_pSubpicture = new CSubpictureInputPin(this, &hr);
    m_pOutput = new CMpegVideoOutputPin(this, &hr);
    if (phr && FAILED(hr)) *phr = hr;
}

CMpegVideoDecoder::~CMpegVideoDecoder() {
    delete m_pVideo;
    delete m_pSubpicture;
    delete m_pOutput;
}

HRESULT CMpegVideoDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // The palette interface is the only one added to the base filter's.
    if (riid == IID_IDvdSubpicturePalette) return GetInterfaceAs<IDvdSubpicturePalette>(this, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpegVideoDecoder::SetPalette(const std::uint32_t* ycrcb, int count) {
    // 0 hands colour choice back to the decoder, 16 is a full table; any other count is refused.
    if (count != 0 && count != 16) return E_INVALIDARG;
    if (count && !ycrcb) return E_POINTER;
    m_subpictures.SetPalette(ycrcb, count);
    return S_OK;
}

CBasePin* CMpegVideoDecoder::GetPin(int n) {
    // The order matters: the output's position pass-through is bound to pin 0, the video input.
    switch (n) {
        case 0:
            return m_pVideo;
        case 1:
            return m_pSubpicture;
        case 2:
            return m_pOutput;
        default:
            return nullptr;
    }
}

CMpegVideoDecoder::Picture CMpegVideoDecoder::InputPicture() const {
    Picture p;
    // A disconnected input, or a type that fails to parse, leaves the picture empty with width 0,
    // which the output pin takes as having nothing to offer.
    if (m_pVideo && m_pVideo->IsConnected())
        ParseInputType(m_pVideo->CurrentMediaType(), nullptr, &p);
    return p;
}

HRESULT CMpegVideoDecoder::OpenDecoder() {
    codecs::VideoDecoderCore::Config config;
    if (!ParseInputType(m_pVideo->CurrentMediaType(), &config, nullptr))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The core may use as many threads as the framework's budget allows.
    config.threads = framework::ThreadBudget();
    HRESULT hr = m_core.Open(config);
    if (FAILED(hr)) return hr;
    // The first picture after opening is flagged as a discontinuity.
    m_bDiscontinuity = true;
    return m_subpictures.Open();
}

HRESULT CMpegVideoDecoder::Pause() {
    CAutoLock lock(&m_csFilter);
    // The core is opened only on leaving the stopped state, under m_csReceive; when opening fails
    // the state change fails with it.
    if (m_State == State_Stopped && m_pVideo->IsConnected()) {
        CAutoLock receive(&m_csReceive);
        HRESULT hr = OpenDecoder();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = CBaseFilter::Pause();
    // Nothing will ever arrive on an unconnected input: end the output's stream now.
    if (SUCCEEDED(hr) && !m_pVideo->IsConnected() && m_pOutput->IsConnected())
        m_pOutput->DeliverEndOfStream();
    return hr;
}

HRESULT CMpegVideoDecoder::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Refuse new samples and free a thread blocked on an output buffer before
    // waiting for the streaming thread to leave the decoder.
    if (m_pVideo->IsConnected()) m_pVideo->Inactive();
    // Inactive on the subpicture pin stops it from accepting further samples.
    if (m_pSubpicture->IsConnected()) m_pSubpicture->Inactive();
    if (m_pOutput->IsConnected()) m_pOutput->Inactive();
    {
        CAutoLock receive(&m_csReceive);
        // The core is closed only after every pin is inactive and under m_csReceive, so no Receive
        // is still inside it.
        m_core.Close();
        m_subpictures.Reset();
    }
    return CBaseFilter::Stop();
}

HRESULT CMpegVideoDecoder::DeliverPicture(const AVFrame& frame, REFERENCE_TIME start,
                                          REFERENCE_TIME stop) {
    // After a seek the splitter starts up to a second and a half early, so
    // that a whole group of pictures leads up to the position; pictures that
    // end before the segment starts only feed the decoder. Delivered, they
    // would be the paused picture and a burst of late ones when running.
    if (stop <= 0) return S_OK;
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(&m_pOutput->CurrentMediaType());
    if (!bmi) return E_UNEXPECTED;
    // biWidth is the row length in bytes of the luma plane, which may exceed the picture's width.
    const int stride = bmi->biWidth, height = bmi->biHeight;
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    ComPtr<IMediaSample> sample;
    sample.Attach(out);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    const size_t size = codecs::Yv12Size(stride, height);
    // A buffer smaller than the agreed YV12 size is refused rather than written past its end.
    if (!buffer || size_t(sample->GetSize()) < size) return E_UNEXPECTED;

    // The view covers the smaller of the picture and the buffer: a 720 x 480 picture in 768-byte
    // rows gives a view 720 wide, and the columns beyond it are blacked below.
    codecs::PlanarPicture view = codecs::Yv12View(buffer, std::min(Even(frame.width), stride),
                                                  std::min(Even(frame.height), height), stride);
    if (frame.width < stride || frame.height < height) {
        // Black around a picture smaller than the agreed one.
        std::memset(buffer, 16, size_t(stride) * height);
        std::memset(buffer + size_t(stride) * height, 128, size - size_t(stride) * height);
    }
    codecs::CopyFrame(frame, view);
    // Subpictures due at the picture's start time are blended in after the picture has been
    // copied.
    m_subpictures.BlendInto(view, start);

    sample->SetActualDataLength(long(size));
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetPreroll(FALSE);
    sample->SetDiscontinuity(m_bDiscontinuity ? TRUE : FALSE);
    sample->SetMediaTime(nullptr, nullptr);
    // Only the first picture after a reset, flush, new segment or opening carries the
    // discontinuity flag.
    m_bDiscontinuity = false;
    return m_pOutput->Deliver(sample.Get());
}
