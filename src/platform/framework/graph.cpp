// The filter graph manager's object: its interfaces, its life and the filters
// it holds (the filters do not hold the graph).
#include <algorithm>
#include <cstdio>

#include "graph_impl.h"

namespace graph_impl {

// Returns the pointer that QueryInterface gives for IID_IUnknown, so two interface pointers of one
// object compare equal. The reference that query adds is dropped again, so the result is only fit
// for comparison. A null input gives null. A failed query, or one that yields null, gives back the
// pointer passed in.
IUnknown* Identity(IUnknown* p) {
    if (!p) return nullptr;
    IUnknown* id = nullptr;
    if (FAILED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) || !id) return p;
    id->Release();  // identity only; the object is held elsewhere
    return id;
}

namespace {

// Enumerator over a list of filter references that it owns. Filters added to or removed from the
// graph after it was made are not seen, and the filters it lists stay alive while it exists.
class CEnumFiltersImpl : public CUnknown, public IEnumFilters {
public:
    // pos is the index of the next filter Next hands out. Clone passes its own position, so the
    // copy resumes where the original stands.
    explicit CEnumFiltersImpl(std::vector<ComPtr<IBaseFilter>> filters, size_t pos = 0)
        : CUnknown("CEnumFilters"), filters_(std::move(filters)), pos_(pos) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IEnumFilters) return GetInterfaceAs<IEnumFilters>(this, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // Hands out up to c filters from pos_ on, each AddRef'd for the caller, and advances pos_. For
    // example, with 3 filters, pos_ 2 and c 2, one filter is returned, fetched is 1, pos_ becomes
    // 3 and the result is S_FALSE because fewer than c were given.
    HRESULT Next(ULONG c, IBaseFilter** pp, ULONG* fetched) override {
        if (!pp) return E_POINTER;
        ULONG n = 0;
        while (n < c && pos_ < filters_.size()) {
            pp[n] = filters_[pos_++].Get();
            pp[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == c ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG c) override {
        // Clamped at the end of the list. For example, with 3 filters, pos_ 1 and Skip(5), pos_
        // becomes 3 and the result is S_FALSE. Landing exactly on the end also gives S_FALSE.
        pos_ = std::min(filters_.size(), pos_ + c);
        return pos_ < filters_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** pp) override {
        if (!pp) return E_POINTER;
        // The copy gets its own vector of references and the same position, so the two advance
        // independently. The QueryInterface call gives the caller the reference it owns.
        auto* e = new CEnumFiltersImpl(filters_, pos_);
        return e->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(pp));
    }

private:
    std::vector<ComPtr<IBaseFilter>> filters_;
    size_t pos_;
};

}  // namespace

// The outer unknown and the result pointer are ignored. CoCreateInstance already refuses
// aggregation for any IID but IID_IUnknown.
CUnknown* CreateGraphInstance(IUnknown*, HRESULT*) { return new CFilterGraph(); }

// Tear-down order: stop the state, break every connection while all filters are still present,
// clear each filter's clock, then detach each filter from the graph before the graph's references
// are dropped.
CFilterGraph::~CFilterGraph() {
    StopPauseWatcher();
    CAutoLock lock(&m_lock);
    StopLocked();
    for (Entry& e : m_filters) DisconnectFilterPins(e.filter.Get());
    // Filters hold the clock, and the clock may be one of them: let go of it
    // everywhere first, or neither would ever be freed.
    for (Entry& e : m_filters) e.filter->SetSyncSource(nullptr);
    for (Entry& e : m_filters) e.filter->JoinFilterGraph(nullptr, nullptr);
    m_clock = nullptr;
    m_filters.clear();
}

// Interfaces with a richer form in the list are served through it: IFilterGraph through
// IGraphBuilder, IMediaEvent through IMediaEventEx, and IPersist through IMediaFilter. Anything
// else goes to CUnknown.
HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IGraphBuilder) return GetInterfaceAs<IGraphBuilder>(this, ppv);
    if (riid == IID_IFilterGraph) return GetInterfaceAs<IGraphBuilder>(this, ppv);
    if (riid == IID_IMediaControl) return GetInterfaceAs<IMediaControl>(this, ppv);
    if (riid == IID_IMediaEventEx) return GetInterfaceAs<IMediaEventEx>(this, ppv);
    if (riid == IID_IMediaEvent) return GetInterfaceAs<IMediaEventEx>(this, ppv);
    if (riid == IID_IMediaEventSink) return GetInterfaceAs<IMediaEventSink>(this, ppv);
    if (riid == IID_IMediaSeeking) return GetInterfaceAs<IMediaSeeking>(this, ppv);
    if (riid == IID_IMediaPosition) return GetInterfaceAs<IMediaPosition>(this, ppv);
    if (riid == IID_IMediaFilter) return GetInterfaceAs<IMediaFilter>(this, ppv);
    if (riid == IID_IPersist) return GetInterfaceAs<IMediaFilter>(this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------- filters

std::vector<CFilterGraph::Entry>::iterator CFilterGraph::FindEntry(IBaseFilter* f) {
    // Compares identities, so a filter passed through any of its interfaces is found. Returns
    // m_filters.end() when the filter is absent. Callers hold m_lock.
    IUnknown* id = Identity(f);
    return std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.identity == id; });
}

// A pin whose owning filter cannot be read counts as not in the graph.
bool CFilterGraph::InGraph(IPin* pin) {
    ComPtr<IBaseFilter> f = GetPinFilter(pin);
    return f && FindEntry(f.Get()) != m_filters.end();
}

// Copies the references, so the result stays valid while m_filters changes later.
std::vector<ComPtr<IBaseFilter>> CFilterGraph::Snapshot() {
    std::vector<ComPtr<IBaseFilter>> out;
    for (Entry& e : m_filters) out.push_back(e.filter);
    return out;
}

// The name is made unique by appending a four-digit counter. For example, if "Decoder" is taken
// the filter becomes "Decoder 0001", or "Decoder 0002" if that is taken too, and the result is
// VFW_S_DUPLICATE_NAME. With no name given, the filter is "Filter", or the first free "Filter
// NNNN", and the result is S_OK.
HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, const char* pName) {
    if (!pFilter) return E_POINTER;
    // Hold it first: a filter fresh from new has no reference yet, and the
    // identity query below would otherwise free it.
    ComPtr<IBaseFilter> hold(pFilter);
    CAutoLock lock(&m_lock);
    // Adding a filter that is already present, through any of its interfaces, is refused before
    // the filter is told anything.
    if (FindEntry(pFilter) != m_filters.end()) return E_INVALIDARG;
    std::string base = pName && *pName ? pName : "Filter";
    std::string name = base;
    HRESULT result = S_OK;
    auto taken = [&](const std::string& n) {
        return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == n; });
    };
    if (taken(name) || !(pName && *pName)) {
        for (int i = 1; i < 10000 && taken(name); ++i) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, " %04d", i);
            name = base + suffix;
        }
        if (pName && *pName) result = VFW_S_DUPLICATE_NAME;
    }
    // The filter is stored only after it accepts the graph. If it refuses, m_filters is unchanged
    // and `hold` drops the reference taken above.
    HRESULT hr = pFilter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name.c_str());
    if (FAILED(hr)) return hr;
    m_filters.push_back(Entry{hold, Identity(pFilter), name});
    // A newcomer gets the current clock at once, so it runs on the same time base as the rest.
    if (m_clock) pFilter->SetSyncSource(m_clock.Get());
    // Unless the clock was set through SetSyncSource, the choice is marked stale for the changed
    // set of filters.
    if (!m_userClock) m_clockChosen = false;
    return result;
}

// Each connected pin has its peer disconnected first and then itself, so neither side keeps a half
// connection.
void CFilterGraph::DisconnectFilterPins(IBaseFilter* f) {
    for (ComPtr<IPin>& pin : GetPins(f)) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) peer->Disconnect();
        pin->Disconnect();
    }
}

// Order matters. The filter is stopped on its own if the graph is not stopped, its pins are
// disconnected, the clock is handled, and only then does it leave m_filters.
HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    CAutoLock lock(&m_lock);
    auto it = FindEntry(pFilter);
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    ComPtr<IBaseFilter> f = it->filter;
    if (m_state != State_Stopped) f->Stop();
    DisconnectFilterPins(f.Get());
    // A clock that belongs to the leaving filter leaves with it.
    if (m_clock && Identity(m_clock.Get()) == it->identity) {
        // Every filter, the leaving one included, drops the clock. The user's choice is cleared
        // too, so a new clock is chosen later.
        for (Entry& e : m_filters) e.filter->SetSyncSource(nullptr);
        m_clock = nullptr;
        m_clockChosen = false;
        m_userClock = false;
    }
    // The leaving filter drops whatever clock it had, even when that clock is not its own.
    f->SetSyncSource(nullptr);
    f->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    if (!m_userClock) m_clockChosen = false;
    return S_OK;
}

// The enumerator lists the filters as they were while m_lock was held.
HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (!ppEnum) return E_POINTER;
    CAutoLock lock(&m_lock);
    auto* e = new CEnumFiltersImpl(Snapshot());
    return e->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(ppEnum));
}

// The match is exact and case-sensitive. On failure *ppFilter stays null.
HRESULT CFilterGraph::FindFilterByName(const char* pName, IBaseFilter** ppFilter) {
    if (!pName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    CAutoLock lock(&m_lock);
    for (Entry& e : m_filters) {
        if (e.name == pName) {
            *ppFilter = e.filter.Get();
            (*ppFilter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// Checked in order: null pins, membership of both pins' filters in the graph, then direction. The
// output pin must come first. pmt may be null and is passed to the output pin unchanged.
HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!InGraph(ppinOut) || !InGraph(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION dOut, dIn;
    if (FAILED(ppinOut->QueryDirection(&dOut)) || FAILED(ppinIn->QueryDirection(&dIn))) return E_FAIL;
    if (dOut != PINDIR_OUTPUT || dIn != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    return ppinOut->Connect(ppinIn, pmt);
}

// Works from either end. The direction of ppin decides which side is the output. Both sides are
// disconnected, then the output connects again with no media type imposed.
HRESULT CFilterGraph::Reconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    CAutoLock lock(&m_lock);
    ComPtr<IPin> peer;
    if (FAILED(ppin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION d;
    ppin->QueryDirection(&d);
    IPin* out = d == PINDIR_OUTPUT ? ppin : peer.Get();
    IPin* in = d == PINDIR_OUTPUT ? peer.Get() : ppin;
    out->Disconnect();
    in->Disconnect();
    return out->Connect(in, nullptr);
}

// Only the given pin is disconnected. Its peer keeps its own side.
HRESULT CFilterGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    CAutoLock lock(&m_lock);
    return ppin->Disconnect();
}

}  // namespace graph_impl
