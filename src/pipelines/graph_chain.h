#pragma once
// Wiring a graph in one place. Every graph owner adds its filters and links
// their pins in order; the first step that fails ends the wiring and is kept
// as a value (what failed, the text the user is shown, the framework's reason
// in words), which the owner hands up. Nothing here shows a message: only the
// front ends do.
//
//   GraphChain chain(graph);
//   chain.Add(source, "Reader", "CLSID_DVDSource error")
//        .Link(source, 0, splitter, 0, "connect source and splitter error");
//   if (!chain) return chain.Error();
#include <string>

#include "platform/com/comptr.h"
#include "platform/framework/framework.h"

// Why a graph, a file or a step of a job could not be made. Empty: nothing failed.
struct BuildError {
    std::string what;    // the step, in the program's words ("link splitter -> video decoder")
    std::string text;    // what the user is shown ("connect splitter and decoder error(video)")
    std::string detail;  // the framework's or library's reason, in words; may be empty
    bool Empty() const { return text.empty() && what.empty(); }
    // The text followed by the reason, for a report line or the CLI.
    std::string Line() const;
};

// A framework result in words ("the pins' media types do not match"), with its
// code for the rare one that has no words of its own.
std::string ResultInWords(HRESULT hr);

class GraphChain {
public:
    explicit GraphChain(IGraphBuilder* graph) : graph_(graph) {}

    // Adds the filter that `created` made into `filter` (the call's result)
    // under `name`. The filter is read here, after the call that made it.
    GraphChain& Add(HRESULT created, const ComPtr<IBaseFilter>& filter, const char* name, const char* text);
    // Links output pin `outPin` of `from` to input pin `inPin` of `to` directly
    // (both first let go of anything they were linked to).
    GraphChain& Link(IBaseFilter* from, int outPin, IBaseFilter* to, int inPin, const char* text);
    // Links two pins already found; a missing pin fails with `text`.
    GraphChain& Link(IPin* out, IPin* in, const char* text);
    // A step of the owner's own (a control interface, a setting): fails with
    // `text` when `ok` is false or `hr` failed.
    GraphChain& Check(bool ok, const char* text, const char* what = nullptr);
    GraphChain& Check(HRESULT hr, const char* text, const char* what = nullptr);
    // Fails the chain from outside (a check only the owner can make).
    GraphChain& Fail(BuildError error);

    explicit operator bool() const { return error_.Empty(); }
    const BuildError& Error() const { return error_; }

private:
    IGraphBuilder* graph_;
    BuildError error_;
};
