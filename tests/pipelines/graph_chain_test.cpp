/*
 * Tests a builder that runs each step of setting up a filter graph (adding a filter, linking two
 * pins, checking a result or a condition) against one graph and records a BuildError when a step
 * fails. Every step returns the same chain, so steps are written as one linked expression, and the
 * chain converts to false once any step has failed. The tests drive a chain into each kind of
 * failure and compare the error's fields (what, text, detail) and the joined message from Line().
 * A last test checks how result codes are turned into words.
 */
#include <gtest/gtest.h>

#include "pipelines/filter_factory.h"
#include "pipelines/graph_chain.h"
#include "platform/codecs/codecs.h"
#include "platform/framework/framework.h"

namespace {

// The chain stops at the first step that fails and keeps that step as its
// error: what failed, the user's text, the framework's reason in words.
TEST(GraphChain, KeepsTheFirstFailureWithItsReasonInWords) {
    RegisterPlatformCodecs();
    ComPtr<IGraphBuilder> graph;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, &graph)));
    ComPtr<IBaseFilter> source, splitter, converter;

    // The chain holds no filters of its own; each Add places the created filter in this graph
    // under the given name.
    GraphChain chain(graph.Get());
    chain.Add(CreateDvdSourceFilter(&source), source, "Reader", "CLSID_DVDSource error")
        .Add(CreateMpegSplitterFilter(&splitter), splitter, "Splitter", "CLSID_MpegSplitter error")
        .Add(CreateVideoConverterFilter(&converter), converter, "VideoConver", "CLSID_MyVideoConver error");
    // Line() is streamed only when the assertion fails, to show why the chain broke.
    ASSERT_TRUE(chain) << chain.Error().Line();
    // Error() is empty while every step so far has succeeded.
    EXPECT_TRUE(chain.Error().Empty());

    // The source offers an MPEG-2 program stream, which the picture converter
    // refuses; the next step, which would fail too, is not tried.
    chain.Link(source.Get(), 0, converter.Get(), 0, "connect source and conver error")
        .Link(splitter.Get(), 7, converter.Get(), 0, "a later step");
    // The chain's conversion to bool reports that a step has failed.
    ASSERT_FALSE(chain);
    EXPECT_EQ(chain.Error().text, "connect source and conver error");
    EXPECT_EQ(chain.Error().what, "link pins");
    // The detail must be worded: for example, a raw "0x80040200" would fail here.
    EXPECT_FALSE(chain.Error().detail.empty());
    EXPECT_EQ(chain.Error().detail.find("0x"), std::string::npos) << chain.Error().detail;
    // Line() joins the user's text and the detail with ": ".
    EXPECT_EQ(chain.Error().Line(), "connect source and conver error: " + chain.Error().detail);
}

TEST(GraphChain, EachKindOfStepFailsWithItsOwnText) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, &graph)));
    ComPtr<IBaseFilter> source;
    ASSERT_TRUE(SUCCEEDED(CreateDvdSourceFilter(&source)));
    const struct {
        const char* what;
        // Each case's step receives the chain, so different kinds of call can be tried the same
        // way.
        std::function<void(GraphChain&)> step;
        BuildError expected;
    } cases[] = {
        {"a filter that was not made",
         [](GraphChain& c) { c.Add(E_OUTOFMEMORY, ComPtr<IBaseFilter>(), "Decoder", "CLSID_MpegDecoder error"); },
         {"create Decoder", "CLSID_MpegDecoder error", "out of memory"}},
        {"a missing output pin",
         [&](GraphChain& c) { c.Link(source.Get(), 3, source.Get(), 0, "connect splitter and decoder error(video)"); },
         {"find output pin", "connect splitter and decoder error(video)", "the filter has no such output pin"}},
        {"a missing input pin",
         [&](GraphChain& c) { c.Link(source.Get(), 0, nullptr, 0, "connect tee output0 to videoconver0 error"); },
         {"find input pin", "connect tee output0 to videoconver0 error", "the filter has no such input pin"}},
        {"a failed setting",
         [](GraphChain& c) { c.Check(HRESULT(E_FAIL), "SetDvdReader error", "hand the source the disc"); },
         {"hand the source the disc", "SetDvdReader error", "the step failed"}},
        {"a failed check", [](GraphChain& c) { c.Check(false, "SetAngle error"); }, {"SetAngle error", "SetAngle error", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new chain on the shared graph, so no earlier failure is carried over.
        GraphChain chain(graph.Get());
        c.step(chain);
        ASSERT_FALSE(chain);
        EXPECT_EQ(chain.Error().what, c.expected.what);
        EXPECT_EQ(chain.Error().text, c.expected.text);
        EXPECT_EQ(chain.Error().detail, c.expected.detail);
        // Once failed, later steps leave the error as it is.
        chain.Check(false, "another error");
        EXPECT_EQ(chain.Error().text, c.expected.text);
    }
}

// A code without its own words falls back to "error code 0x" plus its eight hex digits.
TEST(GraphChain, ResultsAreSaidInWords) {
    EXPECT_EQ(ResultInWords(VFW_E_TYPE_NOT_ACCEPTED), "the pin refused the media type");
    EXPECT_EQ(ResultInWords(E_OUTOFMEMORY), "out of memory");
    // A code without words of its own still names itself.
    EXPECT_EQ(ResultInWords(HRESULT(0x80041234)), "error code 0x80041234");
}

}  // namespace
