// The conversion filters and the tee inside small pipelines: a test source
// pushing timed YV12 pictures or PCM, the filter, and a recording sink.
#include <gtest/gtest.h>

#include <cmath>

#include "filters/audio_conv_filter.h"
#include "filters/tee_filter.h"
#include "filters/video_conv_filter.h"
#include "test_filters.h"

using namespace testfilters;

namespace {

// Lays out one YV12 picture: a w*h luma plane filled with y, then a V plane and a U plane of w*h/4
// bytes each. For 32x16 that is 512 luma bytes, 128 V bytes and 128 U bytes, 768 in all.
std::vector<BYTE> Yv12(LONG w, LONG h, BYTE y, BYTE v, BYTE u) {
    std::vector<BYTE> p(std::size_t(w) * h * 3 / 2);
    const std::size_t luma = std::size_t(w) * h, c = luma / 4;
    std::memset(p.data(), y, luma);
    std::memset(p.data() + luma, v, c);
    std::memset(p.data() + luma + c, u, c);
    return p;
}

// Interleaved 16-bit samples of a 440 Hz sine with amplitude 9000, the same value in every channel
// of a frame. The phase comes from the absolute frame index from + i, so blocks made one after
// another join into one unbroken wave.
std::vector<std::int16_t> Tone(int rate, int channels, int from, int frames) {
    std::vector<std::int16_t> pcm(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[std::size_t(i) * channels + c] =
                std::int16_t(std::lround(9000 * std::sin(2 * M_PI * 440.0 * (from + i) / rate)));
    return pcm;
}

// ---------------------------------------------------------------- video

TEST(VideoConvFilter, AcceptsOnlyYv12PicturesInVideoInfoFormats) {
    // The ComPtr holds the only reference, so the filter is released when the test ends. The raw
    // pointer reaches the methods that are not on IBaseFilter.
    ComPtr<IBaseFilter> keep(new CMyVideoConveFilter());
    auto* f = static_cast<CMyVideoConveFilter*>(keep.Get());
    struct Case {
        const char* what;
        CMediaType mt;
        HRESULT hr;
    };
    // A height of 0 gives a format with no picture area; the "no height" case below must be
    // refused.
    CMediaType flat = VideoType(720, 0);
    const Case cases[] = {
        {"YV12 VideoInfo", VideoType(720, 480), S_OK},
        {"YV12 VideoInfo2", VideoType(720, 480, FORMAT_VideoInfo2), S_OK},
        {"YUY2", VideoType(720, 480, FORMAT_VideoInfo, MEDIASUBTYPE_YUY2), VFW_E_TYPE_NOT_ACCEPTED},
        {"MPEG-2 video format", VideoType(720, 480, FORMAT_MPEG2Video), VFW_E_TYPE_NOT_ACCEPTED},
        {"no height", flat, VFW_E_TYPE_NOT_ACCEPTED},
        {"sound", AudioType(2, 48000), VFW_E_TYPE_NOT_ACCEPTED},
    };
    // Each case is checked on its own. SCOPED_TRACE tags any failure with the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f->CheckInputType(&c.mt), c.hr);
    }
    // Buffers are only decided once there is an input to size them from.
    ALLOCATOR_PROPERTIES props;
    // With no input connected there is no size to work from, so the allocator is never consulted
    // and nullptr is enough here.
    EXPECT_EQ(f->DecideBufferSize(nullptr, &props), E_UNEXPECTED);
    CMediaType none;
    // Index 0 already gives VFW_S_NO_MORE_ITEMS, so no output type is offered before an input
    // exists.
    EXPECT_EQ(f->GetMediaType(0, &none), VFW_S_NO_MORE_ITEMS);
}

// Worked numbers for this test: 320 wide at 16:9 makes 320*9/16 = 180 lines of picture in a
// 240-line frame. That leaves (240-180)/2 = 30 lines of bar above and below, hence the margins
// {0,30,0,30}.
TEST(VideoConvFilter, LetterboxesEveryPictureAndKeepsItsTimes) {
    Chain chain;
    // A 16:9 title: keeping its display shape in a 4:3 frame takes bars.
    CMediaType wide = VideoType(720, 480, FORMAT_VideoInfo2);
    // The 16:9 shape is written straight into the VIDEOINFOHEADER2 of the source type, and that is
    // what the keep-aspect zoom must honour.
    reinterpret_cast<VIDEOINFOHEADER2*>(wide.Format())->dwPictAspectRatioX = 16;
    reinterpret_cast<VIDEOINFOHEADER2*>(wide.Format())->dwPictAspectRatioY = 9;
    // The source's buffer size is exactly one 720x480 YV12 picture: 720*480*3/2 = 518400 bytes.
    auto* src = chain.Add(new TestSource(wide, 720 * 480 * 3 / 2));
    auto* conv = chain.Add(new CMyVideoConveFilter());
    auto* sink = chain.Add(new TestSink());
    ComPtr<IMyVideoConvFilter> control;
    ASSERT_EQ(conv->QueryInterface(IID_IMyVideoConvFilter, control.ReleaseAndGetVoidAddress()),
              S_OK);
    // The geometry is set before either link, so the output type worked out at connection already
    // has the 320x240 target.
    control->SetGeometry(ZOOM_KEEP_ASPECT, RECT{0, 0, 720, 480}, RECT{0, 0, 320, 240});
    ASSERT_EQ(chain.Link(src->Pin(), conv->GetPin(0)), S_OK);
    ASSERT_EQ(chain.Link(conv->GetPin(1), sink->Pin()), S_OK);

    // The sink's current type is the converter's chosen output. It keeps FORMAT_VideoInfo2 and
    // takes the target size.
    const CMediaType& out = sink->Pin()->CurrentMediaType();
    EXPECT_EQ(*out.FormatType(), FORMAT_VideoInfo2);
    const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(&out);
    ASSERT_NE(bih, nullptr);
    EXPECT_EQ(bih->biWidth, 320);
    EXPECT_EQ(bih->biHeight, 240);
    // YV12 takes 12 bits a pixel, so 320*240*12/8 = 115200 bytes.
    EXPECT_EQ(bih->biSizeImage, 320u * 240 * 12 / 8);
    EXPECT_EQ(conv->Plan().padMargins, (RECT{0, 30, 0, 30}));

    // The chain is paused, and then pictures are pushed synchronously. Times are in 100 ns units,
    // so each picture spans 40 ms.
    ASSERT_EQ(chain.Pause(), S_OK);
    auto pic = Yv12(720, 480, 100, 90, 170);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(src->PushTimed(pic.data(), long(pic.size()), i * 400000, (i + 1) * 400000), S_OK);
    // Effects change between pictures, while streaming.
    control->SetBrightness(256);
    control->SetSaturation(500);  // clamped to 128
    // The fourth picture is the first to go through after the brightness and saturation calls made
    // while streaming. Only samples[3] is expected to show them.
    ASSERT_EQ(src->PushTimed(pic.data(), long(pic.size()), 1200000, 1600000), S_OK);

    // Four pictures in, four out. Each keeps its input start and stop, and each has the size of
    // the target, 320*240*3/2 = 115200 bytes.
    auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i].start, i * 400000);
        EXPECT_EQ(samples[i].stop, (i + 1) * 400000);
        ASSERT_EQ(samples[i].data.size(), 320u * 240 * 3 / 2);
    }
    const auto& first = samples[0].data;
    // Row 25 falls in the top bar (rows 0 to 29), row 120 in the picture (30 to 209) and row 215
    // in the bottom bar (210 to 239). The bars are luma 16.
    EXPECT_EQ(first[25 * 320 + 7], 16);    // top bar
    EXPECT_EQ(first[120 * 320 + 7], 100);  // picture
    EXPECT_EQ(first[215 * 320 + 7], 16);   // bottom bar
    const auto& last = samples[3].data;
    // After SetBrightness(256) the test expects the luma of 100 to become 200.
    EXPECT_EQ(last[120 * 320 + 7], 200);
    // 320*240 skips the luma plane into the V plane, which YV12 puts first. Chroma row 60 of the
    // 160-wide plane lies over luma row 120, inside the picture. There the V of 90 should become
    // 128 + 2*(90-128) = 52.
    EXPECT_EQ(last[320 * 240 + 60 * 160 + 5], 128 + 2 * (90 - 128));  // V distance doubled
}

// With no SetGeometry call the converter stretches the full input onto a same-size target. The
// output type must then equal the input type, and the bytes must come through unchanged.
TEST(VideoConvFilter, WithoutGeometryThePictureGoesThroughUnchanged) {
    Chain chain;
    auto* src = chain.Add(new TestSource(VideoType(64, 48), 64 * 48 * 3 / 2));
    auto* conv = chain.Add(new CMyVideoConveFilter());
    auto* sink = chain.Add(new TestSink());
    ASSERT_EQ(chain.Link(src->Pin(), conv->GetPin(0)), S_OK);
    // These defaults are already in place once the input is linked, before the output is
    // connected.
    EXPECT_EQ(conv->CropRect(), (RECT{0, 0, 64, 48}));
    EXPECT_EQ(conv->TargetRect(), (RECT{0, 0, 64, 48}));
    EXPECT_EQ(conv->ZoomMode(), ZOOM_STRETCH);
    ASSERT_EQ(chain.Link(conv->GetPin(1), sink->Pin()), S_OK);
    EXPECT_EQ(sink->Pin()->CurrentMediaType(), src->Pin()->CurrentMediaType());
    ASSERT_EQ(chain.Pause(), S_OK);
    std::vector<BYTE> pic(64 * 48 * 3 / 2);
    // A repeating byte pattern, i*31 truncated to a byte, so any moved, dropped or rewritten byte
    // breaks the equality below.
    for (std::size_t i = 0; i < pic.size(); ++i) pic[i] = BYTE(i * 31);
    ASSERT_EQ(src->PushTimed(pic.data(), long(pic.size()), 0, 400000), S_OK);
    auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].data, pic);
}

// 1000 bytes is far below the 4608 a 64x48 YV12 picture needs. That push is only required to
// succeed in some form and must produce nothing; the full picture after it must still come out.
TEST(VideoConvFilter, ShortPictureIsDroppedNotReadPast) {
    Chain chain;
    auto* src = chain.Add(new TestSource(VideoType(64, 48), 64 * 48 * 3 / 2));
    auto* conv = chain.Add(new CMyVideoConveFilter());
    auto* sink = chain.Add(new TestSink());
    conv->SetGeometry(ZOOM_STRETCH, RECT{0, 0, 64, 48}, RECT{0, 0, 32, 24});
    ASSERT_EQ(chain.Link(src->Pin(), conv->GetPin(0)), S_OK);
    ASSERT_EQ(chain.Link(conv->GetPin(1), sink->Pin()), S_OK);
    ASSERT_EQ(chain.Pause(), S_OK);
    std::vector<BYTE> pic(64 * 48 * 3 / 2, 50);
    // SUCCEEDED rather than S_OK: any success code is allowed for the short picture.
    EXPECT_TRUE(SUCCEEDED(src->PushTimed(pic.data(), 1000, 0, 400000)));
    EXPECT_EQ(src->PushTimed(pic.data(), long(pic.size()), 400000, 800000), S_OK);
    // One sample, from the second push, shows the short picture was dropped and did not stop the
    // stream.
    EXPECT_EQ(sink->Samples().size(), 1u);
}

// A bad crop does not stop the input connection. It is only checked when the output type is worked
// out, so only the output link fails.
TEST(VideoConvFilter, ImpossibleGeometryFailsTheOutputConnection) {
    Chain chain;
    auto* src = chain.Add(new TestSource(VideoType(64, 48), 64 * 48 * 3 / 2));
    auto* conv = chain.Add(new CMyVideoConveFilter());
    auto* sink = chain.Add(new TestSink());
    // Left 40 and right 20 give a crop width of 20 - 40 = -20.
    conv->SetGeometry(ZOOM_STRETCH, RECT{40, 0, 20, 48}, RECT{0, 0, 32, 24});  // negative width
    ASSERT_EQ(chain.Link(src->Pin(), conv->GetPin(0)), S_OK);
    EXPECT_TRUE(FAILED(chain.Link(conv->GetPin(1), sink->Pin())));
}

// ---------------------------------------------------------------- audio

TEST(AudioConvFilter, AcceptsOnlySixteenBitPcm) {
    // Only the format checks are exercised here, so no chain is built.
    ComPtr<IBaseFilter> keep(new CMyAudioConveFilter());
    auto* f = static_cast<CMyAudioConveFilter*>(keep.Get());
    const CMediaType pcm = AudioType(2, 48000);
    EXPECT_EQ(f->CheckInputType(&pcm), S_OK);
    // Refused in turn: 8-bit PCM, a non-PCM subtype and a video type.
    const CMediaType refused[] = {AudioType(2, 48000, 8),
                                  AudioType(2, 48000, 16, MEDIASUBTYPE_DOLBY_AC3),
                                  VideoType(720, 480)};
    for (const CMediaType& mt : refused) EXPECT_EQ(f->CheckInputType(&mt), VFW_E_TYPE_NOT_ACCEPTED);
    ALLOCATOR_PROPERTIES props;
    // As with the video converter, no buffer sizing is done before an input exists.
    EXPECT_EQ(f->DecideBufferSize(nullptr, &props), E_UNEXPECTED);
}

// The outcome of one audio run. pcm joins the payloads of every Sample event in order, events
// keeps all events including the end of stream, and outType and resampling are read right after
// both links.
struct AudioRun {
    std::vector<std::int16_t> pcm;
    std::vector<SinkEvent> events;
    CMediaType outType;
    bool resampling = false;
};

// Builds source, converter and sink, pushes blocks of a continuous tone, and ends the stream. An
// outCh of 0 leaves the converter's output format unset, so it keeps the input format.
AudioRun RunAudio(WORD inCh, DWORD inRate, int outCh, int outRate, LONG volume, int blocks,
                  int blockFrames) {
    AudioRun run;
    Chain chain;
    // 200000 bytes per buffer is enough for the largest block used here: 1920 frames * 6 channels
    // * 2 bytes = 23040.
    auto* src = chain.Add(new TestSource(AudioType(inCh, inRate), 200000));
    auto* conv = chain.Add(new CMyAudioConveFilter());
    auto* sink = chain.Add(new TestSink());
    if (outCh > 0) conv->SetOutputFormat(WORD(outCh), DWORD(outRate));
    conv->SetVolume(volume);
    EXPECT_EQ(chain.Link(src->Pin(), conv->GetPin(0)), S_OK);
    EXPECT_EQ(chain.Link(conv->GetPin(1), sink->Pin()), S_OK);
    run.outType = sink->Pin()->CurrentMediaType();
    run.resampling = conv->IsResampling();
    EXPECT_EQ(chain.Pause(), S_OK);
    // Each block's duration in 100 ns units, from its frame count. 1536 frames at 48000 Hz gives
    // 1536*10000000/48000 = 320000; 1920 frames gives 400000.
    const REFERENCE_TIME blockTime = REFERENCE_TIME(blockFrames) * UNITS / inRate;
    for (int b = 0; b < blocks; ++b) {
        auto in = Tone(int(inRate), inCh, b * blockFrames, blockFrames);
        EXPECT_EQ(
            src->PushTimed(in.data(), long(in.size() * 2), b * blockTime, (b + 1) * blockTime),
            S_OK);
    }
    // Ending the stream gives the converter its cue to pass on whatever it still holds. The tail
    // checks below depend on that.
    src->EndOfStream();
    run.events = sink->Events();
    for (const auto& e : run.events)
        if (e.kind == SinkEvent::Sample) {
            // Payload bytes are read back as 16-bit samples. Any odd trailing byte would be
            // dropped by the /2.
            auto* s = reinterpret_cast<const std::int16_t*>(e.data.data());
            run.pcm.insert(run.pcm.end(), s, s + e.data.size() / 2);
        }
    return run;
}

// With the same format in and out, the output must be the byte-exact join of the ten input blocks.
TEST(AudioConvFilter, SameFormatPassesTheBytes) {
    AudioRun run = RunAudio(2, 48000, 0, 0, 256, 10, 1536);
    EXPECT_FALSE(run.resampling);
    const WAVEFORMATEX* wfx = GetWaveFormat(&run.outType);
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nSamplesPerSec, 48000u);
    std::vector<std::int16_t> all;
    // Rebuilds the expected stream the way RunAudio made it. Because Tone continues its phase from
    // b*1536, these blocks line up with the pushed ones.
    for (int b = 0; b < 10; ++b) {
        auto in = Tone(48000, 2, b * 1536, 1536);
        all.insert(all.end(), in.begin(), in.end());
    }
    EXPECT_EQ(run.pcm, all);
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back().kind, SinkEvent::EndOfStream);
}

// 25 blocks of 1920 frames make 48000 frames, one second at 48 kHz.
TEST(AudioConvFilter, ResamplesToTheProfileFormatAndDeliversTheTailAtEnd) {
    // One second of 5.1 at 48 kHz, to stereo at 44.1 kHz.
    AudioRun run = RunAudio(6, 48000, 2, 44100, 256, 25, 1920);
    EXPECT_TRUE(run.resampling);
    const WAVEFORMATEX* wfx = GetWaveFormat(&run.outType);
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nSamplesPerSec, 44100u);
    // Stereo 16-bit: 2*2 = 4 bytes per frame, and 44100*4 = 176400 bytes a second.
    EXPECT_EQ(wfx->nBlockAlign, 4);
    EXPECT_EQ(wfx->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    // The whole second arrives, its end included, and before the end of stream.
    EXPECT_NEAR(double(run.pcm.size()) / 2, 44100, 4);
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back().kind, SinkEvent::EndOfStream);
    // Times still run forward through the tail.
    REFERENCE_TIME last = -1;
    for (const auto& e : run.events)
        if (e.kind == SinkEvent::Sample) {
            EXPECT_GE(e.start, last);
            last = e.start;
        }
}

// Volume 0 together with a format change: every sample after the resampler must be exactly 0, and
// there must be at least one.
TEST(AudioConvFilter, VolumeZeroIsSilence) {
    AudioRun run = RunAudio(2, 48000, 2, 44100, 0, 5, 1920);
    ASSERT_FALSE(run.pcm.empty());
    for (std::int16_t s : run.pcm) ASSERT_EQ(s, 0);
}

// ---------------------------------------------------------------- tee

TEST(TeeFilter, RefusesAnythingButYv12InVideoInfo) {
    // Pins are 0 for the input and 1 and 2 for the outputs. An index past the last gives nullptr.
    ComPtr<IBaseFilter> keep(new CMyTeeFilter());
    auto* tee = static_cast<CMyTeeFilter*>(keep.Get());
    EXPECT_EQ(tee->GetPinCount(), 3);
    EXPECT_EQ(tee->GetPin(3), nullptr);
    CBasePin* in = tee->GetPin(0);
    CMediaType ok = VideoType(720, 480);
    EXPECT_EQ(in->CheckMediaType(&ok), S_OK);
    CMediaType vi2 = VideoType(720, 480, FORMAT_VideoInfo2);
    // The input refuses FORMAT_VideoInfo2 even with YV12, and YUY2 even in FORMAT_VideoInfo.
    EXPECT_NE(in->CheckMediaType(&vi2), S_OK);
    CMediaType yuy2 = VideoType(720, 480, FORMAT_VideoInfo, MEDIASUBTYPE_YUY2);
    EXPECT_NE(in->CheckMediaType(&yuy2), S_OK);
}

// Two branches: sink a plain, sink b slowed down. Both must still get every sample and the end of
// stream in the same order.
TEST(TeeFilter, BothBranchesGetTheSameSamplesThenTheEndOfStream) {
    Chain chain;
    auto* src = chain.Add(new TestSource(VideoType(32, 16), 32 * 16 * 3 / 2, 6));
    auto* tee = chain.Add(new CMyTeeFilter());
    auto* a = chain.Add(new TestSink());
    auto* b = chain.Add(new TestSink());
    ASSERT_EQ(chain.Link(src->Pin(), tee->GetPin(0)), S_OK);
    ASSERT_EQ(chain.Link(tee->GetPin(1), a->Pin()), S_OK);
    // An output accepts only the input's type, exactly.
    CMediaType other = VideoType(32, 16);
    // Changing a single header field makes the type differ from the input's, and that alone is
    // enough for the output to refuse it.
    GetBitmapInfoHeader(&other)->biXPelsPerMeter = 1;
    EXPECT_EQ(tee->GetPin(2)->CheckMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    ASSERT_EQ(chain.Link(tee->GetPin(2), b->Pin()), S_OK);
    EXPECT_EQ(b->Pin()->CurrentMediaType(), src->Pin()->CurrentMediaType());

    // Slowing b makes the branches run at different speeds, so the checks below also cover a
    // lagging branch.
    b->m_delay = std::chrono::milliseconds(5);  // a slow branch
    ASSERT_EQ(chain.Pause(), S_OK);
    for (int i = 0; i < 5; ++i) {
        auto pic = Yv12(32, 16, BYTE(10 * i), 128, 128);
        ASSERT_EQ(src->PushTimed(pic.data(), long(pic.size()), i * 10, i * 10 + 10), S_OK);
    }
    src->EndOfStream();
    // The end of stream can reach a branch after PushTimed returns, so each sink is waited on
    // before its events are read.
    ASSERT_TRUE(a->WaitFor(SinkEvent::EndOfStream, 1));
    ASSERT_TRUE(b->WaitFor(SinkEvent::EndOfStream, 1));
    for (TestSink* s : {a, b}) {
        auto events = s->Events();
        // 5 samples and then the end of stream, with nothing else in between.
        ASSERT_EQ(events.size(), 6u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(events[i].kind, SinkEvent::Sample);
            EXPECT_EQ(events[i].start, i * 10);
            // The first luma byte, set by Yv12, identifies which picture this is: 0, 10, 20, 30,
            // 40.
            EXPECT_EQ(events[i].data[0], 10 * i);
            // Delivered from the branch's own thread, not the upstream one.
            EXPECT_NE(events[i].thread, std::this_thread::get_id());
        }
        EXPECT_EQ(events[5].kind, SinkEvent::EndOfStream);
    }
    // No copies: both branches saw the very same buffers.
    auto sa = a->Samples(), sb = b->Samples();
    // The same data pointer on both sides shows that one buffer was passed to both branches.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sa[i].pointer, sb[i].pointer);
}

// Output pin 2 is left unconnected. The connected branch must still get all 3 samples and the end
// of stream, so the missing branch never blocks delivery.
TEST(TeeFilter, AnUnconnectedBranchStaysIdle) {
    Chain chain;
    auto* src = chain.Add(new TestSource(VideoType(32, 16), 32 * 16 * 3 / 2));
    auto* tee = chain.Add(new CMyTeeFilter());
    auto* a = chain.Add(new TestSink());
    ASSERT_EQ(chain.Link(src->Pin(), tee->GetPin(0)), S_OK);
    ASSERT_EQ(chain.Link(tee->GetPin(1), a->Pin()), S_OK);
    ASSERT_EQ(chain.Pause(), S_OK);
    auto pic = Yv12(32, 16, 1, 2, 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(src->PushTimed(pic.data(), long(pic.size()), i, i + 1), S_OK);
    src->EndOfStream();
    ASSERT_TRUE(a->WaitFor(SinkEvent::EndOfStream, 1));
    // Count tallies only Sample events.
    EXPECT_EQ(a->Count(SinkEvent::Sample), 3u);
}

// NewSegment and the flush are called straight on the tee's input pin. Each branch must pass them
// on in the order they were called.
TEST(TeeFilter, FlushesAndNewSegmentsReachBothBranchesInOrder) {
    Chain chain;
    auto* src = chain.Add(new TestSource(VideoType(32, 16), 32 * 16 * 3 / 2, 6));
    auto* tee = chain.Add(new CMyTeeFilter());
    auto* a = chain.Add(new TestSink());
    auto* b = chain.Add(new TestSink());
    ASSERT_EQ(chain.Link(src->Pin(), tee->GetPin(0)), S_OK);
    ASSERT_EQ(chain.Link(tee->GetPin(1), a->Pin()), S_OK);
    ASSERT_EQ(chain.Link(tee->GetPin(2), b->Pin()), S_OK);
    ASSERT_EQ(chain.Pause(), S_OK);
    IPin* in = tee->GetPin(0);
    auto pic = Yv12(32, 16, 7, 128, 128);
    // The segment goes in before any sample, so it must come first in both sinks' events.
    in->NewSegment(0, 1000, 1.0);
    ASSERT_EQ(src->PushTimed(pic.data(), long(pic.size()), 0, 10), S_OK);
    // Waiting for the first sample on both branches before the flush keeps it in the expected list
    // however the flush treats samples still queued.
    ASSERT_TRUE(a->WaitFor(SinkEvent::Sample, 1));
    ASSERT_TRUE(b->WaitFor(SinkEvent::Sample, 1));
    // BeginFlush and EndFlush back to back, with no sample between them.
    in->BeginFlush();
    in->EndFlush();
    ASSERT_EQ(src->PushTimed(pic.data(), long(pic.size()), 500, 510), S_OK);
    src->EndOfStream();
    for (TestSink* s : {a, b}) {
        ASSERT_TRUE(s->WaitFor(SinkEvent::EndOfStream, 1));
        std::vector<SinkEvent::Kind> kinds;
        for (const auto& e : s->Events()) kinds.push_back(e.kind);
        const std::vector<SinkEvent::Kind> want = {SinkEvent::NewSegment, SinkEvent::Sample,
                                                   SinkEvent::BeginFlush, SinkEvent::EndFlush,
                                                   SinkEvent::Sample,     SinkEvent::EndOfStream};
        EXPECT_EQ(kinds, want);
    }
}

// Seeking is reached through the output pins. Both IMediaSeeking and IMediaPosition must be
// refused there.
TEST(TeeFilter, SeekingIsNotAnsweredByTheOutputs) {
    ComPtr<IBaseFilter> keep(new CMyTeeFilter());
    auto* tee = static_cast<CMyTeeFilter*>(keep.Get());
    void* p = nullptr;
    EXPECT_EQ(tee->GetPin(1)->QueryInterface(IID_IMediaSeeking, &p), E_NOINTERFACE);
    EXPECT_EQ(tee->GetPin(2)->QueryInterface(IID_IMediaPosition, &p), E_NOINTERFACE);
    // A refused QueryInterface leaves the out pointer at nullptr.
    EXPECT_EQ(p, nullptr);
}

}  // namespace

namespace {

// Vertical stripes running sideways. With a lag, the odd lines (the second
// field) are caught that many pixels later than the even ones: the comb of
// video shot as fields; without, a whole picture.
std::vector<BYTE> StripedPicture(int w, int h, int shift, int fieldLag = 4) {
    // Chroma stays at the neutral 128 and only luma carries the stripes. The sine has a 48-pixel
    // period and amplitude 90, so luma runs from about 38 to 218, and shift slides the stripes
    // sideways.
    std::vector<BYTE> p(std::size_t(w) * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Odd rows read the wave fieldLag pixels further on. With a lag of 4 in a 48-pixel
            // period, neighbouring rows are 30 degrees out of phase.
            const double at = x + shift + (y % 2 ? fieldLag : 0);
            p[std::size_t(y) * w + x] = BYTE(128 + 90 * std::sin(2 * 3.14159265 * at / 48));
        }
    return p;
}

// The mean absolute luma difference between each row and the row below it, over the luma plane
// only. It is 0 for whole pictures.
double LineToLineEnergy(const std::vector<BYTE>& yv12, int w, int h) {
    double sum = 0;
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x < w; ++x)
            sum += std::abs(int(yv12[std::size_t(y) * w + x]) - int(yv12[std::size_t(y + 1) * w + x]));
    // Worked number for a lag of 4: 90 * 2*sin(15 degrees) * (2/pi) comes to about 30 per pixel.
    // The combed/4 limits below are therefore near 7.4.
    return sum / (double(w) * (h - 1));
}

}  // namespace

// For each mode and beforehand finding, 20 moving striped pictures are pushed. The test checks
// whether the converter ends up deinterlacing or only watching, that all 20 pictures come out with
// their times after the end of stream, and which of them lose their comb.
TEST(VideoConvFilter, DeinterlacesCombedPicturesAsChosenAndLosesNoneAtTheEnd) {
    // 20 pictures of 160x120. The stripes move 8 pixels from one picture to the next.
    constexpr int kW = 160, kH = 120, kPictures = 20;
    struct Case {
        DeinterlaceMode mode;
        PictureKind kind;  // what the title was found to be beforehand
        int fieldLag;      // 0: whole pictures
        int cleanFrom;     // the comb is gone from this picture on; -1: pictures pass untouched
        bool watching;     // pictures pass while a detector looks at some (at the end)
    } cases[] = {
        {DeinterlaceMode::Off, PictureKind::Unknown, 4, -1, false},
        // The comb detector settles first.
        {DeinterlaceMode::Auto, PictureKind::Unknown, 4, kPictures / 2, false},
        {DeinterlaceMode::Auto, PictureKind::Interlaced, 4, kPictures / 2, false},
        {DeinterlaceMode::Always, PictureKind::Progressive, 4, kPictures / 2, false},
        // Found whole beforehand but combed after all: the first run the
        // detector sees switches to deinterlacing.
        {DeinterlaceMode::Auto, PictureKind::Progressive, 4, Deinterlacer::kRun + kPictures / 2, false},
        // Whole pictures found whole pass untouched.
        {DeinterlaceMode::Auto, PictureKind::Progressive, 0, -1, true},
    };
    // Each case builds its own chain, so no detector state carries from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + " kind " + std::to_string(int(c.kind)) + " lag " +
                     std::to_string(c.fieldLag));
        Chain chain;
        auto* src = chain.Add(new TestSource(VideoType(kW, kH, FORMAT_VideoInfo2), kW * kH * 3 / 2));
        auto* conv = chain.Add(new CMyVideoConveFilter());
        auto* sink = chain.Add(new TestSink());
        // The mode and the beforehand finding are set before linking.
        conv->SetDeinterlace(c.mode, c.kind);
        ASSERT_EQ(chain.Link(src->Pin(), conv->GetPin(0)), S_OK);
        ASSERT_EQ(chain.Link(conv->GetPin(1), sink->Pin()), S_OK);
        ASSERT_EQ(chain.Pause(), S_OK);
        for (int i = 0; i < kPictures; ++i) {
            auto pic = StripedPicture(kW, kH, 8 * i, c.fieldLag);
            ASSERT_EQ(src->PushTimed(pic.data(), long(pic.size()), i * 400000, (i + 1) * 400000), S_OK);
        }
        // Read after all 20 pushes but before the end of stream, while the stage may still be
        // holding pictures.
        EXPECT_EQ(conv->WatchingForCombs(), c.watching);
        // Every mode but Off deinterlaces unless the detector is still only watching, and only the
        // last case watches.
        EXPECT_EQ(conv->Deinterlacing(), c.mode != DeinterlaceMode::Off && !c.watching);
        ASSERT_EQ(src->EndOfStream(), S_OK);
        ASSERT_TRUE(sink->WaitFor(SinkEvent::EndOfStream, 1));
        // The pictures the stage held back come out before the end of stream.
        const auto samples = sink->Samples();
        // All 20 must come out, including any the stage was still holding when the stream ended.
        ASSERT_EQ(samples.size(), std::size_t(kPictures));
        for (int i = 0; i < kPictures; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(samples[i].start, i * 400000);
            EXPECT_EQ(samples[i].stop, (i + 1) * 400000);
            ASSERT_EQ(samples[i].data.size(), std::size_t(kW * kH * 3 / 2));
            const auto in = StripedPicture(kW, kH, 8 * i, c.fieldLag);
            // A cleanFrom of -1 asks for a byte-exact match with what went in.
            if (c.cleanFrom < 0) {
                EXPECT_TRUE(samples[i].data == in);
            } else if (i >= c.cleanFrom) {
                const double combed = LineToLineEnergy(in, kW, kH);
                EXPECT_LT(LineToLineEnergy(samples[i].data, kW, kH), combed / 4) << "combed input: " << combed;
            }
        }
    }
}

// A preview's paused view: with the mode asked for, pictures the deinterlacing
// stage holds back come out once no later picture follows in time, the last
// one handed in among them; from a stage that saw pictures before, de-combed.
// Running, or without the mode, the stage keeps its look-ahead, and what it
// gives is exactly what it gives without the mode (a conversion's output).
TEST(VideoConvFilter, PausedPreviewGetsItsHeldPicturesAndNothingElseChanges) {
    // Twelve pictures per run.
    constexpr int kW = 160, kH = 120, kPictures = 12;
    // One picture at 30000/1001 frames a second in 100 ns units: 10000000*1001/30000 = 333666.67,
    // rounded to 333667.
    constexpr REFERENCE_TIME kPeriod = 333667;
    // One source, converter and sink. The deinterlace mode and the stills flag are set before the
    // two links, so both apply from the first picture.
    struct Pipeline {
        Chain chain;
        TestSource* src;
        CMyVideoConveFilter* conv;
        TestSink* sink;
        Pipeline(DeinterlaceMode mode, PictureKind kind, bool stillsAtOnce) {
            src = chain.Add(new TestSource(VideoType(kW, kH, FORMAT_VideoInfo2), kW * kH * 3 / 2));
            conv = chain.Add(new CMyVideoConveFilter());
            sink = chain.Add(new TestSink());
            conv->SetDeinterlace(mode, kind);
            conv->SetStillsAtOnce(stillsAtOnce);
            EXPECT_EQ(chain.Link(src->Pin(), conv->GetPin(0)), S_OK);
            EXPECT_EQ(chain.Link(conv->GetPin(1), sink->Pin()), S_OK);
        }
        // Picture i, combed with the default lag of 4, spans i*kPeriod to (i+1)*kPeriod.
        void Push(int i) {
            auto pic = StripedPicture(kW, kH, 8 * i);
            EXPECT_EQ(src->PushTimed(pic.data(), long(pic.size()), i * kPeriod, (i + 1) * kPeriod), S_OK);
        }
    };
    const struct {
        DeinterlaceMode mode;
        PictureKind kind;
    } cases[] = {
        {DeinterlaceMode::Always, PictureKind::Unknown},
        {DeinterlaceMode::Auto, PictureKind::Interlaced},
        {DeinterlaceMode::Auto, PictureKind::Telecined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + " kind " + std::to_string(int(c.kind)));
        // Playing: the same pictures at the same times, with or without the mode.
        std::vector<SinkEvent> played[2];
        for (bool stills : {false, true}) {
            Pipeline p(c.mode, c.kind, stills);
            // Run rather than Pause: while running, the mode must make no difference to what comes
            // out.
            ASSERT_EQ(p.chain.Run(), S_OK);
            ASSERT_TRUE(p.conv->Deinterlacing());
            for (int i = 0; i < kPictures; ++i) p.Push(i);
            // Fewer samples than pictures before the end of stream means the stage kept some back
            // as look-ahead.
            EXPECT_LT(p.sink->Count(SinkEvent::Sample), std::size_t(kPictures)) << "nothing held back";
            ASSERT_EQ(p.src->EndOfStream(), S_OK);
            ASSERT_TRUE(p.sink->WaitFor(SinkEvent::EndOfStream, 1));
            played[stills] = p.sink->Samples();
        }
        // Same count, same start times and same bytes with and without the mode.
        ASSERT_EQ(played[1].size(), played[0].size());
        for (std::size_t i = 0; i < played[0].size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(played[1][i].start, played[0][i].start);
            EXPECT_TRUE(played[1][i].data == played[0][i].data);
        }

        // Paused while playing, and nothing more comes: what the stage held
        // comes out as the end of the stream would have given it.
        {
            // The mode is on, the pipeline runs, then it is paused with no further picture pushed.
            Pipeline p(c.mode, c.kind, true);
            ASSERT_EQ(p.chain.Run(), S_OK);
            for (int i = 0; i < kPictures; ++i) p.Push(i);
            // This Pause is the only thing that can release the pictures still held.
            ASSERT_EQ(p.chain.Pause(), S_OK);
            // Waits until as many samples as the full played run gave have arrived.
            ASSERT_TRUE(p.sink->WaitFor(SinkEvent::Sample, played[0].size())) << "the held pictures never came";
            // Waiting three grace periods gives the stage time to send anything extra. The size
            // check after it then proves nothing more came.
            std::this_thread::sleep_for(3 * CMyVideoConveFilter::kStillGrace);
            const auto samples = p.sink->Samples();
            ASSERT_EQ(samples.size(), played[0].size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(samples[i].start, played[0][i].start);
                EXPECT_TRUE(samples[i].data == played[0][i].data);
            }
            // The last picture pushed, combed, is the yardstick: the final paused output must have
            // less than a quarter of its line-to-line energy.
            const double combed = LineToLineEnergy(StripedPicture(kW, kH, 8 * (kPictures - 1)), kW, kH);
            EXPECT_LT(LineToLineEnergy(samples.back().data, kW, kH), combed / 4);
            // Paused seeks: the one picture that comes after each shows, at its time.
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                // A flush on the converter's input stands for a paused seek. Each is followed by
                // one picture far ahead in time.
                ASSERT_EQ(p.conv->GetPin(0)->BeginFlush(), S_OK);
                ASSERT_EQ(p.conv->GetPin(0)->EndFlush(), S_OK);
                const std::size_t shown = p.sink->Count(SinkEvent::Sample);
                // Pictures 20, 30 and 40: no later picture follows any of them, yet each must
                // still show, carrying its own start time.
                p.Push(20 + 10 * i);
                ASSERT_TRUE(p.sink->WaitFor(SinkEvent::Sample, shown + 1));
                EXPECT_EQ(p.sink->Samples().back().start, (20 + 10 * i) * kPeriod);
            }
        }

        // Without the mode a paused stage keeps what it holds.
        {
            // Without the mode, and paused from the start, three pictures are pushed.
            Pipeline p(c.mode, c.kind, false);
            ASSERT_EQ(p.chain.Pause(), S_OK);
            for (int i = 0; i < 3; ++i) p.Push(i);
            std::this_thread::sleep_for(3 * CMyVideoConveFilter::kStillGrace);
            // Even after three grace periods, fewer than 3 samples must have come out: the paused
            // stage keeps its look-ahead.
            EXPECT_LT(p.sink->Count(SinkEvent::Sample), 3u);
        }
    }
}
