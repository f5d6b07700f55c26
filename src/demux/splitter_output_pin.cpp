/*
 * Carries parsed packets from the splitter to a downstream DirectShow pin. The demuxing thread
 * calls QueuePacket, which puts packets into a locked CPacketQueue, with end of stream as a null
 * packet; each pin's worker thread (ThreadProc) drains its queue, and DeliverPacket turns each
 * packet into an IMediaSample. Flushes coordinate the two threads through m_hrDeliver,
 * m_fFlushing, m_fFlushed and the m_eEndFlush event. IMediaSeeking calls on a pin are forwarded to
 * the filter. The MPEG pin shifts timestamps across clock jumps before the base delivery.
 */
#include "demux/splitter_output_pin.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "demux/base_splitter.h"

namespace {
constexpr int kMaxQueueBytes = 209715200;  // 200 MiB on one queue blocks the worker
}

void Packet::Append(const Packet& p) {
    size_t oldSize = data.size(), newSize = oldSize + p.data.size();
    // Growth adds at least 1024 bytes or the whole new size to the current capacity: capacity 1000
    // holding 900 bytes plus 200 reserves 2100.
    if (newSize > data.capacity()) data.reserve(data.capacity() + std::max<size_t>(1024, newSize));
    data.insert(data.end(), p.data.begin(), p.data.end());
    (void)oldSize;
}

// ---------------------------------------------------------------- CPacketQueue

void CPacketQueue::Add(std::unique_ptr<Packet> p) {
    CAutoLock lock(&m_cs);
    if (p) {
        // m_size counts every added byte, including bytes merged into the previous packet, and
        // Remove subtracts the merged size, so the total stays in step.
        m_size += int(p->GetDataSize());
        // Untimed continuation data joins the packet before it: fewer, larger samples.
        if (p->bAppendable && !p->bDiscontinuity && !p->pmt && p->rtStart == Packet::INVALID_TIME &&
            !m_list.empty() && m_list.back() && m_list.back()->rtStart != Packet::INVALID_TIME) {
            m_list.back()->Append(*p);
            return;
        }
    }
    // A null packet (end of stream) is queued as a real entry; it counts toward GetCount but not
    // m_size.
    m_list.push_back(std::move(p));
}

std::unique_ptr<Packet> CPacketQueue::Remove() {
    CAutoLock lock(&m_cs);
    // Returns null both when the queue is empty and for a queued end-of-stream entry; callers tell
    // them apart by GetCount under the same lock.
    if (m_list.empty()) return nullptr;
    std::unique_ptr<Packet> p = std::move(m_list.front());
    m_list.pop_front();
    if (p) m_size -= int(p->GetDataSize());
    return p;
}

void CPacketQueue::RemoveAll() {
    CAutoLock lock(&m_cs);
    m_size = 0;
    m_list.clear();
}

int CPacketQueue::GetCount() {
    CAutoLock lock(&m_cs);
    return int(m_list.size());
}

int CPacketQueue::GetSize() {
    CAutoLock lock(&m_cs);
    return m_size;
}

// ---------------------------------------------------------------- CBaseSplitterOutputPin

CBaseSplitterOutputPin::CBaseSplitterOutputPin(std::vector<CMediaType> mts, const char* pName,
                                               CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                               int nBuffers)
    : CBaseOutputPin("CBaseSplitterOutputPin", pFilter, pLock, phr, pName),
      m_mts(std::move(mts)),
      m_nBuffers(std::max(nBuffers, 1)) {
    // Only the first offered type sets m_discontinuousType here; SetOfferedType updates it later.
    if (!m_mts.empty()) m_discontinuousType = IsDiscontinuousType(m_mts.front());
}

CBaseSplitterOutputPin::~CBaseSplitterOutputPin() {
    EndDelivery();
}

void CBaseSplitterOutputPin::EndDelivery() {
    if (ThreadExists()) {
        // Any request makes ThreadProc reply and return; Close then releases the thread.
        CallWorker(0);
        Close();
    }
}

CBaseSplitterFilter* CBaseSplitterOutputPin::SplitterFilter() const {
    return static_cast<CBaseSplitterFilter*>(m_pFilter);
}

HRESULT CBaseSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // IMediaSeeking is answered by the pin itself, and its methods forward to the filter.
    if (riid == IID_IMediaSeeking) return GetInterfaceAs<IMediaSeeking>(this, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

void CBaseSplitterOutputPin::SetOfferedType(const CMediaType& mt) {
    CAutoLock lock(&m_csMts);  // also called from stream selection on the application thread
    m_mts.clear();
    m_mts.push_back(mt);
    // After this, GetMediaType lists only mt and CheckMediaType accepts only mt.
    m_discontinuousType = IsDiscontinuousType(mt);
}

bool CBaseSplitterOutputPin::IsDiscontinuousType(const CMediaType& mt) const {
    // Text, script, subtitle and the three subpicture types count as sparse; QueuePacket may
    // deliver these at once.
    return mt.majortype == MEDIATYPE_Text || mt.majortype == MEDIATYPE_ScriptCommand ||
           mt.majortype == MEDIATYPE_Subtitle || mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE ||
           mt.subtype == MEDIASUBTYPE_SVCD_SUBPICTURE || mt.subtype == MEDIASUBTYPE_CVD_SUBPICTURE;
}

HRESULT CBaseSplitterOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    CAutoLock lock(&m_csMts);
    if (iPosition < 0) return E_INVALIDARG;
    if (size_t(iPosition) >= m_mts.size()) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_mts[size_t(iPosition)];
    return S_OK;
}

HRESULT CBaseSplitterOutputPin::CheckMediaType(const CMediaType* pmt) {
    CAutoLock lock(&m_csMts);
    for (const CMediaType& mt : m_mts)
        if (mt == *pmt) return S_OK;
    return E_INVALIDARG;
}

HRESULT CBaseSplitterOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
    pProperties->cBuffers = m_nBuffers;
    // A sample size of 0 still asks for 1-byte buffers; DeliverPacket grows them when a packet
    // does not fit.
    pProperties->cbBuffer = long(std::max<ULONG>(m_mt.lSampleSize, 1));
    if (m_mt.subtype == MEDIASUBTYPE_Vorbis2 && m_mt.formattype == FORMAT_VorbisFormat2)
        pProperties->cBuffers = std::max<long>(pProperties->cBuffers, 2);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may settle on other values; buffers smaller than asked fail the call.
    if (actual.cbBuffer < pProperties->cbBuffer) return E_FAIL;
    return S_OK;
}

HRESULT CBaseSplitterOutputPin::Active() {
    CAutoLock lock(m_pLock);
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // An unconnected pin starts no worker thread.
    if (m_Connected) {
        // Set before the thread starts, not by it: a seek's flush may begin
        // before the new thread runs, and must not be undone by it.
        m_hrDeliver = S_OK;
        m_fFlushing = false;
        m_fFlushed = false;
        // The event starts set, so the worker's wait after each delivery does not block.
        m_eEndFlush.Set();
        Create();
    }
    return hr;
}

HRESULT CBaseSplitterOutputPin::Inactive() {
    CAutoLock lock(m_pLock);
    // Decommitting first releases a delivery thread that waits for a sample.
    HRESULT hr = CBaseOutputPin::Inactive();
    EndDelivery();
    return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverBeginFlush() {
    {
        // Under the queue lock so that a packet the worker is about to add
        // either lands before the flush (and is dropped) or is refused.
        CAutoLock lock(&m_queue.Lock());
        // Resetting the event holds the worker after its current delivery until DeliverEndFlush
        // sets it again.
        m_eEndFlush.Reset();
        m_fFlushed = false;
        m_fFlushing = true;
        // S_FALSE makes QueuePacket refuse packets and the worker drop what it takes.
        m_hrDeliver = S_FALSE;
        m_queue.RemoveAll();
    }
    HRESULT hr = IsConnected() ? GetConnected()->BeginFlush() : S_OK;
    // If downstream refuses BeginFlush, the event is set now so the worker does not wait for an
    // end that may not come.
    if (hr != S_OK) m_eEndFlush.Set();
    return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverEndFlush() {
    // Without a worker, the flags are left as DeliverBeginFlush set them.
    if (!ThreadExists()) return S_FALSE;
    HRESULT hr = IsConnected() ? GetConnected()->EndFlush() : S_OK;
    {
        CAutoLock lock(&m_queue.Lock());
        m_hrDeliver = S_OK;
        m_fFlushing = false;
        // m_fFlushed tells a worker whose delivery failed during the flush that the failure should
        // not stop the pin.
        m_fFlushed = true;
    }
    m_eEndFlush.Set();
    return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        CAutoLock lock(&m_csStats);
        // The bitrate window restarts at the next timed packet.
        m_brs.rtLastDeliverTime = Packet::INVALID_TIME;
    }
    // During a flush or with no worker, the segment is not passed downstream.
    if (m_fFlushing || !ThreadExists()) return S_FALSE;
    m_rtStart = tStart;
    return CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
}

HRESULT CBaseSplitterOutputPin::QueuePacket(std::unique_ptr<Packet> p) {
    if (!ThreadExists()) return S_FALSE;
    // A sparse stream whose queue is empty is delivered on the caller's thread, skipping both the
    // wait and the worker.
    if (m_discontinuousType && m_queue.GetCount() == 0) return DeliverNow(std::move(p));
    CBaseSplitterFilter* filter = SplitterFilter();
    // Waits in 100 ms steps while no pin is drying or this queue holds more than kMaxQueueBytes; a
    // flush or failure that changes m_hrDeliver ends the wait.
    while (m_hrDeliver == S_OK && (!filter->IsAnyPinDrying() || m_queue.GetSize() > kMaxQueueBytes))
        filter->WaitForQueueSpace(100);
    CAutoLock lock(&m_queue.Lock());
    // Checked again under the lock: a flush that began during the wait makes this return S_FALSE
    // and drops the packet.
    HRESULT hr = m_hrDeliver;
    if (hr != S_OK) return hr;
    m_queue.Add(std::move(p));
    return hr;
}

// The worker turns the null packet into DeliverEndOfStream.
HRESULT CBaseSplitterOutputPin::QueueEndOfStream() { return QueuePacket(nullptr); }

HRESULT CBaseSplitterOutputPin::DeliverNow(std::unique_ptr<Packet> p) {
    if (m_hrDeliver != S_OK) return m_hrDeliver;
    m_fFlushed = false;
    HRESULT hr = p ? DeliverPacket(std::move(p)) : DeliverEndOfStream();
    // Refused because a flush began meanwhile: the pin goes on after it.
    if (hr != S_OK && !m_fFlushed && !m_fFlushing) m_hrDeliver = hr;
    // Returns S_OK even on failure; a lasting failure is kept in m_hrDeliver and returned by later
    // calls.
    return S_OK;
}

CBaseSplitterOutputPin::BitRateStats CBaseSplitterOutputPin::GetBitRateStats() {
    CAutoLock lock(&m_csStats);
    return m_brs;
}

DWORD CBaseSplitterOutputPin::ThreadProc() {
    for (;;) {
        // The queue is polled, and the 1 ms sleep paces each pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DWORD cmd;
        if (CheckRequest(&cmd)) {
            Reply(S_OK);
            return 0;
        }
        int cnt = 0;
        bool took = false;
        do {
            std::unique_ptr<Packet> p;
            {
                CAutoLock lock(&m_queue.Lock());
                // Count and removal happen under one lock, so a null taken from a non-empty queue
                // means end of stream.
                if ((cnt = m_queue.GetCount()) > 0) p = m_queue.Remove();
            }
            if (cnt > 0) took = true;
            // While m_hrDeliver is not S_OK, packets are still taken and dropped, which drains the
            // queue.
            if (m_hrDeliver == S_OK && cnt > 0) {
                m_fFlushed = false;
                HRESULT hr = p ? DeliverPacket(std::move(p)) : DeliverEndOfStream();
                m_eEndFlush.Wait();  // a flush that began meanwhile completes first
                // A failure with no flush behind it stops delivery for this pin until a flush or
                // Active resets m_hrDeliver.
                if (hr != S_OK && !m_fFlushed) {
                    m_hrDeliver = hr;
                    break;
                }
            }
        } while (--cnt > 0);
        if (took) SplitterFilter()->NotifyQueueDrained();
    }
}

HRESULT CBaseSplitterOutputPin::DeliverPacket(std::unique_ptr<Packet> p) {
    long nBytes = long(p->GetDataSize());
    // Empty packets are dropped and reported as delivered.
    if (nBytes == 0) return S_OK;

    {
        CAutoLock lock(&m_csStats);
        m_brs.nBytesSinceLastDeliverTime += std::uint64_t(nBytes);
        if (p->rtStart != Packet::INVALID_TIME) {
            if (m_brs.rtLastDeliverTime == Packet::INVALID_TIME) {
                m_brs.rtLastDeliverTime = p->rtStart;
                m_brs.nBytesSinceLastDeliverTime = 0;
            }
            // Stats update once more than 1 s of stream time has passed since the window start:
            // 500,000 bytes over 2 s give 8 * 500000 / 2 = 2,000,000 bit/s, and the average uses
            // the running totals.
            if (m_brs.rtLastDeliverTime + 10000000 < p->rtStart) {
                REFERENCE_TIME rtDiff = p->rtStart - m_brs.rtLastDeliverTime;
                double secs = double(rtDiff) / 10000000;
                m_brs.nCurrentBitRate = 8.0 * double(m_brs.nBytesSinceLastDeliverTime) / secs;
                m_brs.rtTotalTimeDelivered += rtDiff;
                m_brs.nTotalBytesDelivered += m_brs.nBytesSinceLastDeliverTime;
                m_brs.nAverageBitRate = 8.0 * double(m_brs.nTotalBytesDelivered) /
                                        (double(m_brs.rtTotalTimeDelivered) / 10000000);
                m_brs.rtLastDeliverTime = p->rtStart;
                m_brs.nBytesSinceLastDeliverTime = 0;
            }
        }
    }

    if (p->rtStart != Packet::INVALID_TIME) {
        double rate = SplitterFilter()->GetPlaybackRate();
        // At rate 2.0, a start of 10,000,000 becomes 5,000,000; a rate of 1, or one not above 0,
        // leaves the times as they are.
        if (rate != 1.0 && rate > 0) {
            p->rtStart = REFERENCE_TIME(double(p->rtStart) / rate);
            p->rtStop = REFERENCE_TIME(double(p->rtStop) / rate);
        }
    }

    ComPtr<IMediaSample> pSample;
    HRESULT hr = GetDeliveryBuffer(pSample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    if (hr != S_OK) return hr;

    // A packet too large for the buffer reallocates at 1.5 times its size: 10,000 bytes asks for
    // 15,000.
    if (nBytes > pSample->GetSize()) {
        pSample = nullptr;
        ALLOCATOR_PROPERTIES props, actual;
        if ((hr = m_pAllocator->GetProperties(&props)) != S_OK) return hr;
        props.cbBuffer = nBytes * 3 / 2;
        // The properties are changed only between Decommit and Commit; with several buffers,
        // downstream is flushed first.
        if (props.cBuffers > 1) {
            if ((hr = CBaseOutputPin::DeliverBeginFlush()) != S_OK) return hr;
            if ((hr = CBaseOutputPin::DeliverEndFlush()) != S_OK) return hr;
        }
        if ((hr = m_pAllocator->Decommit()) != S_OK) return hr;
        if ((hr = m_pAllocator->SetProperties(&props, &actual)) != S_OK) return hr;
        if ((hr = m_pAllocator->Commit()) != S_OK) return hr;
        if ((hr = GetDeliveryBuffer(pSample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0)) != S_OK)
            return hr;
        // If the new buffer is still too small, the call returns E_OUTOFMEMORY.
        if (nBytes > pSample->GetSize()) return E_OUTOFMEMORY;
    }

    if (p->pmt) {
        pSample->SetMediaType(p->pmt.get());
        // A packet with a new type is always marked as a discontinuity, and the pin then offers
        // only that type.
        p->bDiscontinuity = TRUE;
        CAutoLock lock(&m_csMts);
        SetOfferedType(*p->pmt);
    }

    BYTE* pData = nullptr;
    if ((hr = pSample->GetPointer(&pData)) != S_OK || !pData) return FAILED(hr) ? hr : E_POINTER;
    std::memcpy(pData, p->data.data(), size_t(nBytes));
    if ((hr = pSample->SetActualDataLength(nBytes)) != S_OK) return hr;
    bool timed = p->rtStart != Packet::INVALID_TIME;
    // Untimed packets get no times at all rather than invalid ones.
    if ((hr = pSample->SetTime(timed ? &p->rtStart : nullptr, timed ? &p->rtStop : nullptr)) != S_OK)
        return hr;
    if ((hr = pSample->SetMediaTime(nullptr, nullptr)) != S_OK) return hr;
    if ((hr = pSample->SetDiscontinuity(p->bDiscontinuity)) != S_OK) return hr;
    if ((hr = pSample->SetSyncPoint(p->bSyncPoint)) != S_OK) return hr;
    // Timed samples that start before 0 are marked preroll.
    if ((hr = pSample->SetPreroll(timed && p->rtStart < 0)) != S_OK) return hr;
    return Deliver(pSample.Get());
}

// IMediaSeeking: everything goes to the filter, this pin being the seeker.
HRESULT CBaseSplitterOutputPin::GetCapabilities(DWORD* p) { return SplitterFilter()->GetCapabilities(p); }
HRESULT CBaseSplitterOutputPin::CheckCapabilities(DWORD* p) { return SplitterFilter()->CheckCapabilities(p); }
HRESULT CBaseSplitterOutputPin::IsFormatSupported(const GUID* p) { return SplitterFilter()->IsFormatSupported(p); }
HRESULT CBaseSplitterOutputPin::QueryPreferredFormat(GUID* p) { return SplitterFilter()->QueryPreferredFormat(p); }
HRESULT CBaseSplitterOutputPin::GetTimeFormat(GUID* p) { return SplitterFilter()->GetTimeFormat(p); }
HRESULT CBaseSplitterOutputPin::IsUsingTimeFormat(const GUID* p) { return SplitterFilter()->IsUsingTimeFormat(p); }
HRESULT CBaseSplitterOutputPin::SetTimeFormat(const GUID* p) { return SplitterFilter()->SetTimeFormat(p); }
HRESULT CBaseSplitterOutputPin::GetDuration(LONGLONG* p) { return SplitterFilter()->GetDuration(p); }
HRESULT CBaseSplitterOutputPin::GetStopPosition(LONGLONG* p) { return SplitterFilter()->GetStopPosition(p); }
HRESULT CBaseSplitterOutputPin::GetCurrentPosition(LONGLONG* p) { return SplitterFilter()->GetCurrentPosition(p); }
HRESULT CBaseSplitterOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                  LONGLONG Source, const GUID* pSourceFormat) {
    return SplitterFilter()->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
}
HRESULT CBaseSplitterOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                             DWORD dwStopFlags) {
    return SplitterFilter()->SetPositionsInternal(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}
HRESULT CBaseSplitterOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    return SplitterFilter()->GetPositions(pCurrent, pStop);
}
HRESULT CBaseSplitterOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    return SplitterFilter()->GetAvailable(pEarliest, pLatest);
}
HRESULT CBaseSplitterOutputPin::SetRate(double dRate) { return SplitterFilter()->SetRate(dRate); }
HRESULT CBaseSplitterOutputPin::GetRate(double* p) { return SplitterFilter()->GetRate(p); }
HRESULT CBaseSplitterOutputPin::GetPreroll(LONGLONG* p) { return SplitterFilter()->GetPreroll(p); }

// ---------------------------------------------------------------- CMpegSplitterOutputPin

CMpegSplitterOutputPin::CMpegSplitterOutputPin(std::vector<CMediaType> mts, const char* pName,
                                               CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseSplitterOutputPin(std::move(mts), pName, pFilter, pLock, phr) {}

HRESULT CMpegSplitterOutputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    // Not the filter lock: a seek holds it while it waits for this lock.
    CAutoLock lock(&m_csMpeg);
    // An unconnected pin returns an empty type along with VFW_E_NOT_CONNECTED.
    if (!IsConnected()) {
        pmt->InitMediaType();
        return VFW_E_NOT_CONNECTED;
    }
    *pmt = m_mt;
    return S_OK;
}

HRESULT CMpegSplitterOutputPin::DeliverEndFlush() {
    {
        // Taking m_csMpeg waits for any DeliverPacket of this pin to leave its locked section
        // before the flush ends.
        CAutoLock lock(&m_csMpeg);
        // no reassembly state is kept for the stream types a DVD carries
    }
    return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT CMpegSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        CAutoLock lock(&m_csMpeg);
        // A new segment has no previous time, so its first packet is never shifted.
        m_rtPrev = Packet::INVALID_TIME;
        m_rtOffset = 0;
    }
    return CBaseSplitterOutputPin::DeliverNewSegment(tStart, tStop, dRate);
}

HRESULT CMpegSplitterOutputPin::DeliverPacket(std::unique_ptr<Packet> p) {
    {
        CAutoLock lock(&m_csMpeg);
        if (p->rtStart != Packet::INVALID_TIME) {
            REFERENCE_TIME rt = p->rtStart + m_rtOffset;
            // A jump larger than the limit is a break in the source's clock
            // (a cell or a spliced stream), not a gap in the content: the
            // packet continues from the previous time instead.
            if (m_rtPrev != Packet::INVALID_TIME) {
                REFERENCE_TIME d = rt - m_rtPrev;
                if (d < 0) d = -d;
                // With m_rtPrev 100,000,000, offset 0 and a packet at 5,000,000, d is 95,000,000;
                // if that exceeds m_rtMaxShift, the offset becomes 95,000,000 and the packet lands
                // at 100,000,000. This offset then shifts later packets until the next jump or
                // segment.
                if (d > m_rtMaxShift) m_rtOffset = m_rtPrev - p->rtStart;
            }
            p->rtStart += m_rtOffset;
            p->rtStop += m_rtOffset;
            // m_rtPrev keeps the shifted start, so the next jump is measured in shifted time.
            m_rtPrev = p->rtStart;
        }
        // m_mt follows in-band type changes, so ConnectionMediaType reports the current type.
        if (p->pmt && !(*p->pmt == m_mt)) m_mt = *p->pmt;
    }
    return CBaseSplitterOutputPin::DeliverPacket(std::move(p));
}
