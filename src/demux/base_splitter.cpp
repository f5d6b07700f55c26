/*
 * Implements a DirectShow splitter base filter: an input pin that connects only to an
 * IAsyncReader, output pins keyed by track number, and a worker thread that demuxes into them.
 * Connecting the input deletes any old outputs and calls CreateOutputs with the reader. Pause from
 * Stopped starts the worker, which runs DemuxInit once and then, for each pass, DemuxSeek, new
 * segments, DemuxLoop until it returns true, and end-of-stream. DeliverPacket routes each packet
 * to its pin by track number. Seeks from IMediaSeeking are wrapped in a flush around CMD_SEEK, and
 * m_eEndFlush holds the next pass back until that flush has ended. m_csFilter, m_csPinMap and
 * m_csmtnew guard the pin lists, the track map and the pending media types respectively.
 */
#include "demux/base_splitter.h"

#include <algorithm>

#include "platform/win/messages.h"

namespace {
// The first two are low marks that each active pin's queue is held to, and the last two are caps
// on the total across all active pins; IsAnyPinDrying is the only code here that reads them.
constexpr int kMinPackets = 100;
constexpr int kMinPacketBytes = 262144;
constexpr int kMaxPackets = 3000;
constexpr int kMaxPacketBytes = 2097152;
}  // namespace

// ---------------------------------------------------------------- input pin

CBaseSplitterInputPin::CBaseSplitterInputPin(const char* pName, CBaseSplitterFilter* pFilter,
                                             CCritSec* pLock, HRESULT* phr)
    : CBasePin("CBaseSplitterInputPin", pFilter, pLock, phr, pName, PINDIR_INPUT) {}

// On success the caller receives an AddRef'd reader and must release it; on any failure the out
// pointer is set to nullptr.
HRESULT CBaseSplitterInputPin::GetAsyncReader(IAsyncReader** ppAsyncReader) {
    if (!ppAsyncReader) return E_POINTER;
    *ppAsyncReader = nullptr;
    if (!m_pAsyncReader) return VFW_E_NOT_CONNECTED;
    *ppAsyncReader = m_pAsyncReader.Get();
    (*ppAsyncReader)->AddRef();
    return S_OK;
}

// Any media type is accepted; the peer is judged in CheckConnect by whether it exposes
// IAsyncReader.
HRESULT CBaseSplitterInputPin::CheckMediaType(const CMediaType*) { return S_OK; }

HRESULT CBaseSplitterInputPin::CheckConnect(IPin* pPin) {
    ComPtr<IAsyncReader> reader;
    // A peer without IAsyncReader is refused before the base class sees it.
    if (!pPin || FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf()))) || !reader)
        return E_NOINTERFACE;
    return CBasePin::CheckConnect(pPin);
}

HRESULT CBaseSplitterInputPin::BreakConnect() {
    // The filter's outputs are torn down first; if that fails, for example with VFW_E_NOT_STOPPED
    // while the graph is running, the connection and the reader are both kept.
    HRESULT hr = static_cast<CBaseSplitterFilter*>(m_pFilter)->BreakInputConnect();
    if (FAILED(hr)) return hr;
    m_pAsyncReader = nullptr;
    return CBasePin::BreakConnect();
}

HRESULT CBaseSplitterInputPin::CompleteConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CompleteConnect(pPin);
    if (FAILED(hr)) return hr;
    ComPtr<IAsyncReader> reader;
    hr = pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !reader) return E_NOINTERFACE;
    // The reader is stored only after the filter has built its outputs from it, so m_pAsyncReader
    // is never set when CompleteInputConnect failed.
    hr = static_cast<CBaseSplitterFilter*>(m_pFilter)->CompleteInputConnect(reader.Get());
    if (FAILED(hr)) return hr;
    m_pAsyncReader = reader;
    return S_OK;
}

// ---------------------------------------------------------------- filter

CBaseSplitterFilter::CBaseSplitterFilter(const char* pName, IUnknown* pUnk, HRESULT* phr,
                                         const CLSID& clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid, phr) {
    HRESULT hr = S_OK;
    m_pInput = std::make_unique<CBaseSplitterInputPin>("Input", this, &m_csFilter, &hr);
    // A failure from the input pin's constructor is passed back through phr.
    if (phr && FAILED(hr)) *phr = hr;
}

CBaseSplitterFilter::~CBaseSplitterFilter() {
    {
        // The abort flag is set under the filter lock before the worker is told to exit.
        CAutoLock lock(&m_csFilter);
        m_fAbort = true;
    }
    if (ThreadExists()) {
        CallWorker(CMD_EXIT);
        Close();
    }
    // The pins' delivery threads signal the filter's queue-drained event and
    // call the pins' own overrides: a filter let go unstopped ends them while
    // the pins are whole, and the pins go while the event (a later member)
    // still exists.
    for (auto& pin : m_ownedOutputs) pin->EndDelivery();
    for (auto& pin : m_retiredOutputs) pin->EndDelivery();
    // The track map and the raw pointer list are cleared before the owning lists, so no raw
    // pointer is left to a pin that has already been destroyed.
    m_pinMap.clear();
    m_outputs.clear();
    m_ownedOutputs.clear();
    m_retiredOutputs.clear();
}

HRESULT CBaseSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // While an input pin exists, the filter takes its data from the connected reader, so
    // IFileSourceFilter is refused.
    if (riid == IID_IFileSourceFilter && m_pInput) return E_NOINTERFACE;
    if (riid == IID_IFileSourceFilter) return GetInterfaceAs<IFileSourceFilter>(this, ppv);
    if (riid == IID_IMediaSeeking) return GetInterfaceAs<IMediaSeeking>(this, ppv);
    if (riid == IID_IKeyFrameInfo) return GetInterfaceAs<IKeyFrameInfo>(this, ppv);
    if (riid == IID_IBufferInfo) return GetInterfaceAs<IBufferInfo>(this, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CBaseSplitterFilter::GetPinCount() {
    CAutoLock lock(&m_csFilter);
    // Output pins take the indexes first and the input pin comes last; with two outputs the count
    // is 3 and GetPin(2) returns the input.
    return int(m_outputs.size()) + (m_pInput ? 1 : 0);
}

CBasePin* CBaseSplitterFilter::GetPin(int n) {
    CAutoLock lock(&m_csFilter);
    if (n >= 0 && n < int(m_outputs.size())) return m_outputs[size_t(n)];
    if (n == int(m_outputs.size()) && m_pInput) return m_pInput.get();
    return nullptr;
}

CBaseSplitterOutputPin* CBaseSplitterFilter::GetOutputPin(DWORD TrackNum) {
    // This uses the pin-map lock rather than m_csFilter, so the worker can look up pins in
    // DeliverPacket without the filter lock.
    CAutoLock lock(&m_csPinMap);
    auto it = m_pinMap.find(TrackNum);
    return it == m_pinMap.end() ? nullptr : it->second;
}

HRESULT CBaseSplitterFilter::RenameOutputPin(DWORD TrackNumSrc, DWORD TrackNumDst, const CMediaType* pmt) {
    CAutoLock lock(&m_csPinMap);
    auto it = m_pinMap.find(TrackNumSrc);
    if (it == m_pinMap.end()) return E_FAIL;
    CBaseSplitterOutputPin* pin = it->second;
    // A connected pin whose peer refuses the new type keeps its old track number, and
    // VFW_E_TYPE_NOT_ACCEPTED is returned.
    if (pin->IsConnected() && pmt && pin->GetConnected()->QueryAccept(pmt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_pinMap.erase(it);
    m_pinMap[TrackNumDst] = pin;
    // An unconnected pin has no sample to carry the new type: its next
    // connection must be offered the new stream's type, not the old one's.
    if (pmt && !pin->IsConnected()) pin->SetOfferedType(*pmt);
    if (pmt) {
        CAutoLock lock2(&m_csmtnew);
        // The new type waits here until DeliverPacket attaches it to the next packet on the new
        // track number.
        m_mtnew[TrackNumDst] = *pmt;
    }
    return S_OK;
}

HRESULT CBaseSplitterFilter::AddOutputPin(DWORD TrackNum, std::unique_ptr<CBaseSplitterOutputPin> pPin) {
    if (!pPin) return E_INVALIDARG;
    CAutoLock lock(&m_csPinMap);
    // The filter takes ownership of the pin; m_outputs keeps the order that GetPin indexes by.
    m_pinMap[TrackNum] = pPin.get();
    m_outputs.push_back(pPin.get());
    m_ownedOutputs.push_back(std::move(pPin));
    // Bumping the pin version tells the graph that the set of pins has changed.
    IncrementPinVersion();
    return S_OK;
}

HRESULT CBaseSplitterFilter::DeleteOutputs() {
    m_rtDuration = 0;
    // The duration is reset and the pins retired by the previous call are freed before the state
    // check, so even a refused call does both; each pin object therefore lives on until the next
    // DeleteOutputs after its removal.
    m_retiredOutputs.clear();

    CAutoLock lock(&m_csFilter);
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;

    for (CBaseSplitterOutputPin* pin : m_outputs) {
        if (IPin* peer = pin->GetConnected()) {
            // The extra reference keeps the peer alive across its own Disconnect; the peer is
            // disconnected first, then this pin.
            ComPtr<IPin> hold(peer);
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    {
        CAutoLock lock2(&m_csPinMap);
        // Pins move to the retired list rather than being destroyed, while the map and the raw
        // list are emptied under m_csPinMap.
        for (auto& owned : m_ownedOutputs) m_retiredOutputs.push_back(std::move(owned));
        m_ownedOutputs.clear();
        m_outputs.clear();
        m_pinMap.clear();
    }
    {
        CAutoLock lock3(&m_csmtnew);
        m_mtnew.clear();
    }
    m_pSyncReader = nullptr;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CBaseSplitterFilter::BreakInputConnect() {
    return DeleteOutputs();
}

HRESULT CBaseSplitterFilter::CompleteInputConnect(IAsyncReader* pReader) {
    if (!pReader) return E_NOINTERFACE;
    HRESULT hr = DeleteOutputs();
    if (FAILED(hr)) return hr;
    // On failure the outputs are deleted again, so a failed CreateOutputs leaves no half-built
    // pins behind.
    hr = CreateOutputs(pReader);
    if (FAILED(hr)) {
        DeleteOutputs();
        return hr;
    }
    m_pSyncReader = pReader;
    return S_OK;
}

// ---------------------------------------------------------------- state

HRESULT CBaseSplitterFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    OutputDebugString("Stop\n");
    // The flush begins before the worker is ended and ends after it, so the worker exits while
    // every pin is flushing and m_eEndFlush is left set.
    DeliverBeginFlush();
    if (ThreadExists()) {
        CallWorker(CMD_EXIT);
        Close();
    }
    DeliverEndFlush();
    return CBaseFilter::Stop();
}

HRESULT CBaseSplitterFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    OutputDebugString("Pause\n");
    FILTER_STATE fs = m_State;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    // The worker is created only on the move from Stopped; Pause from Running reuses the thread
    // that already exists.
    if (fs == State_Stopped) {
        OutputDebugString("Pause State_Stopped Create\n");
        // Set before the worker starts, not by it: a seek may come (and begin
        // its flush) as soon as this returns, before the worker runs a line.
        m_eEndFlush.Set();
        m_fFlushing = false;
        Create();
    }
    return hr;
}

HRESULT CBaseSplitterFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_csFilter);
    return CBaseFilter::Run(tStart);
}

void CBaseSplitterFilter::DeliverBeginFlush() {
    // The worker waits on this before it starts the next pass, so that the
    // new segment goes out only once every pin has finished flushing.
    m_eEndFlush.Reset();
    m_fFlushing = true;
    for (CBaseSplitterOutputPin* pin : m_outputs) pin->DeliverBeginFlush();
}

void CBaseSplitterFilter::DeliverEndFlush() {
    for (CBaseSplitterOutputPin* pin : m_outputs) pin->DeliverEndFlush();
    m_fFlushing = false;
    m_eEndFlush.Set();
}

// ---------------------------------------------------------------- worker

DWORD CBaseSplitterFilter::ThreadProc() {
    // If DemuxInit fails, every command is still answered, so callers blocked in CallWorker
    // return; the thread lives on until CMD_EXIT.
    if (!DemuxInit()) {
        for (;;) {
            DWORD cmd = GetRequest();
            Reply(S_OK);
            if (cmd == CMD_EXIT) return 0;
        }
    }

    // The first pass runs with cmd set to DWORD(-1), and no reply is sent because no caller is
    // waiting; each later pass starts with the next command, a CMD_SEEK.
    for (DWORD cmd = DWORD(-1);; cmd = GetRequest()) {
        if (cmd == CMD_EXIT) {
            Reply(S_OK);
            return 0;
        }
        // Priority is reset at the start of every pass; IsAnyPinDrying may lower or raise it
        // during the pass.
        SetPriority(THREAD_PRIORITY_NORMAL);
        // The targets are copied from m_rtNewStart and m_rtNewStop, which SetPositionsRequest
        // writes before it calls the worker.
        m_rtStart = m_rtNewStart;
        m_rtStop = m_rtNewStop;
        DemuxSeek(m_rtStart);
        // The reply comes after DemuxSeek, so the seeker's DeliverEndFlush follows the seek
        // itself.
        if (cmd != DWORD(-1)) Reply(S_OK);

        // A stop or another seek may begin a new flush before this one is
        // seen to end: its command must not wait behind the event.
        bool commandPending = false;
        while (!m_eEndFlush.Wait(10)) {
            if (CheckRequest(nullptr)) {
                commandPending = true;
                break;
            }
        }
        if (commandPending) continue;

        m_activePins.clear();
        for (CBaseSplitterOutputPin* pin : m_outputs) {
            if (!pin->IsConnected()) continue;
            // Pins get no new segment while a flush is still in progress; the segment carries the
            // rate last stored by SetRate.
            if (!m_fFlushing) pin->DeliverNewSegment(m_rtStart, m_rtStop, m_dRate);
            pin->m_rtLastQueued = Packet::INVALID_TIME;
            m_activePins.push_back(pin);
        }
        m_discontinuitySent.clear();

        m_passAborted = false;
        // DemuxLoop is called until it returns true.
        while (!DemuxLoop()) {
        }

        for (CBaseSplitterOutputPin* pin : m_activePins) {
            // An aborted pass or a pending command leaves the remaining pins without
            // end-of-stream; the loop's next GetRequest then takes that pending command.
            if (m_passAborted || CheckRequest(&cmd)) break;
            pin->QueueEndOfStream();
        }
    }
}

HRESULT CBaseSplitterFilter::DeliverPacket(std::unique_ptr<Packet> p) {
    DWORD key = p->TrackNumber;
    CBaseSplitterOutputPin* pin = GetOutputPin(key);
    // Packets for unknown, unconnected or dropped tracks are discarded with S_FALSE.
    if (!pin || !pin->IsConnected() ||
        std::find(m_activePins.begin(), m_activePins.end(), pin) == m_activePins.end())
        return S_FALSE;

    if (p->rtStart != Packet::INVALID_TIME) {
        m_rtCurrent = p->rtStart;
        // m_rtLastQueued keeps the absolute time, while the packet is rebased to the segment
        // start; with m_rtStart at 50,000,000, a packet at 52,000,000 goes out at 2,000,000.
        pin->m_rtLastQueued = p->rtStart;
        p->rtStart -= m_rtStart;
        p->rtStop -= m_rtStart;
    }
    {
        CAutoLock lock(&m_csmtnew);
        auto it = m_mtnew.find(key);
        if (it != m_mtnew.end()) {
            // A pending type from RenameOutputPin is attached to one packet only and then removed.
            p->pmt = std::make_unique<CMediaType>(it->second);
            m_mtnew.erase(it);
        }
    }
    // The first packet on each track in a pass is marked as a discontinuity, but it is recorded as
    // sent only when the queue accepted it.
    if (!m_discontinuitySent.count(key)) p->bDiscontinuity = TRUE;
    BOOL discontinuity = p->bDiscontinuity;

    HRESULT hr = pin->QueuePacket(std::move(p));
    if (hr != S_OK) {
        // A pin whose queue refuses a packet leaves the active set; the error goes back to
        // DemuxLoop only once no active pin remains.
        m_activePins.erase(std::find(m_activePins.begin(), m_activePins.end(), pin));
        if (!m_activePins.empty()) hr = S_OK;
    } else if (discontinuity) {
        m_discontinuitySent.insert(key);
    }
    return hr;
}

REFERENCE_TIME CBaseSplitterFilter::SlowestActivePosition() {
    // This is the minimum last-queued absolute time over the active pins that are not
    // discontinuous; if no pin qualifies, m_rtCurrent is returned instead.
    REFERENCE_TIME slowest = LLONG_MAX;
    for (CBaseSplitterOutputPin* pin : m_activePins)
        if (!pin->IsDiscontinuous()) slowest = std::min(slowest, pin->m_rtLastQueued);
    return slowest == LLONG_MAX ? REFERENCE_TIME(m_rtCurrent) : slowest;
}

bool CBaseSplitterFilter::IsAnyPinDrying() {
    int totalCount = 0, totalSize = 0;
    for (CBaseSplitterOutputPin* pin : m_activePins) {
        int count = pin->QueueCount(), size = pin->QueueSize();
        // For example, a pin holding 40 packets is below 100, so the call returns true; under 33
        // packets or 87381 bytes it also lowers every output pin's priority, unless the priority
        // is already below normal.
        if (!pin->IsDiscontinuous() && (count < kMinPackets || size < kMinPacketBytes)) {
            if (m_priority != THREAD_PRIORITY_BELOW_NORMAL &&
                (count < kMinPackets / 3 || size < kMinPacketBytes / 3)) {
                for (CBaseSplitterOutputPin* p : m_outputs) p->SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
                m_priority = THREAD_PRIORITY_BELOW_NORMAL;
            }
            return true;
        }
        totalCount += count;
        totalSize += size;
    }
    // Priority returns to normal once the totals pass two thirds of the caps, that is more than
    // 2000 packets or more than 1398101 bytes.
    if (m_priority != THREAD_PRIORITY_NORMAL &&
        (totalCount > kMaxPackets * 2 / 3 || totalSize > kMaxPacketBytes * 2 / 3)) {
        for (CBaseSplitterOutputPin* p : m_outputs) p->SetPriority(THREAD_PRIORITY_NORMAL);
        m_priority = THREAD_PRIORITY_NORMAL;
    }
    // A true result means some queue is under its low mark or the totals are still under both
    // caps.
    return totalCount < kMaxPackets && totalSize < kMaxPacketBytes;
}

// ---------------------------------------------------------------- IMediaSeeking

HRESULT CBaseSplitterFilter::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    *pCapabilities = AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration | AM_SEEKING_CanSeekAbsolute |
                     AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;
    return S_OK;
}

HRESULT CBaseSplitterFilter::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    // For example, asking for CanSeekAbsolute together with a capability not offered returns
    // S_FALSE with only CanSeekAbsolute left; asking for nothing but unoffered capabilities
    // returns E_FAIL.
    if (*pCapabilities == 0) return S_OK;
    DWORD caps = 0;
    GetCapabilities(&caps);
    DWORD asked = *pCapabilities;
    *pCapabilities &= caps;
    if (*pCapabilities == 0) return E_FAIL;
    return *pCapabilities == asked ? S_OK : S_FALSE;
}

HRESULT CBaseSplitterFilter::IsFormatSupported(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    // TIME_FORMAT_MEDIA_TIME is the only time format supported, so SetTimeFormat accepts nothing
    // else.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT CBaseSplitterFilter::QueryPreferredFormat(GUID* pFormat) { return GetTimeFormat(pFormat); }
HRESULT CBaseSplitterFilter::GetTimeFormat(GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
HRESULT CBaseSplitterFilter::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }
HRESULT CBaseSplitterFilter::SetTimeFormat(const GUID* pFormat) {
    return S_OK == IsFormatSupported(pFormat) ? S_OK : E_INVALIDARG;
}
HRESULT CBaseSplitterFilter::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    *pDuration = m_rtDuration;
    return S_OK;
}
// This reports the duration, whereas GetPositions reports m_rtStop.
HRESULT CBaseSplitterFilter::GetStopPosition(LONGLONG* pStop) { return GetDuration(pStop); }
HRESULT CBaseSplitterFilter::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    *pCurrent = m_rtCurrent;
    return S_OK;
}
HRESULT CBaseSplitterFilter::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) {
    return E_NOTIMPL;
}
HRESULT CBaseSplitterFilter::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                          DWORD dwStopFlags) {
    return SetPositionsInternal(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}
HRESULT CBaseSplitterFilter::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent) *pCurrent = m_rtCurrent;
    if (pStop) *pStop = m_rtStop;
    return S_OK;
}
HRESULT CBaseSplitterFilter::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    return pLatest ? GetDuration(pLatest) : S_OK;
}
HRESULT CBaseSplitterFilter::SetRate(double dRate) {
    if (dRate <= 0) return E_INVALIDARG;
    // The rate takes effect only with the next pass's new segment.
    m_dRate = dRate;
    return S_OK;
}
HRESULT CBaseSplitterFilter::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    *pdRate = m_dRate;
    return S_OK;
}
HRESULT CBaseSplitterFilter::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

HRESULT CBaseSplitterFilter::SetPositionsInternal(const void* seeker, LONGLONG* pCurrent,
                                                  DWORD dwCurrentFlags, LONGLONG* pStop,
                                                  DWORD dwStopFlags) {
    return SetPositionsRequest(seeker, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

HRESULT CBaseSplitterFilter::SetPositionsRequest(const void* seeker, LONGLONG* pCurrent,
                                                 DWORD dwCurrentFlags, LONGLONG* pStop,
                                                 DWORD dwStopFlags) {
    CAutoLock lock(&m_csFilter);

    // Only the positioning bits are looked at; any other flag bits are ignored.
    DWORD curMode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopMode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((!pCurrent && !pStop) ||
        (curMode == AM_SEEKING_NoPositioning && stopMode == AM_SEEKING_NoPositioning))
        return S_OK;

    REFERENCE_TIME rtCurrent = m_rtCurrent, rtStop = m_rtStop;
    if (pCurrent) {
        switch (curMode) {
        case AM_SEEKING_AbsolutePositioning: rtCurrent = *pCurrent; break;
        case AM_SEEKING_RelativePositioning:
        // Relative and incremental current positions both add to the current position.
        case AM_SEEKING_IncrementalPositioning: rtCurrent = rtCurrent + *pCurrent; break;
        default: break;
        }
    }
    if (pStop) {
        switch (stopMode) {
        case AM_SEEKING_AbsolutePositioning: rtStop = *pStop; break;
        case AM_SEEKING_RelativePositioning: rtStop += *pStop; break;
        // An incremental stop is measured from the new current position; with current set
        // absolutely to 20 s, a stop of +5 s gives 25 s.
        case AM_SEEKING_IncrementalPositioning: rtStop = rtCurrent + *pStop; break;
        default: break;
        }
    }

    // A request that changes neither position causes no flush and no seek.
    if (m_rtCurrent == rtCurrent && m_rtStop == rtStop) return S_OK;

    // When the same target comes again from a seeker that has not asked for it yet, the seeker is
    // only recorded, so several pins forwarding one seek cause a single flush.
    if (m_rtLastStart == rtCurrent && m_rtLastStop == rtStop &&
        std::find(m_lastSeekers.begin(), m_lastSeekers.end(), seeker) == m_lastSeekers.end()) {
        m_lastSeekers.push_back(seeker);
        return S_OK;
    }

    m_rtLastStart = rtCurrent;
    m_rtLastStop = rtStop;
    m_lastSeekers.clear();
    m_lastSeekers.push_back(seeker);

    // m_rtCurrent is set at once, so GetCurrentPosition reports the target even before the worker
    // reaches it.
    m_rtNewStart = m_rtCurrent = rtCurrent;
    m_rtNewStop = rtStop;

    // Without a worker the targets are only stored; the first pass after Pause picks them up.
    if (ThreadExists()) {
        DeliverBeginFlush();
        CallWorker(CMD_SEEK);
        DeliverEndFlush();
    }
    return S_OK;
}

// ---------------------------------------------------------------- IBufferInfo

int CBaseSplitterFilter::GetCount() {
    CAutoLock lock(&m_csFilter);
    return int(m_outputs.size());
}

HRESULT CBaseSplitterFilter::GetStatus(int i, int& samples, int& size) {
    CAutoLock lock(&m_csFilter);
    if (i < 0 || i >= int(m_outputs.size())) return E_INVALIDARG;
    CBaseSplitterOutputPin* pin = m_outputs[size_t(i)];
    samples = pin->QueueCount();
    size = pin->QueueSize();
    // The counts are filled in even for an unconnected pin, which returns S_FALSE.
    return pin->IsConnected() ? S_OK : S_FALSE;
}

// This returns the priority last set by IsAnyPinDrying.
DWORD CBaseSplitterFilter::GetPriority() { return DWORD(m_priority); }
