// The graph's event queue: IMediaEventEx, the notify window, default handling
// of completion (one EC_COMPLETE once every renderer has finished).
#include <chrono>

#include "graph_impl.h"

namespace graph_impl {

// ---------------------------------------------------------------- events

void CFilterGraph::QueueEvent(long code, LONG_PTR p1, LONG_PTR p2) {
    // GetEvent and WaitForCompletion share m_evCv, so notify_all wakes both kinds of waiter. The
    // posted message carries only the instance data; the window reads the event itself through
    // GetEvent.
    std::lock_guard<std::mutex> lk(m_evMutex);
    m_events.push_back(Event{code, p1, p2});
    // Holds the latest of these three codes for WaitForCompletion. Queuing never clears it.
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) m_completionCode = code;
    m_evCv.notify_all();
    if (m_notifyWnd && !(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY))
        ::PostMessage(m_notifyWnd, UINT(m_notifyMsg), 0, m_notifyInstance);
}

// By default, EC_COMPLETE is gathered per sender until as many senders as m_renderers have
// reported, counting at least one. Then a single EC_COMPLETE with S_OK is queued. For example,
// with 2 renderers, a report from A is held, a repeat from A adds nothing, and one from B queues
// the event. Later reports are dropped. A report with param2 of 0 gets a fresh negative key, so
// each such report counts separately. With handling cancelled, every EC_COMPLETE is queued as
// sent.
HRESULT CFilterGraph::Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    if (EventCode == EC_COMPLETE) {
        std::unique_lock<std::mutex> lk(m_evMutex);
        if (!m_cancelled.count(EC_COMPLETE)) {
            // One EC_COMPLETE for the graph, once every renderer has finished.
            if (m_completeSent) return S_OK;
            LONG_PTR sender = EventParam2 ? EventParam2 : --m_anonymousSender;
            m_completed.insert(sender);
            if (long(m_completed.size()) < std::max(1, m_renderers)) return S_OK;
            m_completeSent = true;
            // QueueEvent locks m_evMutex itself, and std::mutex cannot be taken twice by one
            // thread.
            lk.unlock();
            QueueEvent(EC_COMPLETE, S_OK, 0);
            return S_OK;
        }
    }
    QueueEvent(EventCode, EventParam1, EventParam2);
    return S_OK;
}

// A negative timeout waits indefinitely, zero only looks, and a positive value waits up to that
// many milliseconds. Events come out in the order they were queued. An empty queue gives E_ABORT
// with all outputs zeroed.
HRESULT CFilterGraph::GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    std::unique_lock<std::mutex> lk(m_evMutex);
    auto ready = [this] { return !m_events.empty(); };
    if (msTimeout < 0)
        m_evCv.wait(lk, ready);
    else if (msTimeout > 0)
        m_evCv.wait_for(lk, std::chrono::milliseconds(msTimeout), ready);
    if (m_events.empty()) {
        *lEventCode = 0;
        *lParam1 = *lParam2 = 0;
        return E_ABORT;
    }
    Event e = m_events.front();
    m_events.pop_front();
    *lEventCode = e.code;
    *lParam1 = e.p1;
    *lParam2 = e.p2;
    return S_OK;
}

// Watches m_completionCode rather than the queue, so the completion event stays queued for
// GetEvent. A timeout of zero checks once without waiting.
HRESULT CFilterGraph::WaitForCompletion(long msTimeout, long* pEvCode) {
    if (!pEvCode) return E_POINTER;
    *pEvCode = 0;
    std::unique_lock<std::mutex> lk(m_evMutex);
    auto ready = [this] { return m_completionCode != 0; };
    if (msTimeout < 0)
        m_evCv.wait(lk, ready);
    else
        m_evCv.wait_for(lk, std::chrono::milliseconds(msTimeout), ready);
    if (!m_completionCode) return E_ABORT;
    *pEvCode = m_completionCode;
    return S_OK;
}

HRESULT CFilterGraph::CancelDefaultHandling(long lEvCode) {
    std::lock_guard<std::mutex> lk(m_evMutex);
    // Only EC_COMPLETE is treated differently when cancelled. Other codes are stored but change
    // nothing in Notify.
    m_cancelled.insert(lEvCode);
    return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(long lEvCode) {
    std::lock_guard<std::mutex> lk(m_evMutex);
    m_cancelled.erase(lEvCode);
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(HWND hwnd, long lMsg, LONG_PTR lInstanceData) {
    std::lock_guard<std::mutex> lk(m_evMutex);
    // A null window turns message posting off.
    m_notifyWnd = hwnd;
    m_notifyMsg = lMsg;
    m_notifyInstance = lInstanceData;
    // Events that waited for a window are announced now.
    if (m_notifyWnd && !m_events.empty() && !(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY))
        ::PostMessage(m_notifyWnd, UINT(m_notifyMsg), 0, m_notifyInstance);
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyFlags(long lNoNotifyFlags) {
    // Any bit other than AM_MEDIAEVENT_NONOTIFY is refused. A value of 0 turns posting back on.
    if (lNoNotifyFlags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard<std::mutex> lk(m_evMutex);
    m_notifyFlags = lNoNotifyFlags;
    return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(long* lplNoNotifyFlags) {
    if (!lplNoNotifyFlags) return E_POINTER;
    std::lock_guard<std::mutex> lk(m_evMutex);
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
}

}  // namespace graph_impl
