// The filter registry and the object factory: which classes CoCreateInstance
// can make, and with what merit and input types Connect and Render consider them.
#include <algorithm>
#include <map>
#include <mutex>

#include "asyncreader.h"
#include "graph_impl.h"
#include "refclock.h"
#include "sample.h"

namespace {

// `info` is what RegisteredFilters hands out; `factory` is what CoCreateInstance calls.
struct RegistryEntry {
    RegisteredFilter info;
    FilterFactory factory;
};

// `mutex` guards `entries`, which holds one entry per CLSID.
struct Registry {
    std::mutex mutex;
    std::map<CLSID, RegistryEntry> entries;
};

// A function-local static is built on first call, so registration works regardless of the order of
// static initialisation.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

// Registering a CLSID again replaces every field of its entry. A null name is stored as an empty
// string.
HRESULT RegisterFilter(REFCLSID clsid, const char* name, DWORD merit, FilterFactory factory,
                       std::vector<REGPINTYPES> inputTypes) {
    if (!factory) return E_POINTER;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lk(r.mutex);
    RegistryEntry& e = r.entries[clsid];
    e.info.clsid = clsid;
    e.info.name = name ? name : "";
    e.info.merit = merit;
    e.info.inputTypes = std::move(inputTypes);
    e.factory = std::move(factory);
    return S_OK;
}

// Returns S_FALSE when the CLSID was not registered.
HRESULT UnregisterFilter(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lk(r.mutex);
    return r.entries.erase(clsid) ? S_OK : S_FALSE;
}

// Entries are copied under the lock and sorted by descending merit. stable_sort keeps equal merits
// in map order. For example, merits 0x600000 and 0x800000 come out as 0x800000 first.
std::vector<RegisteredFilter> RegisteredFilters() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lk(r.mutex);
    std::vector<RegisteredFilter> out;
    for (auto& [id, e] : r.entries) out.push_back(e.info);
    std::stable_sort(out.begin(), out.end(),
                     [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
    return out;
}

// The built-in classes are checked before the registry, so registering one of their CLSIDs does
// not change what is made. The registry lock is held only while copying the factory, not while it
// runs.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    FilterFactory factory;
    if (rclsid == CLSID_FilterGraph) {
        factory = graph_impl::CreateGraphInstance;
    } else if (rclsid == CLSID_SystemClock) {
        factory = CSystemClock::CreateInstance;
    } else if (rclsid == CLSID_MemoryAllocator) {
        factory = CMemAllocator::CreateInstance;
    } else if (rclsid == CLSID_AsyncReader) {
        factory = CFileSource::CreateInstance;
    } else {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lk(r.mutex);
        auto it = r.entries.find(rclsid);
        if (it == r.entries.end()) return REGDB_E_CLASSNOTREG;
        factory = it->second.factory;
    }
    // An aggregated object hands its inner unknown to the outer one only.
    if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    // A null object passes the factory's failure on. A null object with a success code becomes
    // E_OUTOFMEMORY.
    CUnknown* obj = factory(pUnkOuter, &hr);
    if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // The temporary reference keeps the object alive during the query. When the query succeeds,
    // the caller's reference remains once this one is released.
    obj->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = obj->NonDelegatingQueryInterface(riid, ppv);
    obj->NonDelegatingRelease();  // frees the object when it failed
    return hr;
}

HRESULT CreateFilterGraph(IGraphBuilder** ppGraph) {
    if (!ppGraph) return E_POINTER;
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(ppGraph));
}

namespace graph_impl {

// Each GUID_NULL field matches anything. For example, (GUID_NULL, GUID_NULL) accepts every type.
bool TypeMatches(const REGPINTYPES& rt, const CMediaType& mt) {
    return (rt.clsMajorType == GUID_NULL || rt.clsMajorType == mt.majortype) &&
           (rt.clsMinorType == GUID_NULL || rt.clsMinorType == mt.subtype);
}

}  // namespace graph_impl
