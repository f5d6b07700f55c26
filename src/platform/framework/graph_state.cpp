// The graph's reference clock and its state changes: filters change state
// downstream first; a pause completes when every filter has its data.
#include <algorithm>
#include <chrono>

#include "graph_impl.h"
#include "refclock.h"

namespace graph_impl {

// ---------------------------------------------------------------- clock

HRESULT CFilterGraph::ChooseClockLocked() {
    // Pass 0 looks only at filters that IsRenderer accepts, and pass 1 looks at all filters; the
    // first filter that exposes IReferenceClock wins, and both loops stop once one is found.
    ComPtr<IReferenceClock> chosen;
    // A renderer's clock first (the sound device paces playback), then any
    // filter's, then the system clock.
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        for (Entry& e : m_filters) {
            if (pass == 0 && !IsRenderer(e.filter.Get())) continue;
            ComPtr<IReferenceClock> c = e.filter.As<IReferenceClock>();
            if (c) {
                chosen = c;
                break;
            }
        }
    }
    if (!chosen) {
        // A previous m_clock is reused only when no filter in the graph has its identity; with an
        // empty graph, a new system clock is always made.
        if (m_clock && !m_filters.empty()) {
            // Keep a system clock we already made unless it belonged to a filter.
            bool own = std::none_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) {
                return e.identity == Identity(m_clock.Get());
            });
            if (own) chosen = m_clock;
        }
        if (!chosen) {
            // On failure, m_clock and m_clockChosen are left as they were, so the next pause from
            // stopped tries again.
            HRESULT hr = CoCreateInstance(CLSID_SystemClock, &chosen);
            if (FAILED(hr)) return hr;
        }
    }
    m_clock = chosen;
    m_clockChosen = true;
    DistributeClockLocked();
    return S_OK;
}

void CFilterGraph::DistributeClockLocked() {
    // The raw pointer is passed even when m_clock is empty, so after SetSyncSource(nullptr) the
    // filters get a null sync source.
    for (Entry& e : m_filters) e.filter->SetSyncSource(m_clock.Get());
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_userClock = false;
    return ChooseClockLocked();
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // A user clock is taken as given, null included; m_clockChosen keeps PauseLocked from
    // replacing it.
    m_clock = pClock;
    m_userClock = true;
    m_clockChosen = true;
    DistributeClockLocked();
    return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pClock = m_clock.Get();
    // The caller gets its own reference; with no clock, *pClock is null and the call still
    // succeeds.
    if (*pClock) (*pClock)->AddRef();
    return S_OK;
}

REFERENCE_TIME CFilterGraph::ClockNow() {
    REFERENCE_TIME t = 0;
    // With no clock, or when GetTime fails, the time comes from SystemTimeNow instead.
    if (m_clock && SUCCEEDED(m_clock->GetTime(&t))) return t;
    return SystemTimeNow();
}

// ---------------------------------------------------------------- state

bool CFilterGraph::IsRenderer(IBaseFilter* f) {
    if (ComPtr<IAMFilterMiscFlags> flags = ComPtr<IBaseFilter>(f).As<IAMFilterMiscFlags>()) {
        if (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) return true;
    }
    // Otherwise a filter that takes a stream in and passes nothing on.
    bool connectedIn = false;
    // Any connected output disqualifies the filter at once; it qualifies only with at least one
    // connected input, so an unconnected filter is not a renderer.
    for (ComPtr<IPin>& pin : GetPins(f)) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        ComPtr<IPin> peer;
        bool connected = SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer;
        if (d == PINDIR_OUTPUT && connected) return false;
        if (d == PINDIR_INPUT && connected) connectedIn = true;
    }
    return connectedIn;
}

// Orders filters so that each comes after every filter its outputs feed. Example: with A feeding B
// feeding C, listed A, B, C, the first sweep places only C, the second B and the third A, giving
// C, B, A.
std::vector<ComPtr<IBaseFilter>> CFilterGraph::DownstreamFirst() {
    struct Node {
        ComPtr<IBaseFilter> filter;
        std::set<IUnknown*> downstream;
    };
    std::vector<Node> nodes;
    for (Entry& e : m_filters) {
        Node n{e.filter, {}};
        for (ComPtr<IPin>& pin : GetPins(e.filter.Get())) {
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            if (d != PINDIR_OUTPUT) continue;
            ComPtr<IPin> peer;
            if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) continue;
            if (ComPtr<IBaseFilter> df = GetPinFilter(peer.Get())) n.downstream.insert(Identity(df.Get()));
        }
        nodes.push_back(std::move(n));
    }
    std::vector<ComPtr<IBaseFilter>> order;
    std::set<IUnknown*> done;
    std::vector<bool> placed(nodes.size(), false);
    // Peers outside this graph never block a filter, since they are never placed.
    std::set<IUnknown*> inGraph;
    for (Entry& e : m_filters) inGraph.insert(e.identity);
    while (order.size() < nodes.size()) {
        bool progress = false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (placed[i]) continue;
            bool ready = std::all_of(nodes[i].downstream.begin(), nodes[i].downstream.end(),
                                     [&](IUnknown* d) { return done.count(d) || !inGraph.count(d); });
            if (!ready) continue;
            placed[i] = true;
            done.insert(Identity(nodes[i].filter.Get()));
            order.push_back(nodes[i].filter);
            progress = true;
        }
        if (!progress) {  // a loop: take the rest in order
            // Placing every remaining filter in m_filters order makes sure the while loop ends
            // even when the connections form a cycle.
            for (size_t i = 0; i < nodes.size(); ++i)
                if (!placed[i]) {
                    placed[i] = true;
                    order.push_back(nodes[i].filter);
                }
        }
    }
    return order;
}

void CFilterGraph::ResetCompletion(int renderers) {
    std::lock_guard<std::mutex> lk(m_evMutex);
    // A negative count keeps m_renderers but still clears the completions and the sent flag.
    if (renderers >= 0) m_renderers = renderers;
    m_completed.clear();
    m_completeSent = false;
    m_completionCode = 0;
}

HRESULT CFilterGraph::PauseLocked(bool notifyPaused) {
    if (m_state == State_Paused) return S_OK;
    if (m_state == State_Stopped) {
        if (!m_clockChosen) {
            HRESULT hr = ChooseClockLocked();
            if (FAILED(hr)) return hr;
        }
        int renderers = 0;
        // Completion tracking restarts with the number of renderers in the graph at this pause
        // from stopped.
        for (Entry& e : m_filters)
            if (IsRenderer(e.filter.Get())) ++renderers;
        ResetCompletion(renderers);
        m_pausedStreamTime = 0;
    } else {
        // A pause from running records the stream time reached so far, for RunLocked to resume
        // from.
        m_pausedStreamTime = ClockNow() - m_tStart;
    }
    FILTER_STATE old = m_state;
    HRESULT result = S_OK;
    for (ComPtr<IBaseFilter>& f : DownstreamFirst()) {
        HRESULT hr = f->Pause();
        // The first failure ends the sweep, so filters further upstream are not paused.
        if (FAILED(hr)) {
            result = hr;
            break;
        }
    }
    m_state = State_Paused;
    if (FAILED(result)) {
        // The state is set to paused first because StopLocked returns early when stopped; this way
        // the filters that did pause get stopped. A failed pause from running leaves the graph
        // paused.
        if (old == State_Stopped) StopLocked();
        return result;
    }
    if (notifyPaused) StartPauseWatcher();
    return S_OK;
}

HRESULT CFilterGraph::RunLocked() {
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
        HRESULT hr = PauseLocked(false);
        if (FAILED(hr)) return hr;
    }
    // Example of the start time below: paused at stream time 500 ms and resumed with the clock at
    // 3000 ms, m_tStart becomes 3000 - 500 + 10 = 2510, so stream time 500 is due at 3010.
    StopPauseWatcher();
    // A small lead so the first samples are not already late.
    m_tStart = ClockNow() - m_pausedStreamTime + 10 * MILLISECONDS;
    {
        std::lock_guard<std::mutex> lk(m_evMutex);
        // Only the completion code is cleared; the renderer count and the completed set carry over
        // from the pause.
        m_completionCode = 0;
    }
    HRESULT result = S_OK;
    for (ComPtr<IBaseFilter>& f : DownstreamFirst()) {
        HRESULT hr = f->Run(m_tStart);
        // Unlike pausing, every filter is told to run even after a failure; the first error is
        // returned, and the graph is marked running anyway.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Running;
    return result;
}

HRESULT CFilterGraph::StopLocked() {
    if (m_state == State_Stopped) return S_OK;
    HRESULT result = S_OK;
    // Downstream first: a renderer that stops releases the thread feeding it,
    // and a decommitted allocator releases a thread waiting for a buffer.
    for (ComPtr<IBaseFilter>& f : DownstreamFirst()) {
        HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    // Zeroing it makes the next run start the stream at time zero.
    m_pausedStreamTime = 0;
    return result;
}

HRESULT CFilterGraph::Run() {
    CAutoLock lock(&m_lock);
    return RunLocked();
}

HRESULT CFilterGraph::Pause() {
    StopPauseWatcher();
    CAutoLock lock(&m_lock);
    return PauseLocked(true);
}

HRESULT CFilterGraph::Stop() {
    StopPauseWatcher();
    CAutoLock lock(&m_lock);
    return StopLocked();
}

HRESULT CFilterGraph::StopWhenReady() {
    CAutoLock lock(&m_lock);
    // Pauses without the EC_PAUSED watcher, waits with no timeout for every filter to finish
    // cueing, then stops; the result of GetState is not checked.
    HRESULT hr = PauseLocked(false);
    if (FAILED(hr)) return hr;
    OAFilterState fs;
    GetState(INFINITE, &fs);
    return StopLocked();
}

void CFilterGraph::StartPauseWatcher() {
    StopPauseWatcher();
    m_watcherCancel = false;
    // The thread polls a copy of the filter list taken now, so it never reads m_filters.
    std::vector<ComPtr<IBaseFilter>> filters = Snapshot();
    m_watcher = std::thread([this, filters] {
        // EC_PAUSED once every filter has completed the pause.
        while (!m_watcherCancel) {
            bool complete = true;
            for (const ComPtr<IBaseFilter>& f : filters) {
                FILTER_STATE fs;
                // Each filter may block for up to 20 ms. A poll starts over from the first filter
                // whenever one is still cueing, until all are done or the watcher is cancelled.
                HRESULT hr = f->GetState(20, &fs);
                if (hr == VFW_S_STATE_INTERMEDIATE) {
                    complete = false;
                    break;
                }
            }
            if (complete) {
                // Checking again means a watcher cancelled during its last poll queues nothing.
                if (!m_watcherCancel) QueueEvent(EC_PAUSED, S_OK, 0);
                return;
            }
        }
    });
}

void CFilterGraph::StopPauseWatcher() {
    m_watcherCancel = true;
    // It must be joined before StartPauseWatcher assigns m_watcher, because assigning to a
    // joinable std::thread ends the program.
    if (m_watcher.joinable()) m_watcher.join();
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    if (!pfs) return E_POINTER;
    FILTER_STATE fs = State_Stopped;
    // A LONG timeout of -1 becomes INFINITE when cast to DWORD.
    HRESULT hr = GetState(DWORD(msTimeout), &fs);
    *pfs = OAFilterState(fs);
    return hr;
}

HRESULT CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        CAutoLock lock(&m_lock);
        *State = m_state;
        if (m_state == State_Stopped) return S_OK;
        // Filters are queried after m_lock is released, so a long wait does not block other calls
        // that take m_lock.
        filters = Snapshot();
    }
    using clock = std::chrono::steady_clock;
    // All filters share one deadline, so each gets only the time left. Example: given 100 ms, if
    // the first filter takes 70, the second gets 30; past the deadline, each remaining filter gets
    // 0 and is only polled.
    auto deadline = dwMilliSecsTimeout == INFINITE
                        ? clock::time_point::max()
                        : clock::now() + std::chrono::milliseconds(dwMilliSecsTimeout);
    bool intermediate = false, cantCue = false;
    for (ComPtr<IBaseFilter>& f : filters) {
        DWORD left = INFINITE;
        if (dwMilliSecsTimeout != INFINITE) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            left = DWORD(ms > 0 ? ms : 0);
        }
        FILTER_STATE fs;
        HRESULT hr = f->GetState(left, &fs);
        if (FAILED(hr)) return hr;
        if (hr == VFW_S_STATE_INTERMEDIATE) intermediate = true;
        if (hr == VFW_S_CANT_CUE) cantCue = true;
    }
    // Intermediate outranks cannot-cue: one filter still cueing makes the result
    // VFW_S_STATE_INTERMEDIATE.
    if (intermediate) return VFW_S_STATE_INTERMEDIATE;
    return cantCue ? VFW_S_CANT_CUE : S_OK;
}

}  // namespace graph_impl
