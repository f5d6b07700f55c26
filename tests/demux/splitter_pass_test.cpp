// One pass of the splitter over a built program stream: where it seeks, the
// offset it times packets with, and how it ends when packets say they are
// scrambled part of the way in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "demux/mpeg_splitter.h"
#include "platform/libdvd/scrambling.h"
#include "ps_builder.h"
#include "test_filters.h"

namespace {

using testfilters::CByteSourceFilter;
using testfilters::CRecordingSink;

constexpr std::int64_t kTick = 90;  // per millisecond
constexpr REFERENCE_TIME kMs = 10000;

// One pack holding one PES packet of `id` (sub-stream `sub` for 0xBD) at `ms`.
void Packet(std::vector<BYTE>& out, int id, std::int64_t ms, int sub = -1, int scrambling = 0) {
    psb::Append(out, psb::Pack(0));
    std::vector<BYTE> payload;
    if (id == 0xE0) {
        payload = psb::SequenceHeader();
    } else {
        payload = {BYTE(sub)};
        if (sub >= 0x80) {
            psb::Append(payload, {1, 0, 1});
            psb::Append(payload, psb::Ac3Frame());
        }
    }
    payload.resize(sub >= 0x20 && sub < 0x40 ? 200 : 1800, 0x11);
    psb::Append(out, psb::Pes(id, payload, ms * kTick, scrambling));
}

// Stands in for the graph: records the events the splitter raises.
class EventRecorder : public IFilterGraph, public IMediaEventSink {
  public:
    std::mutex m;
    std::vector<std::pair<long, LONG_PTR>> events;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaEventSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
            return S_OK;
        }
        if (riid == IID_IFilterGraph || riid == IID_IUnknown) {
            *ppv = static_cast<IFilterGraph*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Notify(long code, LONG_PTR p1, LONG_PTR) override {
        std::lock_guard l(m);
        events.emplace_back(code, p1);
        return S_OK;
    }
    HRESULT AddFilter(IBaseFilter*, const char*) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(const char*, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
};

class CountingSplitter : public CMpegSplitterFilter {
  public:
    CountingSplitter() : CMpegSplitterFilter(nullptr, &hr) {}
    HRESULT hr = S_OK;
    std::atomic<int> seeks{0};

  protected:
    void DemuxSeek(REFERENCE_TIME rt) override {
        ++seeks;
        CMpegSplitterFilter::DemuxSeek(rt);
    }
};

// Source -> splitter -> recording sinks on the chosen output pins.
struct Chain {
    ComPtr<CByteSourceFilter> source;
    ComPtr<CountingSplitter> splitter{new CountingSplitter()};
    std::vector<ComPtr<CRecordingSink>> sinks;
    std::vector<size_t> pins;
    EventRecorder graph;

    explicit Chain(std::vector<BYTE> bytes) : source(new CByteSourceFilter(std::move(bytes))) {
        splitter->JoinFilterGraph(&graph, "Splitter");
        EXPECT_EQ(source->Pin()->Connect(Input(), nullptr), S_OK);
    }
    ~Chain() {
        if (splitter->State() != State_Stopped) splitter->Stop();
        for (auto& s : sinks)
            if (s->State() != State_Stopped) s->Stop();
        for (size_t i = 0; i < pins.size(); ++i) {
            sinks[i]->Pin()->Disconnect();
            splitter->Outputs()[pins[i]]->Disconnect();
        }
        source->Pin()->Disconnect();
        Input()->Disconnect();
        splitter->JoinFilterGraph(nullptr, nullptr);
    }
    CBasePin* Input() { return splitter->GetPin(splitter->GetPinCount() - 1); }
    void Connect(size_t pin) {
        ComPtr<CRecordingSink> sink(new CRecordingSink());
        ASSERT_EQ(splitter->Outputs()[pin]->Connect(sink->Pin(), nullptr), S_OK);
        sinks.push_back(sink);
        pins.push_back(pin);
    }
    void Run() {
        for (auto& s : sinks) s->Pause();
        splitter->Pause();
        for (auto& s : sinks) s->Run(0);
        splitter->Run(0);
    }
    std::vector<REFERENCE_TIME> Times(size_t i) {
        std::lock_guard<std::mutex> l(sinks[i]->m);
        std::vector<REFERENCE_TIME> times;
        for (const auto& s : sinks[i]->samples)
            if (s.timed) times.push_back(s.start);
        return times;
    }
    std::vector<std::pair<long, LONG_PTR>> Events() {
        std::lock_guard l(graph.m);
        return graph.events;
    }
};

// 60 s: pictures every 40 ms, a subtitle unit every 2 s; the first 20 s also
// carry three sound packets per picture, so they hold two thirds of the
// bytes and a position estimated from the byte rate lands far too early.
std::vector<BYTE> UnevenTitle() {
    std::vector<BYTE> data;
    for (std::int64_t ms = 0; ms < 60000; ms += 40) {
        Packet(data, 0xE0, ms);
        if (ms < 20000)
            for (int i = 0; i < 3; ++i) Packet(data, 0xBD, ms, 0x80);
        if (ms % 2000 == 0) Packet(data, 0xBD, ms, 0x20);
    }
    return data;
}

// A trimmed pass seeks once, to the play start, and the subtitle it looks
// back for is timed like every other packet of the pass. Here no sound or
// picture stream is played, so the seek falls back to the byte-rate estimate
// and shifts the times: the looked-back unit must be shifted alike.
TEST(SplitterPass, ATrimmedPassSeeksOnceAndTimesTheLookedBackSubtitleLikeTheRest) {
    Chain c(UnevenTitle());
    ASSERT_EQ(c.splitter->Outputs().size(), 3u);
    ASSERT_EQ(c.splitter->SetPlayRange(40000, 5000, 60000), S_OK);
    c.Connect(2);  // subtitles only
    c.Run();
    ASSERT_TRUE(c.sinks[0]->WaitForEos(20000));
    EXPECT_EQ(c.splitter->seeks.load(), 1);
    const std::vector<REFERENCE_TIME> times = c.Times(0);
    ASSERT_GE(times.size(), 3u);
    // The looked-back unit first, then the pass's own: 2 s apart each, as in
    // the stream, and the first of them shown at the play start.
    EXPECT_LE(times.front(), 400000000);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 2000 * kMs) << i;
}

// Packets marked scrambled from 20 s on: a run long enough to be encryption
// ends the pass with EC_ERRORABORT and E_TITLE_ENCRYPTED and no end of
// stream (what was read is not the title); a short run is damage, skipped and
// counted, and the title plays to its end.
TEST(SplitterPass, ScrambledPacketsPartWayAreEncryptionOrDamageByTheirRun) {
    for (int marked : {3, 7, 8, 12}) {
        SCOPED_TRACE(marked);
        std::vector<BYTE> data;
        int left = marked;
        for (std::int64_t ms = 0; ms < 30000; ms += 40) {
            // Navigation packs neither lengthen nor break a run.
            if (ms % 480 == 0) {
                psb::Append(data, psb::Pack(0));
                psb::Append(data, psb::Pes(0xBF, std::vector<BYTE>(980, 0)));
            }
            const int scrambled = ms >= 20000 && left > 0 ? 1 : 0;
            Packet(data, 0xE0, ms, -1, scrambled);
            left -= scrambled;
            const int soundScrambled = ms >= 20000 && left > 0 ? 1 : 0;
            Packet(data, 0xBD, ms, 0x80, soundScrambled);
            left -= soundScrambled;
        }
        Chain c(std::move(data));
        ASSERT_EQ(c.splitter->SetPlayRange(0, 30000, 30000), S_OK);
        c.Connect(0);
        c.Connect(1);
        c.Run();
        const bool encrypted = marked >= libdvd::ScrambledRun::kEncryption;
        if (encrypted) {
            // The abort is raised as the worker stops reading.
            for (int i = 0; i < 200 && c.Events().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(c.Events().size(), 1u);
            EXPECT_EQ(c.Events()[0].first, EC_ERRORABORT);
            EXPECT_EQ(HRESULT(c.Events()[0].second), libdvd::E_TITLE_ENCRYPTED);
            EXPECT_FALSE(c.sinks[0]->WaitForEos(300));
            EXPECT_FALSE(c.sinks[1]->WaitForEos(0));
            EXPECT_LT(c.Times(0).back(), 210000000);
            // The start of the encrypted stretch is not reported as damage.
            EXPECT_EQ(c.splitter->DamagedStretches(), 0);
        } else {
            ASSERT_TRUE(c.sinks[0]->WaitForEos(20000));
            ASSERT_TRUE(c.sinks[1]->WaitForEos(20000));
            EXPECT_TRUE(c.Events().empty());
            EXPECT_GT(c.Times(0).back(), 290000000);
            EXPECT_EQ(c.splitter->DamagedStretches(), 1);
        }
    }
}

// The scan as the input connects counts runs the same way: a damaged header
// or two among the first packets does not refuse the whole title, a title
// scrambled from its tenth packet on is refused.
TEST(SplitterPass, TheScanTellsEncryptionFromDamageByTheRun) {
    for (int marked : {2, 7, 1000}) {
        SCOPED_TRACE(marked);
        std::vector<BYTE> data;
        // Within one piece of the scan (128 KiB), which a failure gives up.
        for (int i = 0; i < 60; ++i) Packet(data, 0xE0, i * 40, -1, i >= 10 && i < 10 + marked ? 1 : 0);
        ComPtr<CByteSourceFilter> source(new CByteSourceFilter(std::move(data)));
        ComPtr<CMpegSplitterFilter> splitter(new CountingSplitter());
        CBasePin* input = splitter->GetPin(splitter->GetPinCount() - 1);
        const HRESULT hr = source->Pin()->Connect(input, nullptr);
        EXPECT_EQ(SUCCEEDED(hr), marked < libdvd::ScrambledRun::kEncryption) << hr;
        if (SUCCEEDED(hr)) {
            source->Pin()->Disconnect();
            input->Disconnect();
        }
    }
}

}  // namespace
