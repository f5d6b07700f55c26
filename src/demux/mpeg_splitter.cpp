#include "demux/mpeg_splitter.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "demux/async_source.h"
#include "platform/libdvd/scrambling.h"
#include "platform/win/messages.h"

CMpegSplitterFilter::CMpegSplitterFilter(IUnknown* pUnk, HRESULT* phr)
    : CBaseSplitterFilter("CMpegSplitterFilter", pUnk, phr, CLSID_MpegSplitter) {}

CMpegSplitterFilter::~CMpegSplitterFilter() {
    // The worker uses the scanner: end it before the scanner goes.
    if (ThreadExists()) {
        CallWorker(CMD_EXIT);
        Close();
    }
}

HRESULT CMpegSplitterFilter::Create(CMpegSplitterFilter** ppFilter) {
    if (!ppFilter) return E_POINTER;
    HRESULT hr = S_OK;
    auto* f = new (std::nothrow) CMpegSplitterFilter(nullptr, &hr);
    if (!f) return E_OUTOFMEMORY;
    f->NonDelegatingAddRef();
    if (FAILED(hr)) {
        f->NonDelegatingRelease();
        return hr;
    }
    *ppFilter = f;
    return S_OK;
}

HRESULT CMpegSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamSelect) return GetInterfaceAs<IAMStreamSelect>(this, ppv);
    if (riid == IID_IMyMpegSplitter) return GetInterfaceAs<IMyMpegSplitter>(this, ppv);
    if (riid == IID_ISplitterDamage) return GetInterfaceAs<ISplitterDamage>(this, ppv);
    return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------- IMyMpegSplitter

HRESULT CMpegSplitterFilter::SetTitleInfo(DvdTitleInfo* pInfo) {
    if (!pInfo) return E_POINTER;
    m_titleInfo = *pInfo;
    return S_OK;
}

HRESULT CMpegSplitterFilter::SetPlayRange(LONGLONG startMs, LONGLONG lengthMs, LONGLONG durationMs) {
    m_rtPlayStart = startMs * 10000;
    m_rtPlayLength = lengthMs * 10000;
    m_rtTitleDuration = durationMs * 10000;
    return S_OK;
}

// ---------------------------------------------------------------- outputs

HRESULT CMpegSplitterFilter::CreateOutputs(IAsyncReader* pAsyncReader) {
    m_pFile.reset();
    HRESULT hr = E_FAIL;
    try {
        m_pFile = std::make_unique<CMpegSplitterFile>(std::make_shared<CAsyncReaderSource>(pAsyncReader),
                                                      hr, &m_titleInfo);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        m_pFile.reset();
        return hr;
    }

    m_rtNewStart = 0;
    m_rtCurrent = 0;
    m_rtNewStop = m_rtStop = m_rtDuration = 0;

    static const char* const kNames[CMpegSplitterFile::nStreamLists] = {"Video", "Audio", "Subtitle"};
    for (int i = 0; i < CMpegSplitterFile::nStreamLists; ++i) {
        for (const SplitterStream& s : m_pFile->m_streams[size_t(i)]) {
            HRESULT phr = S_OK;
            auto pin = std::make_unique<CMpegSplitterOutputPin>(std::vector<CMediaType>{s.mt}, kNames[i],
                                                                this, &m_csFilter, &phr);
            if (i == CMpegSplitterFile::subpic) pin->SetMaxShift(LLONG_MAX);
            if (S_OK == AddOutputPin(s.GetKey(), std::move(pin))) break;
        }
    }

    if (m_pFile->IsRandomAccess() && m_pFile->m_rate)
        m_rtNewStop = m_rtStop = m_rtDuration = 10000000LL * m_pFile->GetLength() / m_pFile->m_rate;

    return m_outputs.empty() ? E_FAIL : S_OK;
}

bool CMpegSplitterFilter::DemuxInit() {
    if (!m_pFile) return false;
    m_rtStartOffset = 0;
    if (m_rtTitleDuration > 0)
        m_rtDuration = m_rtTitleDuration;
    else
        m_rtTitleDuration = m_rtDuration;
    if (m_rtPlayLength == 0) m_rtPlayLength = m_rtDuration;
    return true;
}

namespace {
bool EndsAtStartCode(CMpegSplitterFile& f, LONGLONG pos);
}

void CMpegSplitterFilter::DemuxSeek(REFERENCE_TIME rt) {
    // With a play range every pass starts at its start, whatever a seek asked
    // for: this is the pass's one seek, and the offset it leaves times every
    // packet of the pass.
    if (m_rtPlayStart) rt = m_rtPlayStart;
    CMpegSplitterFile* f = m_pFile.get();
    CMpegSplitterFile::CStreamList* master = f->GetMasterStream();
    f->ResetClockTracking();
    m_streamClocks.clear();
    m_expectedPos = -1;
    m_lookBack.clear();
    m_scrambledRun.Reset();
    m_scrambledFrom = -1;
    // A pass reads its range again from the start: what an earlier pass
    // counted is read (and counted) again.
    m_damagedStretches = 0;
    m_lastDamagePos = LLONG_MIN;
    m_stretchCounted = false;
    m_passFromStart = false;
    // Looking for a stream's next time may meet streams not seen before and
    // add them to the lists: take the keys first, never walk a list meanwhile.
    const DWORD masterKey = master && !master->empty() ? master->front().GetKey() : 0;
    auto shiftTo = [&](REFERENCE_TIME target) {
        if (!masterKey) return;
        REFERENCE_TIME next = f->NextPTS(masterKey);
        // No time within reach: keep the timestamps as they are.
        if (next >= 0) m_rtStartOffset = f->m_rtMin + next - target;
    };

    if (f->IsStreaming()) {
        f->Seek(std::max<LONGLONG>(0, f->GetLength() - 102400));
        shiftTo(0);
        return;
    }

    const REFERENCE_TIME rtPreroll = 10000000;
    if (rt <= rtPreroll || m_rtDuration <= 0) {
        f->Seek(0);
        m_passFromStart = true;
        return;
    }

    f->MapClockRestarts();
    LONGLONG len = f->GetLength();
    LONGLONG seekpos = LONGLONG(double(rt) / double(m_rtDuration) * double(len));
    LONGLONG minseekpos = LLONG_MAX;
    REFERENCE_TIME rtmax = rt - rtPreroll, rtmin = rtmax - 5000000;

    if (m_rtStartOffset == 0) {
        std::vector<DWORD> keys;
        {
            std::lock_guard lock(f->m_csStreams);
            for (int i = CMpegSplitterFile::video; i <= CMpegSplitterFile::audio; ++i)
                for (const SplitterStream& s : f->m_streams[size_t(i)]) keys.push_back(s.GetKey());
        }
        for (DWORD key : keys) {
            CBaseSplitterOutputPin* pin = GetOutputPin(key);
            if (!pin || !pin->IsConnected()) continue;
            f->Seek(seekpos);
            REFERENCE_TIME pdt = LLONG_MIN;
            for (int j = 0; j < 10; ++j) {
                REFERENCE_TIME rt2 = f->NextPTS(key);
                if (rt2 < 0) break;
                REFERENCE_TIME dt = rt2 - rtmax;
                if (dt > 0 && dt == pdt) dt = 10000000;
                if ((rtmin <= rt2 && rt2 <= rtmax) || (pdt > 0 && dt < 0)) {
                    minseekpos = std::min(minseekpos, f->GetPos());
                    break;
                }
                f->Seek(f->GetPos() - LONGLONG(double(dt) / double(m_rtDuration) * double(len)));
                pdt = dt;
            }
        }
    }

    if (minseekpos != LLONG_MAX) {
        f->Seek(minseekpos);
    } else {
        // Timestamps gave no answer: estimate by byte rate and shift the times.
        rt -= rtPreroll;
        seekpos = LONGLONG(double(rt) / double(m_rtDuration) * double(len));
        f->Seek(seekpos);
        shiftTo(rt);
        f->Seek(seekpos);
    }
    const LONGLONG landing = f->GetPos();
    m_passFromStart = landing == 0;
    LookBackForSubpicture(landing, m_rtStartOffset ? m_rtStartOffset : f->m_rtMin);
    f->Seek(landing);
}

void CMpegSplitterFilter::LookBackForSubpicture(LONGLONG landing, REFERENCE_TIME rtStartOffset) {
    m_lookBack.clear();
    CMpegSplitterFile* f = m_pFile.get();
    DWORD key = 0;
    {
        std::lock_guard lock(f->m_csStreams);
        for (const SplitterStream& s : f->m_streams[CMpegSplitterFile::subpic]) {
            CBaseSplitterOutputPin* pin = GetOutputPin(s.GetKey());
            if (s.pid != 1 && pin && pin->IsConnected()) key = s.GetKey();
        }
    }
    if (!key || landing <= 0) return;
    // Subtitles rarely stay longer than this; the stretch read back is bounded
    // in bytes too, whatever the rate.
    const LONGLONG rate = f->m_rate ? LONGLONG(f->m_rate) : 1000000;
    const LONGLONG reach = std::clamp<LONGLONG>(rate * 20, 1024 * 1024, 16 * 1024 * 1024);
    f->Seek(std::max<LONGLONG>(0, landing - reach));
    std::vector<std::unique_ptr<Packet>> unit;
    while (f->GetPos() < landing) {
        BYTE b = 0;
        if (!f->NextMpegStartCode(b)) break;
        const LONGLONG at = f->GetPos() - 4;
        if (at >= landing) break;
        if (b != 0xBD) continue;
        CMpegSplitterFile::pesheader h;
        if (!f->Read(h, b) || !h.len || (h.type == 2 && h.scrambling)) continue;
        const LONGLONG pos = f->GetPos();
        if (!EndsAtStartCode(*f, pos + h.len)) {
            f->Seek(pos);
            continue;
        }
        f->Seek(pos);
        if (f->AddStream(0, b, h.len) == key) {
            // A unit is its timed packet and the untimed ones that follow it.
            if (h.fpts) unit.clear();
            if (h.fpts || !unit.empty()) {
                auto p = std::make_unique<Packet>();
                p->TrackNumber = key;
                p->bSyncPoint = h.fpts;
                p->bAppendable = !h.fpts;
                if (h.fpts) {
                    p->rtStart = h.pts + f->ClockShiftAt(at) - rtStartOffset;
                    p->rtStop = p->rtStart + 1;
                }
                LONGLONG n = LONGLONG(h.len) - (f->GetPos() - pos);
                if (n > 0) {
                    p->data.resize(size_t(n));
                    if (f->ByteRead(p->data.data(), n) == S_OK) unit.push_back(std::move(p));
                }
            }
        }
        f->Seek(pos + h.len);
    }
    m_lookBack = std::move(unit);
}

void CMpegSplitterFilter::DeliverLookBack() {
    for (auto& p : m_lookBack) DeliverPacket(std::move(p));
    m_lookBack.clear();
}

bool CMpegSplitterFilter::DemuxLoop() {
    // Taken after the pass's seek, which may have set the start offset: the
    // subtitle it looked back for was timed with the same.
    REFERENCE_TIME rtStartOffset = m_rtStartOffset ? m_rtStartOffset : m_pFile->m_rtMin;
    DeliverLookBack();

    HRESULT hr = S_OK;
    while (SUCCEEDED(hr) && !CheckRequest(nullptr)) {
        // Streams are interleaved with an offset (audio runs ahead of video),
        // so the range ends once every stream has reached its end, not the
        // first one: stopping at the first would cut the others short.
        REFERENCE_TIME end = m_rtPlayStart + m_rtPlayLength;
        if (m_rtCurrent >= end && SlowestActivePosition() >= end) break;
        if ((hr = m_pFile->HasMoreData(1024 * 500, 1)) == S_OK) {
            // Waiting only makes sense while the source is still growing.
            if ((hr = DemuxNextPacket(rtStartOffset)) == S_FALSE && m_pFile->IsStreaming())
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    // A short run of scrambled packets at the very end is damage too.
    if (m_scrambledFrom >= 0 && hr != libdvd::E_TITLE_ENCRYPTED) NoteDamage(m_scrambledFrom);
    m_scrambledFrom = -1;
    if (hr == libdvd::E_TITLE_ENCRYPTED) {
        // The rest of the title cannot be read: the pass ends as a failure,
        // not with an end of stream that would pass what was read for all.
        OutputDebugString("MpegSplitter: the title is encrypted from here on\n");
        AbortPass();
        NotifyEvent(EC_ERRORABORT, LONG_PTR(hr), 0);
    }
    return true;
}

namespace {
// Two damaged places closer than this are one damaged stretch.
constexpr LONGLONG kStretchGap = 65536;
// Neighbouring timestamps of one sound or picture stream lie closer than this.
constexpr REFERENCE_TIME kStreamLeap = 30000000;
// How far ahead a leap of a stream's time is checked against its next time.
constexpr LONGLONG kLeapLookAhead = 256 * 1024;

// A system start code (pack, system header or PES) or the end of the data at
// pos: where a PES packet of a sound length ends.
bool EndsAtStartCode(CMpegSplitterFile& f, LONGLONG pos) {
    if (pos >= f.GetLength()) return true;
    f.Seek(pos);
    if (f.BitRead(24, true) != 0x000001) return false;
    f.BitRead(24);
    return f.BitRead(8, true) >= 0xB9;
}
}  // namespace

void CMpegSplitterFilter::NoteDamage(LONGLONG pos) {
    if (m_lastDamagePos == LLONG_MIN || pos > m_lastDamagePos + kStretchGap || pos < m_lastDamagePos)
        m_stretchCounted = false;
    m_lastDamagePos = pos;
    if (!m_stretchCounted && ReadingPlayRange()) {
        ++m_damagedStretches;
        m_stretchCounted = true;
    }
}

bool CMpegSplitterFilter::ReadingPlayRange() const {
    REFERENCE_TIME lo = LLONG_MAX, hi = LLONG_MIN;
    for (const auto& [key, clock] : m_streamClocks) {
        if (clock.last == LLONG_MIN) continue;
        lo = std::min(lo, clock.last);
        hi = std::max(hi, clock.last);
    }
    // No time read yet in this pass: the title's start when the pass began
    // there, else the stretch a seek lands on ahead of the range.
    if (hi == LLONG_MIN) return m_passFromStart && m_rtPlayStart == 0;
    const REFERENCE_TIME end = m_rtPlayStart + m_rtPlayLength;
    // A range to the title's end takes in whatever follows its last time.
    const bool toTheEnd = m_rtTitleDuration <= 0 || end >= m_rtTitleDuration;
    return hi >= m_rtPlayStart && (toTheEnd || lo < end);
}

bool CMpegSplitterFilter::BelieveTime(DWORD key, REFERENCE_TIME rt, LONGLONG next, REFERENCE_TIME rtStartOffset) {
    StreamClock& c = m_streamClocks[key];
    if (c.last != LLONG_MIN && std::llabs(rt - c.last) > kStreamLeap) {
        // A leap: the stream's clock jumps when its next time goes on from
        // the leap; a garbled timestamp when the next one goes on from before.
        CMpegSplitterFile* f = m_pFile.get();
        const LONGLONG back = f->GetPos();
        f->Seek(next);
        REFERENCE_TIME after = f->NextPTS(key, kLeapLookAhead);
        f->Seek(back);
        if (after >= 0 && f->m_rtMin != CMpegSplitterFile::kUnset) {
            after += f->m_rtMin - rtStartOffset;
            if (std::llabs(after - rt) > kStreamLeap && std::llabs(after - c.last) <= kStreamLeap) return false;
        }
    }
    c.last = rt;
    return true;
}

HRESULT CMpegSplitterFilter::DemuxNextPacket(REFERENCE_TIME rtStartOffset) {
    CMpegSplitterFile* f = m_pFile.get();
    BYTE b = 0;
    if (!f->NextMpegStartCode(b)) return S_FALSE;
    const LONGLONG at = f->GetPos() - 4;
    // Bytes between the end of the last unit and this start code were
    // unreadable or garbled (zeroed sectors, a broken header).
    if (m_expectedPos >= 0 && at > m_expectedPos + 16) NoteDamage(at);
    m_expectedPos = -1;

    if (b == 0xBA) {
        CMpegSplitterFile::pshdr h;
        if (!f->Read(h)) {
            NoteDamage(at);
            return S_FALSE;
        }
        if (!f->NoteClock(at, REFERENCE_TIME(h.scr))) NoteDamage(at);
        m_expectedPos = f->GetPos();
    } else if (b == 0xBB) {
        if (!f->ReadSystemHeader()) return S_FALSE;
    } else if (b >= 0xBD && b < 0xF0) {
        CMpegSplitterFile::pesheader h;
        if (!f->Read(h, b)) {
            NoteDamage(at);
            return S_FALSE;
        }
        if (!h.len) return S_FALSE;
        LONGLONG pos = f->GetPos();
        // A length that does not end at the next start code is garbage: the
        // packet is dropped and the search goes on right after its header.
        if (!EndsAtStartCode(*f, pos + h.len)) {
            NoteDamage(at);
            f->Seek(pos);
            return S_FALSE;
        }
        m_expectedPos = pos + h.len;
        // Encryption or damage, as libDvd tells them apart: a run of
        // scrambled packets long enough is a disc read without its keys, a
        // shorter one a damaged header, skipped and counted.
        const libdvd::Scrambling scrambling = libdvd::PesScrambling(b, h.type == 2, h.scrambling);
        if (m_scrambledRun.Note(scrambling)) return libdvd::E_TITLE_ENCRYPTED;
        if (scrambling == libdvd::Scrambling::Scrambled) {
            // Damage once a clear packet ends the run short of encryption;
            // the start of an encrypted stretch is no damaged place.
            if (m_scrambledFrom < 0) m_scrambledFrom = at;
            f->Seek(pos + h.len);
            return S_OK;
        }
        if (scrambling == libdvd::Scrambling::Clear && m_scrambledFrom >= 0) {
            NoteDamage(m_scrambledFrom);
            m_scrambledFrom = -1;
        }

        f->Seek(pos);
        DWORD key = f->AddStream(0, b, h.len);
        if (GetOutputPin(key)) {
            auto p = std::make_unique<Packet>();
            p->TrackNumber = key;
            bool timed = h.fpts;
            REFERENCE_TIME rt = 0;
            if (timed) {
                rt = h.pts + f->ClockShiftAt(at) - rtStartOffset;
                bool continuous = !f->m_streams[CMpegSplitterFile::subpic].FindKey(key);
                if (continuous && !BelieveTime(key, rt, pos + h.len, rtStartOffset)) {
                    NoteDamage(at);
                    timed = false;
                }
            }
            p->bSyncPoint = timed;
            p->bAppendable = !timed;
            if (timed) {
                p->rtStart = rt;
                p->rtStop = p->rtStart + 1;
            }
            LONGLONG n = LONGLONG(h.len) - (f->GetPos() - pos);
            bool ok = true;
            if (n > 0) {
                p->data.resize(size_t(n));
                ok = f->ByteRead(p->data.data(), n) == S_OK;
            }
            // A packet cut short by the end of the source is not delivered half-read.
            if (ok) DeliverPacket(std::move(p));
        }
        f->Seek(pos + h.len);
    }
    return S_OK;
}

// ---------------------------------------------------------------- IMediaSeeking

HRESULT CMpegSplitterFilter::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    *pDuration = m_rtPlayLength;
    return S_OK;
}

HRESULT CMpegSplitterFilter::GetCurrentPosition(LONGLONG* pCurrent) {
    HRESULT hr = CBaseSplitterFilter::GetCurrentPosition(pCurrent);
    if (SUCCEEDED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "curpos:%lld\n", static_cast<long long>(*pCurrent));
        OutputDebugString(text);
    }
    return hr;
}

// ---------------------------------------------------------------- IAMStreamSelect

HRESULT CMpegSplitterFilter::Count(DWORD* pcStreams) {
    if (!pcStreams) return E_POINTER;
    *pcStreams = 0;
    if (!m_pFile) return S_OK;
    std::lock_guard lock(m_pFile->m_csStreams);
    for (const auto& list : m_pFile->m_streams) *pcStreams += DWORD(list.size());
    return S_OK;
}

HRESULT CMpegSplitterFilter::Info(long lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid,
                                  DWORD* pdwGroup, std::string* ppszName, IUnknown** ppObject,
                                  IUnknown** ppUnk) {
    if (!m_pFile) return E_UNEXPECTED;
    std::lock_guard lock(m_pFile->m_csStreams);
    long j = 0;
    for (int i = 0; i < CMpegSplitterFile::nStreamLists; ++i) {
        const auto& list = m_pFile->m_streams[size_t(i)];
        long cnt = long(list.size());
        if (lIndex >= j && lIndex < j + cnt) {
            const SplitterStream& s = list[size_t(lIndex - j)];
            bool placeholder = i == CMpegSplitterFile::subpic && s.pid == 1;
            if (ppmt) *ppmt = CreateMediaType(&s.mt);
            if (pdwFlags)
                *pdwFlags = GetOutputPin(s.GetKey()) ? (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE) : 0;
            if (plcid) *plcid = placeholder ? LCID(-1) : 0;
            if (pdwGroup) *pdwGroup = DWORD(i);
            if (ppObject) *ppObject = nullptr;
            if (ppUnk) *ppUnk = nullptr;
            if (ppszName) {
                if (placeholder) {
                    *ppszName = "No subtitles";
                } else {
                    std::string d = CMpegSplitterFile::Describe(s.mt);
                    const char* text = d.empty() ? CMpegSplitterFile::CStreamList::ToString(i) : d.c_str();
                    char name[512];
                    std::snprintf(name, sizeof name, "%s (%04x,%02x,%02x)", text, unsigned(s.pid),
                                  unsigned(s.pesid), unsigned(s.ps1id));
                    *ppszName = name;
                }
            }
            return S_OK;
        }
        j += cnt;
    }
    return E_UNEXPECTED;
}

HRESULT CMpegSplitterFilter::Enable(long lIndex, DWORD dwFlags) {
    if (!(dwFlags & AMSTREAMSELECTENABLE_ENABLE)) return E_NOTIMPL;
    if (!m_pFile) return S_FALSE;
    // The switch itself happens outside the stream lock: renaming a pin may
    // wait for the demultiplexing thread, which may be waiting to add a stream.
    SplitterStream to;
    DWORD fromKey = 0;
    bool found = false;
    {
        std::lock_guard lock(m_pFile->m_csStreams);
        long j = 0;
        for (int i = 0; i < CMpegSplitterFile::nStreamLists && !found; ++i) {
            const auto& list = m_pFile->m_streams[size_t(i)];
            long cnt = long(list.size());
            if (lIndex >= j && lIndex < j + cnt) {
                to = list[size_t(lIndex - j)];
                for (const SplitterStream& from : list)
                    if (GetOutputPin(from.GetKey())) {
                        fromKey = from.GetKey();
                        found = true;
                        break;
                    }
                if (!found) return S_FALSE;  // this group has no output
            }
            j += cnt;
        }
    }
    if (!found) return S_FALSE;
    HRESULT hr = RenameOutputPin(fromKey, to.GetKey(), &to.mt);
    return FAILED(hr) ? hr : S_OK;
}
