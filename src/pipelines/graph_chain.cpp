/*
 * Wires a graph as a chain of steps that stops at its first failure. Each GraphChain method
 * returns at once while an error is held; otherwise it does its step and records any failure
 * through Fail. Fail keeps only the first error, so later steps neither run nor overwrite it, and
 * operator bool is just that error's emptiness. ResultInWords supplies each error's detail, and
 * BuildError::Line joins that detail to the user text for reports.
 */
#include "pipelines/graph_chain.h"

#include <cstdint>
#include <cstdio>

// The step name stands in when there is no user text: what "link pins", text "", detail "it timed
// out" gives "link pins: it timed out".
std::string BuildError::Line() const {
    const std::string head = text.empty() ? what : text;
    return detail.empty() ? head : head + ": " + detail;
}

std::string ResultInWords(HRESULT hr) {
    struct Words {
        HRESULT hr;
        const char* text;
    };
    // Codes not listed here fall through to the hexadecimal form below.
    static const Words kWords[] = {
        {E_FAIL, "the step failed"},
        {E_OUTOFMEMORY, "out of memory"},
        {E_INVALIDARG, "a value was out of range"},
        {E_POINTER, "something it needed was missing"},
        {E_NOINTERFACE, "the filter lacks the interface asked for"},
        {E_NOTIMPL, "the filter cannot do that"},
        {E_ABORT, "it was stopped"},
        {E_UNEXPECTED, "it came at the wrong moment"},
        {E_HANDLE, "the disc is not open"},
        {VFW_E_INVALIDMEDIATYPE, "the media type is not valid"},
        {VFW_E_INVALIDSUBTYPE, "the media subtype is not valid"},
        {VFW_E_ALREADY_CONNECTED, "the pin is already linked"},
        {VFW_E_NO_ACCEPTABLE_TYPES, "the pins share no media type"},
        {VFW_E_NOT_CONNECTED, "the pin is not linked"},
        {VFW_E_NO_ALLOCATOR, "no buffers could be agreed on"},
        {VFW_E_RUNTIME_ERROR, "the stream failed while it ran"},
        {VFW_E_CANNOT_CONNECT, "the pins could not be linked"},
        {VFW_E_CANNOT_RENDER, "nothing can play this stream"},
        {VFW_E_NOT_STOPPED, "the graph was not stopped"},
        {VFW_E_WRONG_STATE, "the graph was in the wrong state"},
        {VFW_E_TYPE_NOT_ACCEPTED, "the pin refused the media type"},
        {VFW_E_SAMPLE_REJECTED, "a sample was refused"},
        {VFW_E_TIMEOUT, "it timed out"},
        {VFW_E_NOT_IN_GRAPH, "the filter is not in the graph"},
        {VFW_E_UNSUPPORTED_STREAM, "the stream is not supported"},
    };
    for (const Words& w : kWords)
        if (w.hr == hr) return w.text;
    // 48 bytes hold the 21-character message and its terminator with room to spare.
    char buf[48];
    // The cast through uint32_t prints a negative HRESULT as its bit pattern rather than
    // sign-extended: -1 prints as "error code 0xFFFFFFFF".
    std::snprintf(buf, sizeof buf, "error code 0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return buf;
}

GraphChain& GraphChain::Fail(BuildError error) {
    // Only the first failure sticks, so the error reported is the step that actually stopped the
    // wiring.
    if (error_.Empty()) error_ = std::move(error);
    return *this;
}

GraphChain& GraphChain::Add(HRESULT created, const ComPtr<IBaseFilter>& made, const char* name, const char* text) {
    // A chain that has already failed skips every later step, which lets callers write the whole
    // wiring as one expression and test once.
    if (!*this) return *this;
    IBaseFilter* filter = made.Get();
    // A call that succeeded but left the pointer empty counts as a failed creation too.
    if (FAILED(created) || !filter) return Fail({std::string("create ") + name, text, ResultInWords(created)});
    if (!graph_) return Fail({std::string("add ") + name, text, "there is no graph"});
    const HRESULT hr = graph_->AddFilter(filter, name);
    if (FAILED(hr)) return Fail({std::string("add ") + name, text, ResultInWords(hr)});
    return *this;
}

GraphChain& GraphChain::Link(IBaseFilter* from, int outPin, IBaseFilter* to, int inPin, const char* text) {
    if (!*this) return *this;
    // Pins are looked up by direction and index; a missing one reaches the pin overload as null
    // and fails there with the find-pin step.
    ComPtr<IPin> out = FindPin(from, PINDIR_OUTPUT, outPin);
    ComPtr<IPin> in = FindPin(to, PINDIR_INPUT, inPin);
    return Link(out.Get(), in.Get(), text);
}

GraphChain& GraphChain::Link(IPin* out, IPin* in, const char* text) {
    if (!*this) return *this;
    if (!out) return Fail({"find output pin", text, "the filter has no such output pin"});
    if (!in) return Fail({"find input pin", text, "the filter has no such input pin"});
    if (!graph_) return Fail({"link pins", text, "there is no graph"});
    // Both pins are first freed so that a pin still linked elsewhere does not make ConnectDirect
    // fail; ConnectDirect joins the two pins without inserting other filters between them.
    graph_->Disconnect(out);
    graph_->Disconnect(in);
    const HRESULT hr = graph_->ConnectDirect(out, in, nullptr);
    if (FAILED(hr)) return Fail({"link pins", text, ResultInWords(hr)});
    return *this;
}

GraphChain& GraphChain::Check(bool ok, const char* text, const char* what) {
    // The step name defaults to the user text when `what` is null; a bool check has no framework
    // reason, so the detail stays empty.
    if (!*this || ok) return *this;
    return Fail({what ? what : text, text, {}});
}

GraphChain& GraphChain::Check(HRESULT hr, const char* text, const char* what) {
    if (!*this || SUCCEEDED(hr)) return *this;
    return Fail({what ? what : text, text, ResultInWords(hr)});
}
