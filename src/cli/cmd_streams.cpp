// discreel-cli streams <dvd> --title N [--json]: the elementary streams the
// demultiplexer finds in one title, as the pipelines see them through stream
// selection (index, group, enabled, name). The graph is the players' own front
// (pipelines/filter_factory.h), wired by the same chain.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "dvd/catalogue.h"
#include "dvd/dvd_reader.h"
#include "pipelines/filter_factory.h"
#include "pipelines/graph_chain.h"
#include "platform/codecs/codecs.h"
#include "platform/win/messages.h"

namespace cli {
namespace {

// Filled by the parser; title is kept 1-based as typed and turned into an index in RunStreams.
struct StreamsOptions {
    std::string dvd;
    int title = 0;
    bool json = false;
};

// One row as the splitter's stream selection reports it. index is the selector's own position, so
// rows skipped in ReadStreams leave gaps rather than renumbering.
struct StreamEntry {
    long index;
    DWORD group;
    bool enabled;
    std::string name;
};

// Leaves through CliExit with code 1; RunStreams catches it only to close the DVD first.
[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    throw CliExit{1};
}

// The title's front of a graph, wired as the players wire it: the DVD source
// set to the title, the splitter linked to it (which scans the title).
std::vector<StreamEntry> ReadStreams(DvdHandle handle, int t) {
    RegisterPlatformCodecs();
    ComPtr<IGraphBuilder> graph;
    if (const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, &graph); FAILED(hr))
        Fail("CoCreateInstance error: " + ResultInWords(hr));
    ComPtr<IBaseFilter> source, splitter, decoder;
    if (BuildError e = AddDvdPlaybackFilters(graph.Get(), handle, source, splitter, decoder); !e.Empty())
        Fail(e.Line());
    ComPtr<IMyDVDReader> reader;
    // The order matters: the source is set to the title and the splitter is given its record
    // before Link, because linking is what makes the splitter scan the title.
    if (FAILED(source.As(&reader)) || FAILED(reader->SetTitleArea(t, -1)))
        Fail("Cannot select " + TitleName(t) + " on the DVD");
    HandTitleRecord(splitter.Get(), handle, t);
    GraphChain chain(graph.Get());
    if (!chain.Link(source.Get(), 0, splitter.Get(), 0, "connect source and splitter error"))
        Fail(TitleName(t) + ": no MPEG program stream could be read from it; the title may be "
                            "scrambled or damaged (" + chain.Error().detail + ")");
    ComPtr<IAMStreamSelect> select;
    // Queried only after the link, so the list reflects the scanned title.
    if (FAILED(splitter.As(&select))) Fail("IID_IAMStreamSelect error");

    std::vector<StreamEntry> streams;
    DWORD count = 0;
    // Count's result is not checked; count starts at 0, so a failed call yields an empty list.
    select->Count(&count);
    for (long i = 0; i < long(count); ++i) {
        StreamEntry e{i, 0, false, {}};
        DWORD flags = 0;
        // Any row whose Info does not return exactly S_OK is skipped. Only the flags, group and
        // name are asked for.
        if (select->Info(i, nullptr, &flags, nullptr, &e.group, &e.name, nullptr, nullptr) != S_OK) continue;
        e.enabled = (flags & AMSTREAMSELECTINFO_ENABLED) != 0;
        streams.push_back(e);
    }

    return streams;
}

void RunStreams(const StreamsOptions& options) {
    if (!LoadDvd(options.dvd)) {
        std::fprintf(stderr, "%s: %s\n", kOpenDvdErrorText, options.dvd.c_str());
        throw CliExit{1};
    }

    const DvdInfo& info = OpenDvdInfo();
    int t = options.title - 1;
    if (t < 0 || t >= info.TitleCount) {
        CloseDvd();
        Fail("No title " + std::to_string(options.title) + " on this DVD (it has " +
             std::to_string(info.TitleCount) + ")");
    }

    std::vector<StreamEntry> streams;
    // ReadStreams ends through CliExit on each failure; catching it here closes the DVD on that
    // path before the exit continues.
    try {
        streams = ReadStreams(OpenDvdHandle(), t);
    } catch (const CliExit&) {
        CloseDvd();
        throw;
    }
    CloseDvd();

    if (options.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const StreamEntry& e : streams)
            list.push_back({{"index", e.index}, {"group", e.group}, {"enabled", e.enabled}, {"name", e.name}});
        // The output is compact, and invalid UTF-8 in a name is replaced instead of making dump
        // throw.
        std::printf("%s\n", nlohmann::ordered_json{{"streams", list}}
                                .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                                .c_str());
    } else {
        for (const StreamEntry& e : streams)
            std::printf("%ld  group %lu  %-8s  %s\n", e.index, static_cast<unsigned long>(e.group),
                        e.enabled ? "enabled" : "-", e.name.c_str());
    }
    throw CliExit{0};
}

}  // namespace

// The options live in a shared_ptr captured by the callback, so the parser's targets outlive this
// function.
void RegisterStreamsCommand(CLI::App& app) {
    auto options = std::make_shared<StreamsOptions>();
    CLI::App* cmd = app.add_subcommand("streams", "List the elementary streams of one title");
    cmd->add_option("dvd", options->dvd, "Optical drive (/dev/sr0 or its mount point), VIDEO_TS folder or ISO image")
        ->required();
    cmd->add_option("--title", options->title, "Title number, 1-based as in Title_NN")->required();
    cmd->add_flag("--json", options->json, "Print the list as JSON");
    cmd->callback([options] { RunStreams(*options); });
}

}  // namespace cli
