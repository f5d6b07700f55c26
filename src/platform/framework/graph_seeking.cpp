// Positions across the graph: IMediaSeeking and IMediaPosition over the
// filters that can seek, the graph's stream time kept in step.
#include <algorithm>

#include "graph_impl.h"

namespace graph_impl {

// ---------------------------------------------------------------- seeking

std::vector<ComPtr<IMediaSeeking>> CFilterGraph::Seekers() {
    // Only filters that IsRenderer accepts and that expose IMediaSeeking are included. Callers
    // hold m_lock.
    std::vector<ComPtr<IMediaSeeking>> out;
    for (Entry& e : m_filters)
        if (IsRenderer(e.filter.Get()))
            if (ComPtr<IMediaSeeking> s = e.filter.As<IMediaSeeking>()) out.push_back(s);
    return out;
}

// A capability is reported only when every seeker that answers has it; seekers whose call fails
// are ignored. For example, answers 0x3 and 0x5 give 0x1. AM_SEEKING_CanGetCurrentPos is always
// added because the graph works out the position itself.
HRESULT CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    CAutoLock lock(&m_lock);
    auto seekers = Seekers();
    if (seekers.empty()) return E_NOTIMPL;
    DWORD caps = ~DWORD(0);
    bool any = false;
    for (auto& s : seekers) {
        DWORD c = 0;
        if (SUCCEEDED(s->GetCapabilities(&c))) {
            caps &= c;
            any = true;
        }
    }
    *pCapabilities = any ? caps | AM_SEEKING_CanGetCurrentPos : 0;
    return any ? S_OK : E_NOTIMPL;
}

// Returns S_OK when every asked bit is available, S_FALSE when some are, and E_FAIL when none are.
// For example, asking 0x6 with 0x2 available leaves 0x2 and gives S_FALSE. Asking for 0 gives
// S_OK.
HRESULT CFilterGraph::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD have = 0;
    HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr)) return hr;
    DWORD asked = *pCapabilities;
    *pCapabilities &= have;
    if (*pCapabilities == asked) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

// Only media time is supported.
HRESULT CFilterGraph::IsFormatSupported(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT CFilterGraph::QueryPreferredFormat(GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
HRESULT CFilterGraph::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }
HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }
HRESULT CFilterGraph::SetTimeFormat(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    // Setting any other time format is refused.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

// Reports the longest duration among the seekers that answer. The first answer replaces the
// starting 0. With no answer, *pDuration is left untouched and E_NOTIMPL is returned.
HRESULT CFilterGraph::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    CAutoLock lock(&m_lock);
    HRESULT result = E_NOTIMPL;
    LONGLONG best = 0;
    for (auto& s : Seekers()) {
        LONGLONG d = 0;
        if (SUCCEEDED(s->GetDuration(&d))) {
            best = SUCCEEDED(result) ? std::max(best, d) : d;
            result = S_OK;
        }
    }
    if (SUCCEEDED(result)) *pDuration = best;
    return result;
}

// The first seeker that answers decides.
HRESULT CFilterGraph::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    CAutoLock lock(&m_lock);
    for (auto& s : Seekers())
        if (SUCCEEDED(s->GetStopPosition(pStop))) return S_OK;
    return E_NOTIMPL;
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    CAutoLock lock(&m_lock);
    // The position is where the last seek landed plus the stream time since.
    REFERENCE_TIME streamTime = 0;
    // Running takes the clock's time since m_tStart, paused uses the frozen value, and stopped
    // counts 0, which reports m_posBase.
    if (m_state == State_Running)
        streamTime = ClockNow() - m_tStart;
    else if (m_state == State_Paused)
        streamTime = m_pausedStreamTime;
    // A stream time below zero is clamped to 0 and does not pull the position back.
    REFERENCE_TIME pos = m_posBase + std::max<REFERENCE_TIME>(streamTime, 0);
    LONGLONG stop = 0;
    bool haveStop = false;
    for (auto& s : Seekers())
        if (SUCCEEDED(s->GetStopPosition(&stop))) {
            haveStop = true;
            break;
        }
    // Clamped to a positive stop. For example, with a base of 10 s, 7 s run and a stop at 15 s, 15
    // s is reported rather than 17 s.
    if (haveStop && stop > 0 && pos > stop) pos = stop;
    *pCurrent = pos;
    return S_OK;
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat) {
    if (!pTarget) return E_POINTER;
    // A null format counts as media time. Since only media time is accepted, the value is copied
    // unchanged.
    auto media = [](const GUID* f) { return !f || *f == TIME_FORMAT_MEDIA_TIME; };
    if (!media(pTargetFormat) || !media(pSourceFormat)) return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                   DWORD dwStopFlags) {
    // Order matters. The pointers are validated first, the watcher is stopped before m_lock is
    // taken, the current position is read while the stream time is still valid, and a running
    // graph pauses during the seek and runs again afterwards.
    DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if (startBits && !pCurrent) return E_POINTER;
    if (stopBits && !pStop) return E_POINTER;
    StopPauseWatcher();
    CAutoLock lock(&m_lock);
    auto seekers = Seekers();
    if (seekers.empty()) return E_NOTIMPL;
    LONGLONG current = 0;
    // The position read here is the base for relative seeks.
    if (startBits) GetCurrentPosition(&current);
    bool wasRunning = m_state == State_Running;
    if (wasRunning) PauseLocked(false);
    HRESULT result = E_NOTIMPL;
    LONGLONG newStart = 0, newStop = 0;
    for (auto& s : seekers) {
        // Every renderer is told; the source sees the same request from each
        // of its streams and acts once.
        LONGLONG c = pCurrent ? *pCurrent : 0, st = pStop ? *pStop : 0;
        HRESULT hr = s->SetPositions(startBits ? &c : nullptr, dwCurrentFlags, stopBits ? &st : nullptr,
                                     dwStopFlags);
        // The first success sets the result and the times returned to the caller. Later failures
        // are ignored.
        if (SUCCEEDED(hr) && FAILED(result)) {
            result = hr;
            newStart = c;
            newStop = st;
        }
    }
    if (SUCCEEDED(result)) {
        // An absolute seek makes the request the new base. A relative seek adds it to the position
        // read above. For example, at 30 s a relative +5 s makes the base 35 s.
        if (startBits == AM_SEEKING_AbsolutePositioning)
            m_posBase = *pCurrent;
        else if (startBits)
            m_posBase = current + *pCurrent;
        if (startBits) {
            // Stream time starts again at the new position.
            m_pausedStreamTime = 0;
            ResetCompletion(-1);
        }
        if (startBits && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = newStart;
        if (stopBits && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = newStop;
    }
    // Resumes even when every seeker refused.
    if (wasRunning) RunLocked();
    return result;
}

// Either pointer may be null. A failure reading the current position skips the stop position.
HRESULT CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    HRESULT hr = S_OK;
    if (pCurrent) hr = GetCurrentPosition(pCurrent);
    if (SUCCEEDED(hr) && pStop) hr = GetStopPosition(pStop);
    return hr;
}

// The earliest position is always 0, and the latest is the duration.
HRESULT CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    if (pLatest) return GetDuration(pLatest);
    return S_OK;
}

HRESULT CFilterGraph::SetRate(double dRate) {
    // The rate must be positive. The call succeeds if any seeker accepts the rate.
    if (dRate <= 0) return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    HRESULT result = E_NOTIMPL;
    for (auto& s : Seekers())
        if (SUCCEEDED(s->SetRate(dRate))) result = S_OK;
    return result;
}

// Reports the first rate a seeker gives, or 1.0 with S_OK when none answers.
HRESULT CFilterGraph::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    CAutoLock lock(&m_lock);
    for (auto& s : Seekers())
        if (SUCCEEDED(s->GetRate(pdRate))) return S_OK;
    *pdRate = 1.0;
    return S_OK;
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

namespace seconds {
// REFTIME seconds are converted to REFERENCE_TIME units by multiplying by UNITS. The cast
// truncates toward zero.
inline REFERENCE_TIME ToTime(REFTIME s) { return REFERENCE_TIME(s * double(UNITS)); }
inline REFTIME FromTime(REFERENCE_TIME t) { return double(t) / double(UNITS); }
}  // namespace seconds

HRESULT CFilterGraph::get_Duration(REFTIME* plength) {
    if (!plength) return E_POINTER;
    LONGLONG d = 0;
    HRESULT hr = GetDuration(&d);
    if (SUCCEEDED(hr)) *plength = seconds::FromTime(d);
    return hr;
}
// An absolute seek that leaves the stop position as it was.
HRESULT CFilterGraph::put_CurrentPosition(REFTIME llTime) {
    LONGLONG t = seconds::ToTime(llTime);
    return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}
HRESULT CFilterGraph::get_CurrentPosition(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    LONGLONG t = 0;
    HRESULT hr = GetCurrentPosition(&t);
    if (SUCCEEDED(hr)) *pllTime = seconds::FromTime(t);
    return hr;
}
HRESULT CFilterGraph::get_StopTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    LONGLONG t = 0;
    HRESULT hr = GetStopPosition(&t);
    if (SUCCEEDED(hr)) *pllTime = seconds::FromTime(t);
    return hr;
}
// Moves only the stop position; the current position is left untouched.
HRESULT CFilterGraph::put_StopTime(REFTIME llTime) {
    LONGLONG t = seconds::ToTime(llTime);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}
HRESULT CFilterGraph::get_PrerollTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    *pllTime = 0;
    return S_OK;
}
HRESULT CFilterGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }
HRESULT CFilterGraph::put_Rate(double dRate) { return SetRate(dRate); }
HRESULT CFilterGraph::get_Rate(double* pdRate) { return GetRate(pdRate); }
// Automation booleans: -1 is true and 0 is false. Only a full S_OK counts, and a failed capability
// query gives 0.
HRESULT CFilterGraph::CanSeekForward(LONG* p) {
    if (!p) return E_POINTER;
    DWORD caps = AM_SEEKING_CanSeekForwards;
    *p = CheckCapabilities(&caps) == S_OK ? -1 : 0;
    return S_OK;
}
HRESULT CFilterGraph::CanSeekBackward(LONG* p) {
    if (!p) return E_POINTER;
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    *p = CheckCapabilities(&caps) == S_OK ? -1 : 0;
    return S_OK;
}

}  // namespace graph_impl
