// Stream discovery over synthetic program streams: which streams are found,
// their keys and list order, the title record steering the scan, the byte
// rate, and the inputs that must be refused.
#include <gtest/gtest.h>

#include <cstring>

#include "demux/mpeg_splitter_file.h"
#include "ps_builder.h"

namespace {

constexpr std::int64_t kTick = 90;  // 90 kHz ticks per millisecond

struct PsWriter {
    std::vector<BYTE> data;
    void Pack(int muxRate = 25200) { psb::Append(data, psb::Pack(0, muxRate)); }
    void Pes(int id, const std::vector<BYTE>& payload, std::int64_t ptsMs = -1, int scrambling = 0) {
        psb::Append(data, psb::Pes(id, payload, ptsMs < 0 ? -1 : ptsMs * kTick, scrambling));
    }
    void Video(std::int64_t ptsMs, size_t size = 1000) {
        std::vector<BYTE> payload = psb::SequenceHeader();
        payload.resize(size, 0x11);
        Pes(0xE0, payload, ptsMs);
    }
    void Ac3(int sub, std::int64_t ptsMs, int acmod = 2, int lfe = 0) {
        std::vector<BYTE> payload = {BYTE(sub), 1, 0, 1};
        psb::Append(payload, psb::Ac3Frame(acmod, lfe));
        Pes(0xBD, payload, ptsMs);
    }
    void Sub(int sub, std::int64_t ptsMs) { Pes(0xBD, {BYTE(sub), 0, 10, 0, 8, 0xAB}, ptsMs); }
};

std::unique_ptr<CMpegSplitterFile> Scan(std::vector<BYTE> data, HRESULT& hr,
                                        const DvdTitleInfo* info = nullptr,
                                        std::shared_ptr<CMemorySplitterSource>* srcOut = nullptr) {
    auto src = std::make_shared<CMemorySplitterSource>(std::move(data));
    if (srcOut) *srcOut = src;
    return std::make_unique<CMpegSplitterFile>(src, hr, info);
}

std::vector<DWORD> Keys(const CMpegSplitterFile::CStreamList& list) {
    std::vector<DWORD> keys;
    for (const SplitterStream& s : list) keys.push_back(s.GetKey());
    return keys;
}

DvdTitleInfo Record(std::vector<int> audio, std::vector<int> subs) {
    DvdTitleInfo t{};
    t.AudioCount = int(audio.size());
    for (size_t i = 0; i < audio.size(); ++i) t.AudioId[i] = audio[i];
    t.SubpictureCount = int(subs.size());
    for (size_t i = 0; i < subs.size(); ++i) t.SubpictureId[i] = subs[i];
    return t;
}

TEST(Scanner, FindsStreamsWithTheirKeysAndRanksAudio) {
    PsWriter w;
    w.Pack();
    w.Video(0);
    w.Ac3(0x80, 0);                       // AC-3 stereo
    w.Pes(0xC0, psb::MpaFrame(), 0);      // MPEG-1 layer II
    w.Ac3(0x81, 0, 7, 1);                 // AC-3 5.1
    std::vector<BYTE> lpcm = {0xA0, 1, 0, 4};
    psb::Append(lpcm, psb::LpcmHeader(0, 0, 1));
    lpcm.resize(200, 0);
    w.Pes(0xBD, lpcm, 0);                 // LPCM stereo
    w.Sub(0x21, 0);
    w.Sub(0x20, 0);
    w.Pack();
    w.Video(500);
    HRESULT hr = E_FAIL;
    auto f = Scan(w.data, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(f->m_type, CMpegSplitterFile::Kind::ps);
    EXPECT_EQ(Keys(f->m_streams[CMpegSplitterFile::video]), std::vector<DWORD>{0xE000});
    // LPCM ahead of the 5.1 AC-3, ahead of the stereo AC-3, ahead of MPEG audio.
    EXPECT_EQ(Keys(f->m_streams[CMpegSplitterFile::audio]),
              (std::vector<DWORD>{0xBDA0, 0xBD81, 0xBD80, 0xC000}));
    EXPECT_EQ(Keys(f->m_streams[CMpegSplitterFile::subpic]), (std::vector<DWORD>{0xBD20, 0xBD21}));
    EXPECT_EQ(f->GetMasterStream(), &f->m_streams[CMpegSplitterFile::video]);
}

TEST(Scanner, EqualAudioKeepsKeyOrder) {
    PsWriter w;
    w.Pack();
    w.Video(0);
    w.Ac3(0x82, 0);
    w.Ac3(0x80, 0);
    w.Ac3(0x81, 0);
    w.Video(400);
    HRESULT hr = E_FAIL;
    auto f = Scan(w.data, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Keys(f->m_streams[CMpegSplitterFile::audio]),
              (std::vector<DWORD>{0xBD80, 0xBD81, 0xBD82}));
}

TEST(Scanner, Ac3WithoutSubstreamHeaderIs0x80) {
    PsWriter w;
    w.Pack();
    w.Video(0);
    w.Pes(0xBD, psb::Ac3Frame(), 0);
    w.Video(400);
    HRESULT hr = E_FAIL;
    auto f = Scan(w.data, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Keys(f->m_streams[CMpegSplitterFile::audio]), std::vector<DWORD>{0xBD80});
}

TEST(Scanner, SubtitlePlaceholderAndTitleRecordTracks) {
    PsWriter w;
    w.Pack();
    w.Video(0);
    w.Ac3(0x80, 0);
    w.Video(400);
    HRESULT hr = E_FAIL;

    auto plain = Scan(w.data, hr);
    ASSERT_EQ(hr, S_OK);
    const auto& subs = plain->m_streams[CMpegSplitterFile::subpic];
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].pid, 1);
    EXPECT_EQ(subs[0].mt.subtype, MEDIASUBTYPE_DVD_SUBPICTURE);

    DvdTitleInfo rec = Record({0xBD80}, {0xBD21, 0xBD20});
    auto steered = Scan(w.data, hr, &rec);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Keys(steered->m_streams[CMpegSplitterFile::subpic]),
              (std::vector<DWORD>{0xBD20, 0xBD21}));
    for (const SplitterStream& s : steered->m_streams[CMpegSplitterFile::subpic]) {
        EXPECT_EQ(s.pid, 0);
        EXPECT_EQ(s.mt.subtype, MEDIASUBTYPE_DVD_SUBPICTURE);
    }
}

// A stream of the given size: video and AC-3 0x80 every pack, the second
// listed track nowhere.
std::vector<BYTE> LongStream(size_t bytes) {
    PsWriter w;
    std::int64_t ms = 0;
    while (w.data.size() < bytes) {
        w.Pack();
        w.Video(ms, 1500);
        w.Ac3(0x80, ms);
        ms += 40;
    }
    return w.data;
}

TEST(Scanner, ListedButAbsentAudioScansTheWholeBound) {
    DvdTitleInfo rec = Record({0xBD80, 0xBD81}, {});
    std::shared_ptr<CMemorySplitterSource> src;
    HRESULT hr = E_FAIL;
    auto f = Scan(LongStream(6 << 20), hr, &rec, &src);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Keys(f->m_streams[CMpegSplitterFile::audio]), std::vector<DWORD>{0xBD80});
    EXPECT_GE(src->bytesRead, 40 * 131072);
    EXPECT_LT(src->bytesRead, 44 * 131072);

    // Found at once when the record lists only what is there: one chunk.
    DvdTitleInfo one = Record({0xBD80}, {});
    auto g = Scan(LongStream(6 << 20), hr, &one, &src);
    ASSERT_EQ(hr, S_OK);
    EXPECT_LE(src->bytesRead, 131072 + 2 * 65536);
}

TEST(Scanner, ShortTitleWithAbsentListedTrackStillOpens) {
    DvdTitleInfo rec = Record({0xBD80, 0xBD81}, {});
    HRESULT hr = E_FAIL;
    auto f = Scan(LongStream(300000), hr, &rec);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Keys(f->m_streams[CMpegSplitterFile::audio]), std::vector<DWORD>{0xBD80});
}

TEST(Scanner, ByteRateFromTimestampsOrPack) {
    // Pack rate 10 080 000 bit/s = 1 260 000 byte/s; timestamps imply far less.
    PsWriter w;
    w.Pack(25200);
    size_t firstEnd = w.data.size() + 14;  // after the first PES header
    w.Video(10000);
    w.data.resize(w.data.size() + 30000, 0);
    size_t lastEnd = w.data.size() + 14;
    w.Video(20000);
    HRESULT hr = E_FAIL;
    auto f = Scan(w.data, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(f->m_posMin, LONGLONG(firstEnd));
    EXPECT_EQ(f->m_posMax, LONGLONG(lastEnd));
    EXPECT_EQ(f->m_rtMin, 100000000);
    EXPECT_EQ(f->m_rtMax, 200000000);
    // (lastEnd - firstEnd) * 10^7 / 10^8 is below the pack rate / 1.1: taken.
    EXPECT_EQ(f->m_rate, DWORD((lastEnd - firstEnd) / 10));

    // A timestamp rate far above the pack rate is not believed.
    PsWriter v;
    v.Pack(25200);
    v.Video(10000);
    v.data.resize(v.data.size() + 300000, 0);
    v.Video(10100);
    auto g = Scan(v.data, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(g->m_rate, 1260000u);
}

TEST(Scanner, NextTimestampOfAStream) {
    PsWriter w;
    w.Pack();
    w.Video(1000);
    w.Ac3(0x80, 1000);
    w.Video(1040);
    w.Ac3(0x80, 1032);
    w.Video(1080);
    HRESULT hr = E_FAIL;
    auto f = Scan(w.data, hr);
    ASSERT_EQ(hr, S_OK);
    f->Seek(30);
    EXPECT_EQ(f->NextPTS(0xBD80), 0);
    LONGLONG at = f->GetPos();
    f->Seek(at + 4);
    EXPECT_EQ(f->NextPTS(0xBD80), 320000);
    EXPECT_EQ(f->NextPTS(0xBD81), -1);
}

// A seek looks for the next time of each stream it plays; a stream absent
// after the seek point must not make it read the rest of the title.
TEST(Scanner, NextTimestampLooksOnlySoFar) {
    PsWriter w;
    w.Pack();
    w.Video(1000);
    w.Ac3(0x80, 1000);
    w.Video(1040);
    // 12 MiB of sound only: the picture stream never comes back.
    for (int i = 0; w.data.size() < 12u * 1024 * 1024; ++i) {
        w.Pack();
        w.Ac3(0x80, 1032 + 32 * i);
    }
    HRESULT hr = E_FAIL;
    std::shared_ptr<CMemorySplitterSource> src;
    auto f = Scan(w.data, hr, nullptr, &src);
    ASSERT_EQ(hr, S_OK);
    f->Seek(LONGLONG(w.data.size() / 4));
    const LONGLONG before = src->bytesRead;
    EXPECT_EQ(f->NextPTS(0xE000), -1);
    EXPECT_LE(src->bytesRead - before, CMpegSplitterFile::kNextPtsReach + 65536 * 2);
}

// Parts encoded apart restart their clock; times read after the restart
// continue the clock of the part before.
TEST(Scanner, ClockRestartsJoinIntoOneClock) {
    std::vector<BYTE> data;
    auto part = [&](int packs, std::int64_t firstMs) {
        for (int i = 0; i < packs; ++i) {
            std::vector<BYTE> sector = psb::Pack(std::uint64_t((firstMs + 40 * i) * kTick - 20000));
            psb::Append(sector, psb::Pes(0xE0, psb::SequenceHeader(), (firstMs + 40 * i) * kTick));
            sector.resize(2048, 0xFF);  // a sector each, like a DVD
            psb::Append(data, sector);
        }
    };
    part(300, 500);  // 0.5 s .. 12.46 s
    part(300, 500);  // starts again at 0.5 s
    HRESULT hr = E_FAIL;
    auto f = Scan(data, hr);
    ASSERT_EQ(hr, S_OK);
    f->MapClockRestarts();
    EXPECT_EQ(f->ClockRestartCount(), 1u);
    // The second part's first picture follows the first part's last one.
    f->Seek(300 * 2048);
    const REFERENCE_TIME first = f->NextPTS(0xE000);
    EXPECT_NEAR(double(first), 12.0e7, 0.05e7);
}

// One damaged pack header among the packs of one clock carries a clock a
// little ahead or behind; the packs after it go on from the clock before it.
// That is damage, not a restart: a restart found there would move every
// time after it. Both ways of finding restarts are asked: the map a seek
// makes (it reads every pack header only near a suspected restart), and the
// packs met one after the other while demultiplexing.
struct GarbledClock {
    const char* name;
    int garbled;            // the pack whose header is damaged; -1: none
    std::int64_t garbleMs;  // what the damage adds to its clock
    bool restart;           // the clock starts again at pack 300
    int inARow = 1;         // damaged headers from `garbled` on, each by garbleMs
};

class ScannerDamagedClock : public testing::TestWithParam<GarbledClock> {};

TEST_P(ScannerDamagedClock, OnlyARealRestartJoinsClocks) {
    const GarbledClock& c = GetParam();
    std::vector<BYTE> data;
    std::vector<LONGLONG> packs;
    std::vector<REFERENCE_TIME> scrs;
    for (int i = 0; i < 600; ++i) {
        const std::int64_t ms = 500 + 40 * (c.restart && i >= 300 ? i - 300 : i);
        std::int64_t scr = ms * kTick - 20000;
        if (c.garbled >= 0 && i >= c.garbled && i < c.garbled + c.inARow) scr += c.garbleMs * kTick;
        packs.push_back(LONGLONG(data.size()));
        scrs.push_back(REFERENCE_TIME(scr) * 1000 / 9);
        std::vector<BYTE> sector = psb::Pack(std::uint64_t(scr));
        psb::Append(sector, psb::Pes(0xE0, psb::SequenceHeader(), ms * kTick));
        sector.resize(2048, 0xFF);
        psb::Append(data, sector);
    }
    // Pack 310's picture lies 310 pictures after the first, on one clock
    // (with a restart: the second part follows the first without a gap).
    const size_t restarts = c.restart ? 1 : 0;
    {
        SCOPED_TRACE("mapped for a seek");
        HRESULT hr = E_FAIL;
        auto f = Scan(data, hr);
        ASSERT_EQ(hr, S_OK);
        f->MapClockRestarts();
        EXPECT_EQ(f->ClockRestartCount(), restarts);
        f->Seek(packs[310]);
        EXPECT_NEAR(double(f->NextPTS(0xE000)), 12.4e7, 0.05e7);
    }
    {
        SCOPED_TRACE("met while demultiplexing");
        HRESULT hr = E_FAIL;
        auto f = Scan(data, hr);
        ASSERT_EQ(hr, S_OK);
        int refused = 0;
        for (size_t i = 0; i < packs.size(); ++i) refused += f->NoteClock(packs[i], scrs[i]) ? 0 : 1;
        EXPECT_EQ(f->ClockRestartCount(), restarts);
        // Each damaged header is reported once (by itself or by the pack it fooled).
        EXPECT_EQ(refused, c.garbled >= 0 ? c.inARow : 0);
        f->Seek(packs[310]);
        EXPECT_NEAR(double(f->NextPTS(0xE000)), 12.4e7, 0.05e7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ScannerDamagedClock,
    testing::Values(GarbledClock{"Sound", -1, 0, false}, GarbledClock{"AheadALittle", 300, 100, false},
                    GarbledClock{"AheadAThird", 300, 305, false}, GarbledClock{"BehindAThird", 300, -300, false},
                    GarbledClock{"AheadSeconds", 300, 7000, false}, GarbledClock{"Restart", -1, 0, true},
                    GarbledClock{"AheadBeforeARestart", 295, 305, true},
                    GarbledClock{"BehindBeforeARestart", 295, -300, true},
                    // Two damaged headers in a row whose clocks agree with each other.
                    GarbledClock{"TwoBehindInARow", 300, -300, false, 2},
                    GarbledClock{"TwoAheadInARow", 300, 7000, false, 2},
                    GarbledClock{"TwoBehindBeforeARestart", 295, -300, true, 2}),
    [](const testing::TestParamInfo<GarbledClock>& info) { return info.param.name; });

TEST(Scanner, RefusesWhatIsNotAProgramStream) {
    HRESULT hr = S_OK;
    std::vector<BYTE> noise(200000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = BYTE(i * 131 + 7);
    Scan(noise, hr);
    EXPECT_EQ(hr, E_FAIL);

    std::vector<BYTE> ts;  // transport stream packets: not a DVD input
    for (int i = 0; i < 1000; ++i) {
        std::vector<BYTE> pkt(188, 0xFF);
        pkt[0] = 0x47;
        pkt[1] = 0x01;
        pkt[3] = 0x10;
        psb::Append(ts, pkt);
    }
    Scan(ts, hr);
    EXPECT_EQ(hr, E_FAIL);

    Scan({}, hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(Scanner, ScrambledPacketsFailTheScan) {
    PsWriter w;
    for (int i = 0; i < 100; ++i) {
        w.Pack();
        w.Pes(0xE0, std::vector<BYTE>(2000, 0x33), i * 40, 1);
    }
    HRESULT hr = S_OK;
    auto f = Scan(w.data, hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(Scanner, Descriptions) {
    PsWriter w;
    w.Pack();
    w.Video(0);
    w.Ac3(0x80, 0, 7, 1);
    w.Pes(0xC0, psb::MpaFrame(), 0);
    w.Video(40);
    HRESULT hr = E_FAIL;
    auto f = Scan(w.data, hr);
    ASSERT_EQ(hr, S_OK);
    const auto& a = f->m_streams[CMpegSplitterFile::audio];
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(CMpegSplitterFile::Describe(a[0].mt), "Audio - Dolby Digital, 48.0 kHz, 6 chn, 448.0 kbit/s");
    EXPECT_EQ(CMpegSplitterFile::Describe(a[1].mt), "Audio - MPEG1 - Layer 2, 48.0 kHz, 2 chn, 192.0 kbit/s");
    EXPECT_EQ(CMpegSplitterFile::Describe(f->m_streams[0][0].mt),
              "Video - MPEG2 Main Profile@Main Level, 720x480, 29.970 fps, 8000.0 kbit/s");
    EXPECT_EQ(CMpegSplitterFile::Describe(CMediaType()), "");
}

}  // namespace
