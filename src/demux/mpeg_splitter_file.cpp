#include "demux/mpeg_splitter_file.h"

#include "platform/libdvd/scrambling.h"
#include "platform/win/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {
constexpr LONGLONG kChunk = 131072;
constexpr int kChunks = 40;

// Pack clocks of neighbouring packs: they never run backwards, and a pack is
// never held back for a second while the decoders wait.
constexpr REFERENCE_TIME kClockBackSlack = 500000;   // 50 ms
constexpr REFERENCE_TIME kClockLeap = 10000000;      // 1 s
constexpr LONGLONG kPackSearch = 65536;
// Below this span the restarts are found by reading every pack header.
constexpr LONGLONG kLinearScan = 1024 * 1024;

bool IsClockJump(REFERENCE_TIME before, REFERENCE_TIME after) {
    return after < before - kClockBackSlack || after > before + kClockLeap;
}

// Packs this close follow each other with nothing lost between them.
constexpr LONGLONG kNeighbours = 2 * 2048;

// A new clock, not a jump over lost data: a clock that runs backwards, or
// one that leaps between neighbouring packs. A leap over unreadable or
// garbled bytes is the time those bytes held.
bool IsRestart(LONGLONG beforePos, REFERENCE_TIME before, LONGLONG afterPos, REFERENCE_TIME after) {
    return after < before - kClockBackSlack ||
           (after > before + kClockLeap && afterPos - beforePos <= kNeighbours);
}
}  // namespace

const SplitterStream* CMpegSplitterFile::CStreamList::Find(const SplitterStream& s) const {
    return FindKey(s.GetKey());
}

const SplitterStream* CMpegSplitterFile::CStreamList::FindKey(DWORD key) const {
    for (const SplitterStream& e : *this)
        if (e.GetKey() == key) return &e;
    return nullptr;
}

std::int64_t CMpegSplitterFile::AudioScore(const CMediaType& mt) {
    const WAVEFORMATEX* wfe = GetWaveFormat(&mt);
    if (!wfe) return 0;
    std::int64_t cls = 0;
    if (mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) cls = 12;
    else if (wfe->wFormatTag == WAVE_FORMAT_DTS) cls = 9;
    else if (wfe->wFormatTag == WAVE_FORMAT_DOLBY_AC3) cls = 8;
    else if (wfe->wFormatTag == WAVE_FORMAT_AAC) cls = 7;
    else if (wfe->wFormatTag == WAVE_FORMAT_MPEGLAYER3) cls = 6;
    else if (wfe->wFormatTag == WAVE_FORMAT_MPEG) cls = 5;
    return cls * 100000000000000000LL + std::int64_t(wfe->nChannels) * 1000000000000000LL +
           std::int64_t(wfe->nSamplesPerSec) * 10000000000LL +
           std::int64_t(wfe->wBitsPerSample) * 10000000LL + std::int64_t(wfe->nAvgBytesPerSec);
}

namespace {
bool RanksAhead(const SplitterStream& a, const SplitterStream& b, int group) {
    if (group == CMpegSplitterFile::audio) {
        bool wa = GetWaveFormat(&a.mt) != nullptr, wb = GetWaveFormat(&b.mt) != nullptr;
        if (wa != wb) return wa;
        std::int64_t sa = CMpegSplitterFile::AudioScore(a.mt);
        std::int64_t sb = CMpegSplitterFile::AudioScore(b.mt);
        if (sa != sb) return sa > sb;
    }
    return a.GetKey() < b.GetKey();
}
}  // namespace

void CMpegSplitterFile::CStreamList::Insert(const SplitterStream& s, int group) {
    for (auto it = begin(); it != end(); ++it) {
        if (RanksAhead(s, *it, group)) {
            insert(it, s);
            return;
        }
    }
    push_back(s);
}

const char* CMpegSplitterFile::CStreamList::ToString(int group) {
    return group == video ? "Video" : group == audio ? "Audio" : group == subpic ? "Subtitle" : "Unknown";
}

CMpegSplitterFile::CMpegSplitterFile(std::shared_ptr<ISplitterSource> source, HRESULT& hr,
                                     const DvdTitleInfo* titleInfo)
    : CBaseSplitterFileEx(std::move(source), hr, 65536, false, true) {
    if (titleInfo) m_titleInfo = *titleInfo;
    if (SUCCEEDED(hr)) hr = Init();
}

HRESULT CMpegSplitterFile::Init() {
    m_type = Kind::unknown;

    // Transport streams, PVA and elementary streams of other origins never come
    // from a DVD; only program streams (and bare PES sequences) are recognised.
    Seek(0);
    for (int round = 0; m_type == Kind::unknown; ++round) {
        if (round > 4 && GetPos() > 65535) break;
        BYTE b = 0;
        if (!NextMpegStartCode(b)) break;
        if (b == 0xBA) {
            pshdr h;
            if (Read(h)) {
                m_type = Kind::ps;
                m_rate = DWORD(h.bitrate / 8);
                break;
            }
        } else if ((b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0 || b == 0xBD) {
            pesheader h;
            if (Read(h, b) && BitRead(24, true) == 0x000001) m_type = Kind::es;
        }
    }
    Seek(0);
    if (m_type == Kind::unknown) return E_FAIL;

    m_rtMin = kUnset;
    m_posMin = 0;
    m_rtMax = 0;
    m_posMax = 0;

    HRESULT hr = E_FAIL;
    bool anyGood = false;
    LONGLONG len = GetLength();
    for (int i = 0; i < kChunks; ++i) {
        LONGLONG start = i * kChunk, stop = start + kChunk;
        if (start > len) {
            // A title shorter than the scan whose record lists a track that
            // never occurs is still a title: what the scan found stands.
            hr = anyGood ? S_OK : E_FAIL;
            break;
        }
        stop = std::min(stop, len);
        hr = SearchStreams(start, stop);
        if (FAILED(hr)) continue;
        if (m_posMax - m_posMin <= 0 || m_rtMin == kUnset || m_rtMax - m_rtMin <= 0) {
            hr = E_FAIL;
            continue;
        }
        anyGood = true;
        if (m_streams[video].empty()) continue;
        bool allAudio = true;
        int audioCount = std::clamp(m_titleInfo.AudioCount, 0, kDvdMaxAudio);
        for (int a = 0; a < audioCount && allAudio; ++a) {
            SplitterStream s;
            s.pesid = BYTE(m_titleInfo.AudioId[a] >> 8);
            s.ps1id = BYTE(m_titleInfo.AudioId[a]);
            if (!m_streams[audio].Find(s)) allAudio = false;
        }
        if (allAudio) break;
    }
    if (FAILED(hr)) return hr;

    int subCount = std::clamp(m_titleInfo.SubpictureCount, 0, kDvdMaxSubpictures);
    for (int n = 0; n < subCount; ++n) {
        SplitterStream s;
        s.pesid = BYTE(m_titleInfo.SubpictureId[n] >> 8);
        s.ps1id = BYTE(m_titleInfo.SubpictureId[n]);
        if (!m_streams[subpic].Find(s)) {
            ReadDvdSubpicture(&s.mt);
            m_streams[subpic].Insert(s, subpic);
        }
    }

    UpdateRate();

    if (!m_streams[video].empty() && m_streams[subpic].empty()) {
        SplitterStream s;
        s.pid = 1;  // stands for the choice of no subtitles
        ReadDvdSubpicture(&s.mt);
        m_streams[subpic].Insert(s, subpic);
    }

    Seek(0);
    return S_OK;
}

void CMpegSplitterFile::UpdateRate() {
    if (m_rtMin == kUnset || m_rtMax - m_rtMin <= 0) return;
    std::int64_t r = (m_posMax - m_posMin) * 10000000LL / (m_rtMax - m_rtMin);
    if (r <= 0) return;
    if (m_rate == 0 || double(r) / m_rate < 1.1 || std::llabs(std::int64_t(m_rate) - r) < 51200)
        m_rate = DWORD(r);
}

void CMpegSplitterFile::OnComplete() {
    LONGLONG len = GetLength();
    if (SUCCEEDED(SearchStreams(std::max<LONGLONG>(0, len - 512000), len))) UpdateRate();
}

HRESULT CMpegSplitterFile::SearchStreams(LONGLONG start, LONGLONG stop) {
    Seek(start);
    stop = std::min(stop, GetLength());
    libdvd::ScrambledRun scrambled;
    while (GetPos() < stop) {
        stop = std::min(stop, GetLength());
        BYTE b = 0;
        if (!NextMpegStartCode(b)) continue;
        if (b == 0xBA) {
            pshdr h;
            Read(h);
        } else if (b == 0xBB) {
            ReadSystemHeader();
        } else if (b >= 0xBD && b <= 0xEF) {
            pesheader h;
            if (!Read(h, b)) continue;
            // Encrypted as libDvd and the demultiplexer tell it; a scrambled
            // packet or two among clear ones is damage, passed over.
            const libdvd::Scrambling scrambling = libdvd::PesScrambling(b, h.type == 2, h.scrambling);
            if (scrambled.Note(scrambling)) return E_FAIL;
            if (scrambling == libdvd::Scrambling::Scrambled) {
                if (h.len) Seek(GetPos() + h.len);
                continue;
            }
            if (h.fpts) {
                if (m_rtMin == kUnset) {
                    m_rtMin = h.pts;
                    m_posMin = GetPos();
                }
                if (m_rtMin < h.pts && m_rtMax < h.pts) {
                    m_rtMax = h.pts;
                    m_posMax = GetPos();
                }
            }
            LONGLONG pos = GetPos();
            AddStream(0, b, h.len);
            if (h.len) Seek(pos + h.len);
        }
    }
    return S_OK;
}

DWORD CMpegSplitterFile::AddStream(WORD pid, BYTE pesid, DWORD len) {
    SplitterStream s;
    s.pid = pid;
    s.pesid = pesid;
    int type = -1;
    int n = int(std::min<DWORD>(len ? len : 65536, 65536));
    LONGLONG pos = GetPos();

    if (pesid >= 0xE0 && pesid < 0xF0) {
        if (!m_streams[video].Find(s)) {
            seqhdr h;
            if (Read(h, n, &s.mt)) type = video;
        }
    } else if (pesid >= 0xC0 && pesid < 0xE0) {
        if (!m_streams[audio].Find(s)) {
            mpahdr h;
            if (Read(h, n, false, &s.mt)) {
                type = audio;
            } else {
                Seek(pos);
                aachdr a;
                if (Read(a, n, &s.mt)) type = audio;
            }
        }
    } else if ((pesid == 0xBD || pesid == 0xFD) && pid == 0) {
        BYTE b = BYTE(BitRead(8, true));
        WORD w = WORD(BitRead(16, true));
        DWORD dw = DWORD(BitRead(32, true));
        if ((b >= 0x80 && b < 0x88) || w == 0x0B77) {
            if (b >= 0x80 && b < 0x88) {
                s.ps1id = b;
                BitRead(32);
            } else {
                s.ps1id = 0x80;
            }
            if (!m_streams[audio].Find(s)) {
                ac3hdr h;
                if (Read(h, n, &s.mt)) type = audio;
            }
        } else if ((b >= 0x88 && b < 0x90) || dw == 0x7FFE8001) {
            if (b >= 0x88 && b < 0x90) {
                s.ps1id = b;
                BitRead(32);
            } else {
                s.ps1id = 0x88;
            }
            if (!m_streams[audio].Find(s)) {
                dtshdr h;
                if (Read(h, n, &s.mt)) type = audio;
            }
        } else if (b >= 0xA0 && b < 0xA8) {
            s.ps1id = b;
            BitRead(32);
            lpcmhdr h;
            if (Read(h, &s.mt) && !m_streams[audio].Find(s)) type = audio;
        } else if (b >= 0x20 && b < 0x40) {
            s.ps1id = b;
            BitRead(8);
            if (!m_streams[subpic].Find(s)) {
                ReadDvdSubpicture(&s.mt);
                type = subpic;
            }
        } else if (b >= 0x70 && b < 0x80) {
            s.ps1id = b;
            BitRead(8);
            if (!m_streams[subpic].Find(s)) {
                ReadSvcdSubpicture(&s.mt);
                type = subpic;
            }
        } else if (b <= 0x0F) {
            s.ps1id = b;
            BitRead(8);
            if (!m_streams[subpic].Find(s)) {
                ReadCvdSubpicture(&s.mt);
                type = subpic;
            }
        }
    }

    if (type >= 0 && !m_streams[type].Find(s)) {
        std::lock_guard lock(m_csStreams);
        m_streams[type].Insert(s, type);
    }
    return s.GetKey();
}

REFERENCE_TIME CMpegSplitterFile::NextPTS(DWORD key, LONGLONG maxBytes) {
    REFERENCE_TIME rt = -1;
    LONGLONG rtpos = -1;
    const LONGLONG start = GetPos();
    while (GetRemaining() > 0 && GetPos() - start < maxBytes) {
        BYTE b = 0;
        if (!NextMpegStartCode(b)) break;
        rtpos = GetPos() - 4;
        if (b >= 0xBD && b < 0xF0) {
            pesheader h;
            if (Read(h, b) && h.len) {
                LONGLONG pos = GetPos();
                if (h.fpts && AddStream(0, b, h.len) == key) {
                    rt = h.pts + ClockShiftAt(rtpos);
                    break;
                }
                Seek(pos + h.len);
            }
        }
    }
    if (rtpos >= 0) Seek(rtpos);
    if (rt >= 0 && m_rtMin != kUnset) rt -= m_rtMin;
    return rt < 0 ? -1 : rt;
}

// ---------------------------------------------------------------- clock restarts

REFERENCE_TIME CMpegSplitterFile::ClockShiftAt(LONGLONG pos) const {
    REFERENCE_TIME shift = 0;
    for (const auto& [at, add] : m_clockShifts) {
        if (at > pos) break;
        shift += add;
    }
    return shift;
}

namespace {
// DVD navigation packs: a pack header, a system header, then the
// presentation control packet (private stream 2, sub-stream 0) whose general
// information holds the VOBU's first and last video times (90 kHz).
constexpr int kNavPci = 14 + 24;
constexpr int kPciStartPtm = kNavPci + 7 + 12;
constexpr int kPciEndPtm = kPciStartPtm + 4;
}  // namespace

REFERENCE_TIME CMpegSplitterFile::VideoFrameTime() const {
    std::lock_guard lock(m_csStreams);
    if (m_streams[video].empty()) return 0;
    const CMediaType& mt = m_streams[video].front().mt;
    if (mt.formattype == FORMAT_MPEG2Video && mt.FormatLength() >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format())->hdr.AvgTimePerFrame;
    if (mt.formattype == FORMAT_MPEGVideo && mt.FormatLength() >= sizeof(VIDEOINFOHEADER))
        return reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->AvgTimePerFrame;
    return 0;
}

bool CMpegSplitterFile::NavTimes(LONGLONG at, REFERENCE_TIME& start, REFERENCE_TIME& end) {
    BYTE nav[kPciEndPtm + 4];
    Seek(at);
    if (ByteRead(nav, sizeof nav) != S_OK) return false;
    static const BYTE kSystem[] = {0, 0, 1, 0xBB}, kPci[] = {0, 0, 1, 0xBF};
    if (std::memcmp(nav + 14, kSystem, 4) || std::memcmp(nav + kNavPci, kPci, 4) || nav[kNavPci + 6] != 0)
        return false;
    auto u32 = [&](int i) { return (DWORD(nav[i]) << 24) | (DWORD(nav[i + 1]) << 16) | (DWORD(nav[i + 2]) << 8) | nav[i + 3]; };
    start = REFERENCE_TIME(u32(kPciStartPtm)) * 10000 / 90;
    end = REFERENCE_TIME(u32(kPciEndPtm)) * 10000 / 90;
    return end > start;
}

void CMpegSplitterFile::AddRestart(LONGLONG pos, REFERENCE_TIME before, REFERENCE_TIME after,
                                   REFERENCE_TIME step) {
    if (m_clockShifts.count(pos)) return;
    // The first pack of the new clock follows the last of the old one by the
    // step the new clock itself takes between its first packs.
    step = std::clamp<REFERENCE_TIME>(step, 0, kClockBackSlack);
    REFERENCE_TIME add = before + step - after;
    // On a DVD the navigation packs say where the pictures of the last VOBU
    // before the restart end and where those of the first one after it start:
    // the pictures then follow on without a gap, and the sound with them.
    // The end the navigation pack gives may count the sound that runs on
    // past the pictures (separately encoded parts often carry some): the
    // pictures of that last VOBU, by their own times, say where they end.
    REFERENCE_TIME newStart = 0, newEnd = 0;
    if (NavTimes(pos, newStart, newEnd)) {
        // The last VOBU's pictures are counted by their start codes in the
        // video packets: they run from the VOBU's start for that many frames.
        REFERENCE_TIME oldEnd = -1, s = 0, e = 0, vobuStart = -1;
        int pictures = 0;
        LONGLONG videoEnd = -1;  // where the payload of the video packet being read ends
        const REFERENCE_TIME frame = VideoFrameTime();
        Seek(std::max<LONGLONG>(0, pos - kLinearScan));
        while (GetPos() < pos) {
            BYTE b = 0;
            if (!NextMpegStartCode(b, pos - GetPos())) break;
            const LONGLONG at = GetPos() - 4;
            if (at >= pos) break;
            if (b == 0x00 && at < videoEnd) {
                ++pictures;
                continue;
            }
            if (b >= 0xE0 && b <= 0xEF) {
                pesheader h;
                if (Read(h, b) && h.len) videoEnd = GetPos() + h.len;
                continue;
            }
            if (b != 0xBA) continue;
            if (NavTimes(at, s, e)) {
                oldEnd = e;
                vobuStart = s;
                pictures = 0;
            }
            Seek(at + 4);
        }
        if (oldEnd > 0 && vobuStart >= 0 && pictures > 0 && frame > 0)
            oldEnd = std::min(oldEnd, vobuStart + pictures * frame);
        if (oldEnd > 0) add = oldEnd - newStart;
    }
    m_clockShifts[pos] = add;
    char text[128];
    std::snprintf(text, sizeof text, "clock restart at %lld: %+.3f s\n", static_cast<long long>(pos),
                  double(add) / 1e7);
    OutputDebugString(text);
}

bool CMpegSplitterFile::ProbeClock(LONGLONG pos, LONGLONG& packPos, REFERENCE_TIME& scr,
                                   REFERENCE_TIME& step) {
    Seek(pos);
    int agreeing = 0;  // packs of the candidate's clock so far
    LONGLONG candPos = 0;
    REFERENCE_TIME cand = 0, last = 0, firstStep = 0;
    // A damaged pack header can carry any clock, and two damaged ones in a
    // row can agree with each other: take one only when the two packs after
    // it agree.
    for (int tries = 0; tries < 16; ++tries) {
        BYTE b = 0;
        LONGLONG from = GetPos();
        while (NextMpegStartCode(b, kPackSearch) && b != 0xBA && GetPos() - from < kPackSearch) {
        }
        if (b != 0xBA) return false;
        LONGLONG at = GetPos() - 4;
        pshdr h;
        if (!Read(h)) continue;
        REFERENCE_TIME t = REFERENCE_TIME(h.scr);
        if (agreeing > 0 && !IsClockJump(last, t)) {
            if (agreeing == 1) firstStep = t - cand;
            last = t;
            if (++agreeing == 3) {
                packPos = candPos;
                scr = cand;
                step = firstStep;
                return true;
            }
            continue;
        }
        agreeing = 1;
        candPos = at;
        cand = last = t;
    }
    return false;
}

// The VOB id of the first navigation pack within a short distance, or -1.
int CMpegSplitterFile::VobIdNear(LONGLONG pos) {
    Seek(pos);
    LONGLONG end = pos + 32768;
    while (GetPos() < end) {
        BYTE b = 0;
        if (!NextMpegStartCode(b, end - GetPos())) break;
        if (b != 0xBF) continue;
        // The second private stream 2 packet of a navigation pack is its
        // data search information; the VOB id lies 24 bytes into it.
        int len = int(BitRead(16));
        if (BitRead(8) != 0x01 || len < 27) continue;
        Seek(GetPos() + 24);
        return int(BitRead(16));
    }
    return -1;
}

void CMpegSplitterFile::MapClockRestarts() {
    if (m_clockMapped) return;
    m_clockMapped = true;
    LONGLONG len = GetLength();
    if (!IsRandomAccess() || len <= 0) return;

    struct Probe {
        LONGLONG pos;
        REFERENCE_TIME scr;
        int vob;
    };
    std::vector<Probe> probes;
    const int n = int(std::clamp<LONGLONG>(len / (8 * 1024 * 1024), 16, 64));
    for (int i = 0; i <= n; ++i) {
        LONGLONG at = std::min(len - 1, len * i / n), packPos = 0;
        REFERENCE_TIME scr = 0, step = 0;
        if (!ProbeClock(at, packPos, scr, step)) continue;
        if (!probes.empty() && packPos <= probes.back().pos) continue;
        probes.push_back({packPos, scr, VobIdNear(packPos)});
    }
    for (size_t i = 1; i < probes.size(); ++i) {
        const Probe& a = probes[i - 1];
        const Probe& b = probes[i];
        FindRestarts(a.pos, a.scr, b.pos, b.scr, (a.vob >= 0 && b.vob >= 0 && a.vob != b.vob) ? 1 : 0);
    }
    Seek(0);
}

// Looks for restarts between two probed packs. A DVD restarts its clock only
// where a new VOB id begins; other streams show it as a clock that runs
// backwards or leaps. depth > 0 says the VOB ids at the ends differ.
void CMpegSplitterFile::FindRestarts(LONGLONG lo, REFERENCE_TIME scrLo, LONGLONG hi, REFERENCE_TIME scrHi,
                                     int depth) {
    const double rate = m_rate ? double(m_rate) : 1e6;
    const REFERENCE_TIME expected = REFERENCE_TIME(double(hi - lo) / rate * 1e7);
    bool suspect = depth > 0 || scrHi < scrLo - kClockBackSlack ||
                   scrHi - scrLo > 4 * expected + 5 * kClockLeap;
    if (!suspect) return;
    if (hi - lo <= kLinearScan || depth > 40) {
        ScanRestarts(lo, hi);
        return;
    }
    LONGLONG mid = lo + (hi - lo) / 2, packPos = 0;
    REFERENCE_TIME scr = 0, step = 0;
    if (!ProbeClock(mid, packPos, scr, step) || packPos <= lo || packPos >= hi) {
        ScanRestarts(lo, hi);
        return;
    }
    int vLo = VobIdNear(lo), vMid = VobIdNear(packPos), vHi = VobIdNear(hi);
    bool differLeft = vLo >= 0 && vMid >= 0 && vLo != vMid;
    bool differRight = vMid >= 0 && vHi >= 0 && vMid != vHi;
    FindRestarts(lo, scrLo, packPos, scr, differLeft ? depth + 1 : 0);
    FindRestarts(packPos, scr, hi, scrHi, differRight ? depth + 1 : 0);
}

// Reads every pack header from lo to just past hi.
void CMpegSplitterFile::ScanRestarts(LONGLONG lo, LONGLONG hi) {
    Seek(lo);
    LONGLONG prevPos = -1;
    REFERENCE_TIME prev = 0, earlier = 0;
    bool haveEarlier = false;
    while (GetPos() <= hi + 2048) {
        BYTE b = 0;
        if (!NextMpegStartCode(b, kPackSearch)) break;
        if (b != 0xBA) continue;
        LONGLONG at = GetPos() - 4;
        pshdr h;
        if (!Read(h)) continue;
        REFERENCE_TIME t = REFERENCE_TIME(h.scr);
        const bool jump = prevPos >= 0 && IsClockJump(prev, t);
        // A jump from the last pack but not from the one before it: the
        // last one's header was damaged (a clock a little ahead is no jump
        // by itself), this one goes on from the clock before it.
        const bool lastDamaged = jump && haveEarlier && !IsClockJump(earlier, t);
        if (jump && !lastDamaged) {
            LONGLONG back = GetPos();
            REFERENCE_TIME step = 0;
            // Confirmed by the pack after it, or it is a damaged header.
            const bool confirmed = NewClockHolds(at, prev, step);
            if (confirmed && IsRestart(prevPos, prev, at, t)) AddRestart(at, prev, t, step);
            Seek(back);
            if (!confirmed) continue;
        }
        if (lastDamaged) {
            prevPos = at;
            prev = t;
            continue;
        }
        haveEarlier = prevPos >= 0;
        earlier = prev;
        prevPos = at;
        prev = t;
    }
}

bool CMpegSplitterFile::NewClockHolds(LONGLONG at, REFERENCE_TIME before, REFERENCE_TIME& step) {
    // The clocks of the pack at `at` and of the two readable ones after it.
    // Two damaged headers in a row can agree with each other: a new clock
    // holds only when the third pack goes on from it too, and not from the
    // clock before. Near the end of the title there may be no third pack;
    // what there is stands.
    REFERENCE_TIME clocks[3] = {};
    int n = 0;
    Seek(at);
    for (int tries = 0; tries < 16 && n < 3; ++tries) {
        BYTE b = 0;
        const LONGLONG from = GetPos();
        while (NextMpegStartCode(b, kPackSearch) && b != 0xBA && GetPos() - from < kPackSearch) {
        }
        if (b != 0xBA) break;
        if (n == 0 && GetPos() - 4 != at) return false;
        pshdr h;
        if (!Read(h)) {
            if (n == 0) return false;
            continue;
        }
        clocks[n++] = REFERENCE_TIME(h.scr);
    }
    if (n < 2) return false;
    step = clocks[1] - clocks[0];
    for (int i = 1; i < n; ++i)
        if (IsClockJump(clocks[i - 1], clocks[i]) || !IsClockJump(before, clocks[i])) return false;
    return true;
}

bool CMpegSplitterFile::NoteClock(LONGLONG packPos, REFERENCE_TIME scr) {
    if (m_lastPackPos >= 0 && packPos > m_lastPackPos && IsClockJump(m_lastScr, scr)) {
        if (m_earlierPackPos >= 0 && !IsClockJump(m_earlierScr, scr)) {
            // The last pack's header was the damaged one: this pack goes on
            // from the clock before it.
            m_lastPackPos = packPos;
            m_lastScr = scr;
            return false;
        }
        auto known = m_clockShifts.upper_bound(m_lastPackPos);
        if (known == m_clockShifts.end() || known->first > packPos) {
            LONGLONG back = GetPos();
            REFERENCE_TIME step = 0;
            const bool confirmed = NewClockHolds(packPos, m_lastScr, step);
            if (confirmed && IsRestart(m_lastPackPos, m_lastScr, packPos, scr))
                AddRestart(packPos, m_lastScr, scr, step);
            Seek(back);
            if (!confirmed) return false;
        }
    }
    m_earlierPackPos = m_lastPackPos;
    m_earlierScr = m_lastScr;
    m_lastPackPos = packPos;
    m_lastScr = scr;
    return true;
}

CMpegSplitterFile::CStreamList* CMpegSplitterFile::GetMasterStream() {
    if (!m_streams[video].empty()) return &m_streams[video];
    if (!m_streams[audio].empty()) return &m_streams[audio];
    if (!m_streams[subpic].empty()) return &m_streams[subpic];
    return nullptr;
}

namespace {
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string BitRateText(std::uint64_t bps) {
    return bps > 20000000 ? Format("%.2f mbit/s", double(bps) / 1000000)
                          : Format("%.1f kbit/s", double(bps) / 1000);
}

const char* ProfileWord(DWORD p) {
    switch (p) {
    case 5: return "Simple Profile";
    case 4: return "Main Profile";
    case 3: return "SNR Scalable Profile";
    case 2: return "Spatially Scalable Profile";
    case 1: return "High Profile";
    default: return nullptr;
    }
}
const char* LevelWord(DWORD l) {
    switch (l) {
    case 10: return "Low Level";
    case 8: return "Main Level";
    case 6: return "High-1440 Level";
    case 4: return "High Level";
    default: return nullptr;
    }
}
}  // namespace

std::string CMpegSplitterFile::Describe(const CMediaType& mt) {
    std::vector<std::string> parts;
    const char* group = nullptr;

    if (mt.majortype == MEDIATYPE_Video) {
        group = "Video";
        if (mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE) parts.push_back("DVD Sub Picture");
        else if (mt.subtype == MEDIASUBTYPE_SVCD_SUBPICTURE) parts.push_back("SVCD Sub Picture");
        else if (mt.subtype == MEDIASUBTYPE_CVD_SUBPICTURE) parts.push_back("CVD Sub Picture");

        const VIDEOINFOHEADER* vih = nullptr;
        const VIDEOINFOHEADER2* vih2 = nullptr;
        if (mt.formattype == FORMAT_MPEGVideo && mt.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
            parts.push_back("MPEG");
            vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
        } else if (mt.formattype == FORMAT_MPEG2Video &&
                   mt.FormatLength() >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
            auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
            std::string codec = "MPEG2";
            const char* p = ProfileWord(mvi->dwProfile);
            const char* l = LevelWord(mvi->dwLevel);
            if (p) codec += std::string(" ") + p;
            if (l) codec += std::string(p ? "@" : " ") + l;
            parts.push_back(codec);
            vih2 = &mvi->hdr;
        }
        const BITMAPINFOHEADER* bih = vih ? &vih->bmiHeader : vih2 ? &vih2->bmiHeader : nullptr;
        REFERENCE_TIME atpf = vih ? vih->AvgTimePerFrame : vih2 ? vih2->AvgTimePerFrame : 0;
        DWORD bitrate = vih ? vih->dwBitRate : vih2 ? vih2->dwBitRate : 0;
        if (bih) parts.push_back(Format("%dx%d", int(bih->biWidth), int(bih->biHeight)));
        if (atpf > 0) parts.push_back(Format("%.3f fps", 10000000.0 / double(atpf)));
        if (bitrate) parts.push_back(BitRateText(bitrate));
    } else if (mt.majortype == MEDIATYPE_Audio) {
        group = "Audio";
        const WAVEFORMATEX* wfe = GetWaveFormat(&mt);
        if (mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) parts.push_back("DVD LPCM");
        else if (wfe && wfe->wFormatTag == WAVE_FORMAT_DTS) parts.push_back("DTS");
        else if (wfe && wfe->wFormatTag == WAVE_FORMAT_DOLBY_AC3) parts.push_back("Dolby Digital");
        else if (wfe && wfe->wFormatTag == WAVE_FORMAT_AAC) parts.push_back("AAC");
        else if (wfe && wfe->wFormatTag == WAVE_FORMAT_MPEGLAYER3) parts.push_back("MP3");
        else if (wfe && wfe->wFormatTag == WAVE_FORMAT_MPEG &&
                 mt.FormatLength() >= sizeof(MPEG1WAVEFORMAT)) {
            auto* f = reinterpret_cast<const MPEG1WAVEFORMAT*>(mt.Format());
            int layer = f->fwHeadLayer == 4 ? 3 : f->fwHeadLayer == 2 ? 2 : 1;
            parts.push_back(Format("MPEG1 - Layer %d", layer));
        }
        if (wfe) {
            if (wfe->nSamplesPerSec) parts.push_back(Format("%.1f kHz", wfe->nSamplesPerSec / 1000.0));
            if (wfe->nChannels) parts.push_back(Format("%d chn", int(wfe->nChannels)));
            if (wfe->wBitsPerSample) parts.push_back(Format("%d bit", int(wfe->wBitsPerSample)));
            if (wfe->nAvgBytesPerSec) parts.push_back(BitRateText(std::uint64_t(wfe->nAvgBytesPerSec) * 8));
        }
    } else if (mt.majortype == MEDIATYPE_Subtitle) {
        group = "Subtitle";
    }

    if (parts.empty() || !group) return {};
    std::string d = std::string(group) + " - ";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) d += ", ";
        d += parts[i];
    }
    return d;
}
