#pragma once
// The filter graph manager's object, shared by the files that implement it:
// graph.cpp (the object and its filters), graph_connect.cpp (connections and
// building), graph_state.cpp (clock and state changes), graph_events.cpp (the
// event queue and completion), graph_seeking.cpp (positions across the
// filters). graph_registry.cpp makes it through CoCreateInstance.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "graph.h"
#include "seeking.h"
#include "sync.h"

namespace graph_impl {

// The object's identity (its IUnknown), which tells two pointers to one filter apart from two filters.
IUnknown* Identity(IUnknown* p);
// Whether a registered input type accepts the media type (GUID_NULL: any).
bool TypeMatches(const REGPINTYPES& rt, const CMediaType& mt);
// The class factory of CLSID_FilterGraph.
CUnknown* CreateGraphInstance(IUnknown* pUnk, HRESULT* phr);

class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaSeeking,
                     public IMediaPosition,
                     public IMediaFilter {
public:
    CFilterGraph() : CUnknown("Filter graph") {}
    ~CFilterGraph() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* pFilter, const char* pName) override;
    HRESULT RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT FindFilterByName(const char* pName, IBaseFilter** ppFilter) override;
    HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Reconnect(IPin* ppin) override;
    HRESULT Disconnect(IPin* ppin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT Render(IPin* ppinOut) override;
    HRESULT RenderFile(const char*, const char*) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(const char* lpcwstrFileName, const char* lpcwstrFilterName,
                            IBaseFilter** ppFilter) override;
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT RenderFile(const char*) override { return E_NOTIMPL; }
    HRESULT StopWhenReady() override;

    // IMediaEventSink
    HRESULT Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaEvent(Ex)
    HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    HRESULT GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) override;
    HRESULT WaitForCompletion(long msTimeout, long* pEvCode) override;
    HRESULT CancelDefaultHandling(long lEvCode) override;
    HRESULT RestoreDefaultHandling(long lEvCode) override;
    HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(HWND hwnd, long lMsg, LONG_PTR lInstanceData) override;
    HRESULT SetNotifyFlags(long lNoNotifyFlags) override;
    HRESULT GetNotifyFlags(long* lplNoNotifyFlags) override;

    // IMediaSeeking
    DECLARE_IMEDIASEEKING

    // IMediaPosition
    DECLARE_IMEDIAPOSITION

    // IMediaFilter (IPersist): the graph's own clock choice
    HRESULT GetClassID(CLSID* pClassID) override {
        if (!pClassID) return E_POINTER;
        *pClassID = CLSID_FilterGraph;
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME) override { return Run(); }
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT SetSyncSource(IReferenceClock* pClock) override;
    HRESULT GetSyncSource(IReferenceClock** pClock) override;

private:
    struct Entry {
        ComPtr<IBaseFilter> filter;
        IUnknown* identity;
        std::string name;
    };
    struct Event {
        long code;
        LONG_PTR p1, p2;
    };

    std::vector<Entry>::iterator FindEntry(IBaseFilter* f);
    bool InGraph(IPin* pin);
    std::vector<ComPtr<IBaseFilter>> Snapshot();
    // Filters ordered so that each comes before the filters feeding it.
    std::vector<ComPtr<IBaseFilter>> DownstreamFirst();
    bool IsRenderer(IBaseFilter* f);
    std::vector<ComPtr<IMediaSeeking>> Seekers();
    HRESULT ChooseClockLocked();
    void DistributeClockLocked();
    REFERENCE_TIME ClockNow();
    HRESULT PauseLocked(bool notifyPaused);
    HRESULT RunLocked();
    HRESULT StopLocked();
    void StartPauseWatcher();
    void StopPauseWatcher();
    void ResetCompletion(int renderers);
    void QueueEvent(long code, LONG_PTR p1, LONG_PTR p2);
    void DisconnectFilterPins(IBaseFilter* f);
    HRESULT ConnectVia(IPin* out, IPin* in, int depth);
    HRESULT RenderPin(IPin* out, int depth);
    // Registered filters whose inputs take one of the pin's types, best first.
    std::vector<RegisteredFilter> Candidates(IPin* out);
    ComPtr<IBaseFilter> CreateAndAdd(const RegisteredFilter& rf);
    // Puts each candidate for `out` in the graph in turn, joined to `out`, and
    // keeps the first one from which `onward` succeeds; the others leave again.
    HRESULT TryCandidates(IPin* out, HRESULT none, const std::function<HRESULT(IBaseFilter*)>& onward);

    CCritSec m_lock;  // filters, connections, state, clock, positions
    std::vector<Entry> m_filters;
    FILTER_STATE m_state = State_Stopped;
    ComPtr<IReferenceClock> m_clock;
    bool m_clockChosen = false;  // chosen for the current set of filters
    bool m_userClock = false;    // set through SetSyncSource: kept
    REFERENCE_TIME m_tStart = 0;            // clock time of stream time 0 while running
    REFERENCE_TIME m_pausedStreamTime = 0;  // stream time while paused
    REFERENCE_TIME m_posBase = 0;           // position at stream time 0 (last seek)

    std::thread m_watcher;
    std::atomic<bool> m_watcherCancel{false};

    std::mutex m_evMutex;
    std::condition_variable m_evCv;
    std::deque<Event> m_events;
    HWND m_notifyWnd = nullptr;
    long m_notifyMsg = 0;
    LONG_PTR m_notifyInstance = 0;
    long m_notifyFlags = 0;
    std::set<long> m_cancelled;
    int m_renderers = 0;
    std::set<LONG_PTR> m_completed;
    bool m_completeSent = false;
    long m_completionCode = 0;
    LONG_PTR m_anonymousSender = 0;
};

}  // namespace graph_impl
