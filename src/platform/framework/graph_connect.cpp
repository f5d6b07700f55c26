// Connections: the pin helpers, direct connections, and the intelligent
// Connect and Render that try registered filters, best merit first.
#include <algorithm>

#include "asyncreader.h"
#include "graph_impl.h"


// Each pin in the result carries its own reference. The result is empty when there is no filter or
// EnumPins fails. The read restarts up to three times if the enumerator reports the pins changed.
// After the third such report, whatever that last pass read is returned.
std::vector<ComPtr<IPin>> GetPins(IBaseFilter* pFilter) {
    std::vector<ComPtr<IPin>> pins;
    if (!pFilter) return pins;
    for (int attempt = 0; attempt < 3; ++attempt) {
        pins.clear();
        ComPtr<IEnumPins> e;
        if (FAILED(pFilter->EnumPins(e.ReleaseAndGetAddressOf())) || !e) return pins;
        HRESULT hr = S_OK;
        for (;;) {
            IPin* p = nullptr;
            ULONG got = 0;
            hr = e->Next(1, &p, &got);
            // Any result other than S_OK with one pin, whether the end of the list or an error,
            // ends the pass.
            if (hr != S_OK || got != 1) break;
            ComPtr<IPin> pin;
            // Attach adopts the reference Next already added, so none is added twice.
            pin.Attach(p);
            pins.push_back(pin);
        }
        if (hr != VFW_E_ENUM_OUT_OF_SYNC) break;  // the pins changed meanwhile: read again
    }
    return pins;
}

// n counts only pins of the asked direction, from zero. For example, with pins [in, out, out] and
// PINDIR_OUTPUT, n 1 gives the third pin and n 2 gives null.
ComPtr<IPin> FindPin(IBaseFilter* pFilter, PIN_DIRECTION dir, int n) {
    if (!pFilter || n < 0) return nullptr;
    int seen = 0;
    for (ComPtr<IPin>& pin : GetPins(pFilter)) {
        PIN_DIRECTION d;
        if (FAILED(pin->QueryDirection(&d)) || d != dir) continue;
        if (seen++ == n) return pin;
    }
    return nullptr;
}

// QueryPinInfo returns the filter with a reference, which Attach adopts, so the caller ends with
// exactly one.
ComPtr<IBaseFilter> GetPinFilter(IPin* pPin) {
    if (!pPin) return nullptr;
    PIN_INFO info;
    if (FAILED(pPin->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
    ComPtr<IBaseFilter> f;
    f.Attach(info.pFilter);
    return f;
}

// QueryFilterInfo returns the graph with a reference, which is released here. A failed query gives
// an empty name.
std::string GetFilterName(IBaseFilter* pFilter) {
    if (!pFilter) return {};
    FILTER_INFO info;
    if (FAILED(pFilter->QueryFilterInfo(&info))) return {};
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
}

namespace graph_impl {

// ---------------------------------------------------------------- building

std::vector<RegisteredFilter> CFilterGraph::Candidates(IPin* out) {
    // Each type the pin offers is copied into a CMediaType, and the enumerator's copy is freed
    // with DeleteMediaType.
    std::vector<CMediaType> types;
    ComPtr<IEnumMediaTypes> e;
    if (SUCCEEDED(out->EnumMediaTypes(e.ReleaseAndGetAddressOf())) && e) {
        for (;;) {
            AM_MEDIA_TYPE* mt = nullptr;
            ULONG got = 0;
            if (e->Next(1, &mt, &got) != S_OK || got != 1) break;
            types.push_back(*mt);
            DeleteMediaType(mt);
        }
    }
    std::vector<RegisteredFilter> out_;
    for (RegisteredFilter& rf : RegisteredFilters()) {
        // Filters at or below MERIT_DO_NOT_USE are never offered. The merit order from
        // RegisteredFilters is kept.
        if (rf.merit <= MERIT_DO_NOT_USE) continue;
        bool fits = types.empty();  // a pin that names no type may fit anything
        // For example, a pin offering (Video, RGB24) fits a filter registered with (Video,
        // GUID_NULL), and one match is enough.
        for (const CMediaType& mt : types)
            for (const REGPINTYPES& rt : rf.inputTypes)
                if (TypeMatches(rt, mt)) fits = true;
        if (fits) out_.push_back(rf);
    }
    return out_;
}

// The filter joins under its registered name, so a second copy gets a numbered suffix. If joining
// fails, the ComPtr drops the new object.
ComPtr<IBaseFilter> CFilterGraph::CreateAndAdd(const RegisteredFilter& rf) {
    ComPtr<IBaseFilter> f;
    if (FAILED(CoCreateInstance(rf.clsid, &f)) || !f) return nullptr;
    if (FAILED(AddFilter(f.Get(), rf.name.c_str()))) return nullptr;
    return f;
}

// Each candidate is created and added, then `out` is connected to its first free input pin that
// accepts. The result of `onward` decides whether the filter stays. Success codes such as
// VFW_S_PARTIAL_RENDER come back unchanged. The result is `none` once every candidate has failed.
HRESULT CFilterGraph::TryCandidates(IPin* out, HRESULT none,
                                    const std::function<HRESULT(IBaseFilter*)>& onward) {
    for (const RegisteredFilter& rf : Candidates(out)) {
        ComPtr<IBaseFilter> f = CreateAndAdd(rf);
        if (!f) continue;
        bool joined = false;
        for (ComPtr<IPin>& pin : GetPins(f.Get())) {
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            ComPtr<IPin> peer;
            // Output pins are skipped, and so are inputs that already report a peer.
            if (d != PINDIR_INPUT || SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) continue;
            if (SUCCEEDED(out->Connect(pin.Get(), nullptr))) {
                joined = true;
                break;
            }
        }
        if (joined) {
            HRESULT hr = onward(f.Get());
            if (SUCCEEDED(hr)) return hr;
        }
        // RemoveFilter also disconnects the pins, which undoes the join to `out` and any chain
        // `onward` built below the filter.
        RemoveFilter(f.Get());
    }
    return none;
}

// Depths 0 through 4 allow at most five intermediate filters between `out` and `in`. Each output
// of a candidate tries `in` directly first, then a longer chain. A failed deeper attempt removes
// its own filters before returning.
HRESULT CFilterGraph::ConnectVia(IPin* out, IPin* in, int depth) {
    if (depth > 4) return VFW_E_CANNOT_CONNECT;
    return TryCandidates(out, VFW_E_CANNOT_CONNECT, [&](IBaseFilter* f) {
        for (ComPtr<IPin>& pin : GetPins(f)) {
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            if (d != PINDIR_OUTPUT) continue;
            if (SUCCEEDED(pin->Connect(in, nullptr)) || SUCCEEDED(ConnectVia(pin.Get(), in, depth + 1)))
                return S_OK;
        }
        return VFW_E_CANNOT_CONNECT;
    });
}

// The direct attempt comes first. The errors listed next cannot be cured by inserting filters, so
// they are returned as they are. Any other failure starts the search. Every success is reported as
// S_OK, and every search failure as VFW_E_CANNOT_CONNECT.
HRESULT CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    CAutoLock lock(&m_lock);
    HRESULT hr = ConnectDirect(ppinOut, ppinIn, nullptr);
    if (SUCCEEDED(hr)) return hr;
    if (hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_INVALID_DIRECTION || hr == VFW_E_ALREADY_CONNECTED ||
        hr == VFW_E_NOT_STOPPED)
        return hr;
    hr = ConnectVia(ppinOut, ppinIn, 0);
    return SUCCEEDED(hr) ? S_OK : VFW_E_CANNOT_CONNECT;
}

// Depths 0 through 5 bound the chain at six filters. A filter with no outputs ends a branch. For
// example, a filter with 2 outputs of which 1 renders yields VFW_S_PARTIAL_RENDER, which still
// counts as success, so the filter stays. A partial render deeper down also counts as a rendered
// output here.
HRESULT CFilterGraph::RenderPin(IPin* out, int depth) {
    if (depth > 5) return VFW_E_CANNOT_RENDER;
    return TryCandidates(out, VFW_E_CANNOT_RENDER, [&](IBaseFilter* f) {
        int outputs = 0, rendered = 0;
        for (ComPtr<IPin>& pin : GetPins(f)) {
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            if (d != PINDIR_OUTPUT) continue;
            ++outputs;
            if (SUCCEEDED(RenderPin(pin.Get(), depth + 1))) ++rendered;
        }
        if (outputs == 0) return S_OK;  // a renderer ends the chain
        if (rendered == outputs) return S_OK;
        if (rendered > 0) return VFW_S_PARTIAL_RENDER;
        return VFW_E_CANNOT_RENDER;
    });
}

// Unlike Connect, rendering also requires the graph to be stopped. The checks run in the order
// shown, so the first that fails decides the error.
HRESULT CFilterGraph::Render(IPin* ppinOut) {
    if (!ppinOut) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!InGraph(ppinOut)) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION d;
    if (FAILED(ppinOut->QueryDirection(&d)) || d != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    ComPtr<IPin> peer;
    if (SUCCEEDED(ppinOut->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) return VFW_E_ALREADY_CONNECTED;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    return RenderPin(ppinOut, 0);
}

// Always makes the async reader. The file is loaded before the filter joins, so a failed load
// leaves the graph unchanged. The filter is named by lpcwstrFilterName when given and by the file
// name otherwise. The caller receives the reference held by `f`.
HRESULT CFilterGraph::AddSourceFilter(const char* lpcwstrFileName, const char* lpcwstrFilterName,
                                      IBaseFilter** ppFilter) {
    if (!lpcwstrFileName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    ComPtr<IBaseFilter> f;
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, &f);
    if (FAILED(hr)) return hr;
    ComPtr<IFileSourceFilter> fs = f.As<IFileSourceFilter>();
    if (!fs) return E_NOINTERFACE;
    hr = fs->Load(lpcwstrFileName, nullptr);
    if (FAILED(hr)) return hr;
    hr = AddFilter(f.Get(), lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr)) return hr;
    *ppFilter = f.Detach();
    return S_OK;
}

}  // namespace graph_impl
