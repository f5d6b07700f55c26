// Header parsers: accept/reject rules, unit conversions and the format blocks
// the decoders connect with, each shown by a few bytes.
#include <gtest/gtest.h>

#include <cstddef>

#include "demux/splitter_file_ex.h"
#include "ps_builder.h"

namespace {

using File = CBaseSplitterFileEx;

// Wraps the bytes in a memory source and opens the reader over them; a failed open is reported,
// but the reader is still returned.
std::unique_ptr<File> Over(std::vector<BYTE> bytes) {
    HRESULT hr = E_FAIL;
    auto f = std::make_unique<File>(std::make_shared<CMemorySplitterSource>(std::move(bytes)), hr,
                                    4096, false, true);
    EXPECT_EQ(hr, S_OK);
    return f;
}

// Positions the reader just after a start code and returns the code.
BYTE AfterStartCode(File& f) {
    BYTE code = 0;
    // Fails the test when no start code is found.
    EXPECT_TRUE(f.NextMpegStartCode(code));
    return code;
}

TEST(StartCode, FoundAfterGarbageWithinTheSearchLength) {
    // Two stray bytes come before 00 00 01 BA; the code is found and the reader stops just after
    // it, at position 6.
    auto f = Over({0xFF, 0x00, 0x00, 0x00, 0x01, 0xBA, 0x44});
    BYTE code = 0;
    ASSERT_TRUE(f->NextMpegStartCode(code));
    EXPECT_EQ(code, 0xBA);
    EXPECT_EQ(f->GetPos(), 6);

    auto g = Over({0xFF, 0x00, 0x00, 0x00, 0x01, 0xBA});
    EXPECT_FALSE(g->NextMpegStartCode(code, 5));  // the code byte lies beyond 5 bytes
    // 00 00 02 is no start code prefix, and no other run of bytes here forms one.
    auto h = Over({0x00, 0x00, 0x02, 0x01});
    EXPECT_FALSE(h->NextMpegStartCode(code));
}

TEST(PesHeader, StreamIdsOutsideTheRangeAreRefused) {
    struct Case {
        int code;
        bool accepted;
    } cases[] = {{0xBC, false}, {0xF0, false}, {0xFF, false}, {0xBD, true},
                 {0xE0, true},  {0xC0, true},  {0xEF, true},  {0xFD, true}};
    for (const Case& c : cases) {
        auto f = Over(psb::Pes(c.code, {1, 2, 3}, 90000));
        // Skips 00 00 01 and the stream id, so Read starts at the length field.
        f->Seek(4);
        File::pesheader h;
        EXPECT_EQ(f->Read(h, BYTE(c.code)), c.accepted) << std::hex << c.code;
    }
}

TEST(PesHeader, Mpeg2TimestampsAndPayloadLength) {
    auto f = Over(psb::Pes(0xE0, std::vector<BYTE>(100, 0xAA), 90000));
    f->Seek(4);
    File::pesheader h;
    ASSERT_TRUE(f->Read(h, 0xE0));
    EXPECT_EQ(h.type, 2);
    EXPECT_TRUE(h.fpts);
    EXPECT_FALSE(h.fdts);
    EXPECT_EQ(h.pts, 10000000);  // 90000 ticks = 1 s
    // len counts the payload only: the declared length less the 3 fixed bytes and the 5-byte PTS.
    EXPECT_EQ(h.len, 100);
    EXPECT_EQ(f->GetPos(), 14);  // 4 + 2 + 3 + 5

    // PTS only, but the prefix announces a DTS too ('0011'): refused.
    psb::BitWriter w;
    w.Bits(0, 16).Bits(2, 2).Bits(0, 6).Bits(2, 2).Bits(0, 6).Byte(5).Bits(3, 4).Ts33(90000);
    auto g = Over(w.Take());
    EXPECT_FALSE(g->Read(h, 0xE0));

    // PTS and DTS; optional fields beyond them are skipped.
    psb::BitWriter d;
    // Length 120, scrambling control 1, both timestamps flagged and 13 header bytes: 10 for the
    // two timestamps and 3 extra.
    d.Bits(120, 16).Bits(2, 2).Bits(1, 2).Bits(0, 4).Bits(3, 2).Bits(0, 6).Byte(13);
    d.Bits(3, 4).Ts33(180000).Bits(1, 4).Ts33(90000).Bytes({9, 9, 9}).Byte(0x77);
    auto k = Over(d.Take());
    ASSERT_TRUE(k->Read(h, 0xC0));
    EXPECT_EQ(h.scrambling, 1);
    // 180000 ticks are 2 s, or 20000000 in 100 ns units; the DTS of 90000 ticks is 1 s.
    EXPECT_EQ(h.pts, 20000000);
    EXPECT_EQ(h.dts, 10000000);
    // The 3 fixed bytes and the 13 header bytes leave 104 bytes of payload.
    EXPECT_EQ(h.len, 120 - 13 - 3);
    EXPECT_EQ(k->BitRead(8), 0x77u);  // the first payload byte
}

TEST(PesHeader, Mpeg1WithStuffingBufferAndTimestamp) {
    psb::BitWriter w;
    w.Bits(50, 16).Bytes({0xFF, 0xFF});                   // two stuffing bytes
    w.Bits(1, 2).Bits(1, 1).Bits(46, 13);                // STD buffer: 46 * 1024
    w.Bits(2, 4).Ts33(45000).Byte(0x55);                 // '0010' + PTS
    auto f = Over(w.Take());
    File::pesheader h;
    ASSERT_TRUE(f->Read(h, 0xC0));
    // Type 1 because the byte after the length starts with stuffing rather than the MPEG-2 '10'
    // marker.
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.std_buff_size, 46 * 1024);
    // 45000 ticks are half a second, or 5000000 in 100 ns units.
    EXPECT_EQ(h.pts, 5000000);
    // 41 bytes remain: 50 less 2 stuffing bytes, 2 for the buffer field and 5 for the PTS.
    EXPECT_EQ(h.len, 50 - 2 - 2 - 1 - 4);
    EXPECT_EQ(f->BitRead(8), 0x55u);

    // Neither timestamp: the byte must be 0x0F.
    auto g = Over({0x00, 0x10, 0x0F, 0x42});
    ASSERT_TRUE(g->Read(h, 0xC0));
    // Length 16 less the single 0x0F byte leaves 15.
    EXPECT_EQ(h.len, 15);
    auto bad = Over({0x00, 0x10, 0x0E, 0x42});
    EXPECT_FALSE(bad->Read(h, 0xC0));
}

TEST(PesHeader, LengthTooShortForItsOwnHeaderIsRefused) {
    // Declared length 4 cannot hold 3 + 5 header bytes; taking it would make
    // the payload length wrap around.
    psb::BitWriter w;
    w.Bits(4, 16).Bits(2, 2).Bits(0, 6).Bits(2, 2).Bits(0, 6).Byte(5).Bits(2, 4).Ts33(1);
    auto f = Over(w.Take());
    File::pesheader h;
    EXPECT_FALSE(f->Read(h, 0xE0));
}

TEST(PackHeader, Mpeg2ClockAndRate) {
    // A pack with clock base 1 and mux rate 25200, preceded by its start code.
    auto f = Over(psb::Pack(1, 25200));
    EXPECT_EQ(AfterStartCode(*f), 0xBA);
    File::pshdr h;
    ASSERT_TRUE(f->Read(h));
    EXPECT_EQ(h.type, 2);
    EXPECT_EQ(h.scr, 111u);  // (1 * 300 + 0) * 10 / 27
    // The mux rate counts units of 50 bytes per second: 25200 × 400 bits = 10080000.
    EXPECT_EQ(h.bitrate, 10080000u);

    psb::BitWriter w;  // MPEG-1 pack: clock kept in 90 kHz units
    // A 4-bit '0010' prefix, the 33-bit clock, a marker, the 22-bit rate and a marker.
    w.Bits(2, 4).Ts33(12345).Marker().Bits(3000, 22).Marker();
    auto g = Over(w.Take());
    ASSERT_TRUE(g->Read(h));
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.scr, 12345u);
    // 3000 × 400 = 1200000 bits per second, in the same units as MPEG-2.
    EXPECT_EQ(h.bitrate, 1200000u);

    // Four zero bytes match neither pack layout.
    auto bad = Over({0x00, 0x00, 0x00, 0x00});
    EXPECT_FALSE(bad->Read(h));
    // A cleared marker bit refuses the pack.
    auto p = psb::Pack(1, 25200);
    p[6] &= ~0x04;  // the marker after the middle part of the clock
    auto m = Over(p);
    // Skips the start code, as AfterStartCode does above.
    m->Seek(4);
    EXPECT_FALSE(m->Read(h));
}

TEST(SequenceHeader, AspectFrameRateAndFormatBlock) {
    struct Case {
        int aspect, fpsCode, n, d;
        bool ext;
        int arx, ary;
        REFERENCE_TIME atpf;
    } cases[] = {
        {3, 4, 0, 0, true, 16, 9, 333666},  // 900900 * 10 / 27
        {1, 4, 0, 0, true, 3, 2, 333666},   // 720:480 reduced
        {2, 3, 0, 0, true, 4, 3, 400000},
        {4, 3, 1, 0, true, 221, 100, 800000},  // period doubled by the extension
        {1, 3, 0, 0, false, 3, 2, 400000},     // MPEG-1: pel aspect 1.0
        {3, 3, 0, 0, false, 32, 15, 400000},  // pel aspect 0.7031: 1024:480
    };
    for (const Case& c : cases) {
        auto bytes = psb::SequenceHeader(720, 480, c.aspect, c.fpsCode, c.ext, c.n, c.d);
        std::vector<BYTE> data = {0x47, 0x00};  // leading noise
        psb::Append(data, bytes);
        auto f = Over(data);
        File::seqhdr h;
        CMediaType mt;
        // 1000 is the search length, longer than the two noise bytes plus the header.
        ASSERT_TRUE(f->Read(h, 1000, &mt));
        EXPECT_EQ(h.width, 720);
        EXPECT_EQ(h.height, 480);
        // ifps is the frame period in 100 ns units.
        EXPECT_EQ(h.ifps, c.atpf) << c.aspect;
        // The bit rate field counts units of 400 bit/s: 20000 × 400 = 8000000.
        EXPECT_EQ(h.bitrate, 20000u * 400);
        EXPECT_EQ(h.arx, c.arx);
        EXPECT_EQ(h.ary, c.ary);
        if (c.ext) {
            EXPECT_EQ(h.type, 2);
            ASSERT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
            ASSERT_EQ(mt.formattype, FORMAT_MPEG2Video);
            // The format block carries 22 bytes after the fixed part of MPEG2VIDEOINFO: the
            // 12-byte sequence header and the 10-byte extension.
            ASSERT_EQ(mt.FormatLength(), offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + 22);
            auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
            EXPECT_EQ(vi->hdr.dwPictAspectRatioX, DWORD(c.arx));
            EXPECT_EQ(vi->hdr.dwPictAspectRatioY, DWORD(c.ary));
            EXPECT_EQ(vi->hdr.AvgTimePerFrame, c.atpf);
            EXPECT_EQ(vi->hdr.bmiHeader.biWidth, 720);
            // 40 is the size of BITMAPINFOHEADER.
            EXPECT_EQ(vi->hdr.bmiHeader.biSize, 40u);
            EXPECT_EQ(vi->cbSequenceHeader, 22u);
            // 4 and 8 are MPEG-2's codes for Main Profile and Main Level.
            EXPECT_EQ(vi->dwProfile, 4u);
            EXPECT_EQ(vi->dwLevel, 8u);
            EXPECT_EQ(0, std::memcmp(MPEG2_SEQUENCE_INFO(vi), bytes.data(), 22));
        } else {
            EXPECT_EQ(h.type, 1);
            ASSERT_EQ(mt.subtype, MEDIASUBTYPE_MPEG1Payload);
            ASSERT_EQ(mt.formattype, FORMAT_MPEGVideo);
            auto* vi = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.Format());
            // MPEG-1 keeps only the 12 header bytes.
            EXPECT_EQ(vi->cbSequenceHeader, 12u);
            EXPECT_EQ(0, std::memcmp(MPEG1_SEQUENCE_INFO(vi), bytes.data(), 12));
            // The pel aspect is stored as pels per metre: width times ary and height times arx, so
            // 720 × 2 and 480 × 3 in the 3:2 case.
            EXPECT_EQ(vi->hdr.bmiHeader.biXPelsPerMeter, 720 * h.ary);
            EXPECT_EQ(vi->hdr.bmiHeader.biYPelsPerMeter, 480 * h.arx);
        }
    }
    // Start code 0xB8 is not a sequence header, so nothing is read within 12 bytes.
    auto none = Over({0, 0, 1, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8});
    File::seqhdr h;
    EXPECT_FALSE(none->Read(h, 12));
}

TEST(MpegAudio, FrameSizesAndRejections) {
    File::mpahdr h;
    CMediaType mt;
    // Layer II (code 2), MPEG-1, 192 kbit/s (index 10), 48 kHz (index 1), no padding.
    auto f = Over(psb::MpaFrame(3, 2, 10, 1));
    ASSERT_TRUE(f->Read(h, 100, false, &mt));
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.nSamplesPerSec, 48000);
    // Layer II frame bytes: 144 × 192000 / 48000 = 576.
    EXPECT_EQ(h.FrameSize, 576);
    // 1152 samples at 48 kHz last 24 ms, or 240000 in 100 ns units.
    EXPECT_EQ(h.rtDuration, 240000);
    // 192000 / 8 = 24000 bytes per second.
    EXPECT_EQ(h.nBytesPerSec, 24000);
    ASSERT_EQ(mt.FormatLength(), sizeof(MPEG1WAVEFORMAT));
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG1AudioPayload);
    auto* w = reinterpret_cast<const MPEG1WAVEFORMAT*>(mt.Format());
    EXPECT_EQ(w->wfx.wFormatTag, WAVE_FORMAT_MPEG);
    EXPECT_EQ(w->wfx.nChannels, 2);
    EXPECT_EQ(w->wfx.nBlockAlign, 576);
    // 22 is the part of MPEG1WAVEFORMAT beyond WAVEFORMATEX.
    EXPECT_EQ(w->wfx.cbSize, 22);
    EXPECT_EQ(w->fwHeadLayer, ACM_MPEG_LAYER2);
    EXPECT_EQ(w->dwHeadBitrate, 192000u);
    EXPECT_EQ(w->fwHeadMode, ACM_MPEG_STEREO);
    // In this structure, 1 means no emphasis.
    EXPECT_EQ(w->wHeadEmphasis, 1);
    EXPECT_EQ(w->fwHeadFlags, ACM_MPEG_ORIGINALHOME | ACM_MPEG_ID_MPEG1);

    // Layer III of MPEG-2 (version code 2) at 24 kHz, 64 kbit/s (index 8), mono.
    auto g = Over(psb::MpaFrame(2, 1, 8, 1, 1, 3));
    ASSERT_TRUE(g->Read(h, 100, false, &mt));
    EXPECT_EQ(h.layer, 3);
    EXPECT_EQ(h.nSamplesPerSec, 24000);
    // MPEG-2 Layer III frame bytes: 72 × 64000 / 24000 = 192, plus 1 for the padding slot.
    EXPECT_EQ(h.FrameSize, 72 * 64000 / 24000 + 1);
    // Layer III gets a plain WAVEFORMATEX under its own tag rather than an MPEG1WAVEFORMAT.
    EXPECT_EQ(mt.FormatLength(), sizeof(WAVEFORMATEX));
    EXPECT_EQ(GetWaveFormat(&mt)->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(GetWaveFormat(&mt)->nChannels, 1);

    // Layer I: (12 * 384000 / 44100 + 1) * 4
    auto l1 = Over(psb::MpaFrame(3, 3, 12, 0, 1));
    ASSERT_TRUE(l1->Read(h, 100, false));
    // 12 × 384000 / 44100 truncates to 104; with the padding slot, 105 slots of 4 bytes make 420.
    EXPECT_EQ(h.FrameSize, (12 * 384000 / 44100 + 1) * 4);

    struct Bad {
        int version, layer, bitrate, freq, emphasis;
    } bad[] = {{1, 2, 10, 1, 0}, {3, 0, 10, 1, 0}, {3, 2, 10, 3, 0},
               {3, 2, 15, 1, 0}, {3, 2, 10, 1, 2}, {3, 2, 0, 1, 0}};
    // Each refused header has one field on a reserved or invalid value: version code 1, layer code
    // 0, rate index 3, bitrate index 15, emphasis 2, or bitrate index 0 (free format). MPEG-2.5 is
    // allowed here, so it is never the reason.
    for (const Bad& b : bad) {
        auto x = Over(psb::MpaFrame(b.version, b.layer, b.bitrate, b.freq, 0, 0, b.emphasis));
        EXPECT_FALSE(x->Read(h, 100, true)) << b.version << b.layer << b.bitrate << b.freq;
    }
    // MPEG-2.5 only where allowed.
    auto v25 = Over(psb::MpaFrame(0, 1, 8, 0));
    // Read's last argument decides whether version code 0, MPEG-2.5, is accepted.
    EXPECT_FALSE(v25->Read(h, 100, false));
    auto v25ok = Over(psb::MpaFrame(0, 1, 8, 0));
    ASSERT_TRUE(v25ok->Read(h, 100, true));
    // Rate index 0 under MPEG-2.5 is 11025 Hz.
    EXPECT_EQ(h.nSamplesPerSec, 11025);
}

TEST(Ac3, ChannelsRateAndRejections) {
    struct Case {
        int acmod, lfe, fscod, frmsizecod, bsid;
        bool ok;
        int channels, rate, bytesPerSec;
    } cases[] = {
        {7, 1, 0, 30, 8, true, 6, 48000, 56000},  // 448 kbit/s 5.1
        {2, 0, 0, 20, 8, true, 2, 48000, 24000},  // 192 kbit/s stereo
        {1, 0, 1, 0, 8, true, 1, 44100, 4000},
        {2, 0, 0, 20, 9, true, 2, 24000, 24000},  // half rate
        {2, 0, 2, 20, 11, true, 2, 4000, 24000},
        {2, 0, 0, 24, 17, false, 0, 0, 0},
        {2, 0, 3, 24, 8, false, 0, 0, 0},
        {2, 0, 0, 37, 8, true, 2, 48000, 80000},  // 640 kbit/s, the last code
        {2, 0, 0, 38, 8, false, 0, 0, 0},         // past the table: no rate of its own
        {2, 0, 0, 47, 8, false, 0, 0, 0},
        {2, 0, 0, 48, 8, false, 0, 0, 0},
    };
    // bsid above 8 lowers the rate by a factor of 2 per step above 8: 48000 → 24000 at 9, 32000 →
    // 4000 at 11. The bytes per second stay those of the frame size code. bsid 17, rate code 3 and
    // size codes from 38 up are refused.
    for (const Case& c : cases) {
        std::vector<BYTE> data = {0x00, 0x0B};  // noise before the sync word
        psb::Append(data, psb::Ac3Frame(c.acmod, c.lfe, c.fscod, c.frmsizecod, c.bsid));
        auto f = Over(data);
        File::ac3hdr h;
        CMediaType mt;
        // Read searches the whole buffer, so the two noise bytes are skipped.
        ASSERT_EQ(f->Read(h, int(data.size()), &mt), c.ok) << c.acmod << " " << c.bsid;
        if (!c.ok) continue;
        const WAVEFORMATEX* w = GetWaveFormat(&mt);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DOLBY_AC3);
        EXPECT_EQ(w->wFormatTag, WAVE_FORMAT_DOLBY_AC3);
        EXPECT_EQ(w->nChannels, c.channels);
        EXPECT_EQ(int(w->nSamplesPerSec), c.rate);
        // Bytes per second are the bit rate over 8: 448000 / 8 = 56000.
        EXPECT_EQ(int(w->nAvgBytesPerSec), c.bytesPerSec);
        // Block align is the bytes of one 1536-sample frame: 56000 × 1536 / 48000 = 1792 in the
        // 5.1 case.
        EXPECT_EQ(w->nBlockAlign, WORD(std::uint64_t(c.bytesPerSec) * 1536 / c.rate));
    }
}

TEST(Dts, HeaderFieldsAndFormat) {
    auto f = Over(psb::DtsFrame(9, 13, 15, 1, 1006));
    File::dtshdr h;
    CMediaType mt;
    ASSERT_TRUE(f->Read(h, 100, &mt));
    EXPECT_EQ(h.framebytes, 1006);
    const WAVEFORMATEX* w = GetWaveFormat(&mt);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DTS);
    EXPECT_EQ(w->wFormatTag, WAVE_FORMAT_DTS);
    EXPECT_EQ(w->nChannels, 6);
    EXPECT_EQ(w->nSamplesPerSec, 48000u);
    EXPECT_EQ(w->nAvgBytesPerSec, (768000u + 4) / 8);
    // Block align equals the frame size in bytes.
    EXPECT_EQ(w->nBlockAlign, 1006);
    // Bytes that are all 0x7F hold no DTS sync word.
    auto none = Over(std::vector<BYTE>(20, 0x7F));
    EXPECT_FALSE(none->Read(h, 20));
}

TEST(Lpcm, QuantisationRateAndReservedBits) {
    struct Case {
        int quant, freq, chm1, r1, r2;
        bool ok;
        int bits, align, rate, bps;
    } cases[] = {
        {2, 0, 1, 0, 0, true, 24, 12, 48000, 288000},
        {0, 0, 1, 0, 0, true, 16, 8, 48000, 192000},
        {1, 1, 5, 0, 0, true, 20, 30, 96000, 1440000},
        {3, 0, 1, 0, 0, false, 0, 0, 0, 0},
        {0, 0, 1, 1, 0, false, 0, 0, 0, 0},
        {0, 0, 1, 0, 1, false, 0, 0, 0, 0},
    };
    // Quantisation codes 0, 1 and 2 give 16, 20 and 24 bits; code 3 is refused, as is either
    // reserved bit set. Block align is twice channels × bits / 8 (2 × 24 × 2 / 8 = 12), and bytes
    // per second are rate × channels × bits / 8 (48000 × 2 × 24 / 8 = 288000).
    for (const Case& c : cases) {
        auto f = Over(psb::LpcmHeader(c.quant, c.freq, c.chm1, c.r1, c.r2));
        File::lpcmhdr h;
        CMediaType mt;
        ASSERT_EQ(f->Read(h, &mt), c.ok);
        if (!c.ok) continue;
        const WAVEFORMATEX* w = GetWaveFormat(&mt);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DVD_LPCM_AUDIO);
        EXPECT_EQ(w->wFormatTag, WAVE_FORMAT_PCM);
        // The header stores the channel count less one.
        EXPECT_EQ(w->nChannels, c.chm1 + 1);
        EXPECT_EQ(w->wBitsPerSample, c.bits);
        EXPECT_EQ(w->nBlockAlign, c.align);
        EXPECT_EQ(int(w->nSamplesPerSec), c.rate);
        EXPECT_EQ(int(w->nAvgBytesPerSec), c.bps);
    }
}

TEST(Subpicture, TypesWithoutFormatBlock) {
    // The source is empty: the subpicture type is set without reading any bytes.
    auto f = Over({});
    CMediaType mt;
    ASSERT_TRUE(f->ReadDvdSubpicture(&mt));
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DVD_SUBPICTURE);
    EXPECT_EQ(mt.formattype, FORMAT_None);
    // No format block goes with this type.
    EXPECT_EQ(mt.FormatLength(), 0u);
}

}  // namespace
