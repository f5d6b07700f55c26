#pragma once
// Recognises an MPEG program stream, discovers its elementary streams from the
// first chunks (steered by the DVD title record: the scan goes on until every
// listed audio track was seen) and identifies the stream of each PES packet
// while demultiplexing.
#include <array>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "demux/splitter_file_ex.h"
#include "platform/libdvd/libdvd.h"

struct SplitterStream {
    CMediaType mt;
    WORD pid = 0;    // non-zero only for transport streams and the no-subtitles placeholder
    BYTE pesid = 0;  // PES stream id
    BYTE ps1id = 0;  // private stream 1 sub-stream id

    DWORD GetKey() const { return pid ? pid : (DWORD(pesid) << 8) | ps1id; }
    bool operator==(const SplitterStream& s) const { return GetKey() == s.GetKey(); }
};

class CMpegSplitterFile : public CBaseSplitterFileEx {
public:
    enum class Kind { unknown, ps, ts, es, pva };
    enum { video = 0, audio = 1, subpic = 2, nStreamLists = 3 };

    class CStreamList : public std::vector<SplitterStream> {
    public:
        const SplitterStream* Find(const SplitterStream& s) const;
        const SplitterStream* FindKey(DWORD key) const;
        // Inserted before the first entry it ranks ahead of, so equal entries
        // keep their arrival order.
        void Insert(const SplitterStream& s, int group);
        static const char* ToString(int group);
    };

    // titleInfo may be null (no record: the scan stops once video is known).
    CMpegSplitterFile(std::shared_ptr<ISplitterSource> source, HRESULT& hr,
                      const DvdTitleInfo* titleInfo = nullptr);

    void OnComplete() override;

    // Called just after a PES header; returns the packet's stream key, adding
    // the stream to its list the first time it is met. Moves the position.
    DWORD AddStream(WORD pid, BYTE pesid, DWORD len);
    // Next presentation time of a stream relative to the first one seen, on
    // the title's continuous clock (ClockShiftAt), or -1. Reads at most
    // maxBytes (a stream absent after the position must not make a seek read
    // the rest of the title).
    REFERENCE_TIME NextPTS(DWORD key, LONGLONG maxBytes = kNextPtsReach);
    static constexpr LONGLONG kNextPtsReach = 4 * 1024 * 1024;
    CStreamList* GetMasterStream();
    static std::string Describe(const CMediaType& mt);

    Kind m_type = Kind::unknown;
    DWORD m_rate = 0;  // bytes per second
    static constexpr REFERENCE_TIME kUnset = LLONG_MAX;
    REFERENCE_TIME m_rtMin = kUnset, m_rtMax = 0;
    LONGLONG m_posMin = 0, m_posMax = 0;
    // The demultiplexing thread adds streams as it meets them while the graph's
    // owner lists and switches them: it takes this lock to add, other threads
    // to read. The demultiplexing thread itself reads without it.
    std::array<CStreamList, nStreamLists> m_streams;
    mutable std::mutex m_csStreams;
    DvdTitleInfo m_titleInfo{};
    std::mutex m_csProps;  // guards the transport-stream tables (none kept for DVDs)

    // Clock restarts. The parts of a pressed title are often encoded apart,
    // so the clock (SCR, PTS, DTS) may start again at any cell. The shift at a
    // position, added to a raw timestamp read there, puts it on one clock that
    // runs on across the restarts. Restarts are found when the scanner opens
    // the source (probing pack headers across it) and when demultiplexing
    // meets one (NoteClock).
    REFERENCE_TIME ClockShiftAt(LONGLONG pos) const;
    // A pack header's clock met while demultiplexing, with the position of
    // the pack. Returns false when the clock is not believable (it jumps and
    // the next pack does not confirm the jump): damage, not a restart.
    bool NoteClock(LONGLONG packPos, REFERENCE_TIME scr);
    // The clock of the first pack header at or after pos, confirmed by the
    // pack after it; the pack's position and the step to that next pack.
    bool ProbeClock(LONGLONG pos, LONGLONG& packPos, REFERENCE_TIME& scr, REFERENCE_TIME& step);

    // Audio ranking score: class, channels, rate, bits, bytes per second.
    static std::int64_t AudioScore(const CMediaType& mt);

    void MapClockRestarts();

private:
    HRESULT Init();
    void FindRestarts(LONGLONG lo, REFERENCE_TIME scrLo, LONGLONG hi, REFERENCE_TIME scrHi, int depth);
    void ScanRestarts(LONGLONG lo, LONGLONG hi);
    void AddRestart(LONGLONG pos, REFERENCE_TIME before, REFERENCE_TIME after, REFERENCE_TIME step);
    // Whether the clock of the pack at `at`, a jump from `before`, is a new
    // clock: the pack after it goes on from it and not from `before`. The
    // step to that pack is returned.
    bool NewClockHolds(LONGLONG at, REFERENCE_TIME before, REFERENCE_TIME& step);
    int VobIdNear(LONGLONG pos);
    // The first and last picture times of the VOBU whose navigation pack is at `at`.
    bool NavTimes(LONGLONG at, REFERENCE_TIME& start, REFERENCE_TIME& end);
    // 100-ns units per picture of the first video stream, 0 when unknown.
    REFERENCE_TIME VideoFrameTime() const;

public:
    // Forgets the last pack seen (the next one may lie anywhere after a seek).
    void ResetClockTracking() { m_lastPackPos = m_earlierPackPos = -1; }
    size_t ClockRestartCount() const { return m_clockShifts.size(); }

private:
    // Position of a restart's first pack -> what it adds to the clock there.
    std::map<LONGLONG, REFERENCE_TIME> m_clockShifts;
    bool m_clockMapped = false;
    LONGLONG m_lastPackPos = -1;
    REFERENCE_TIME m_lastScr = 0;
    // The pack before the last one: tells a damaged last header (this pack
    // goes on from the earlier one) from a clock that starts again.
    LONGLONG m_earlierPackPos = -1;
    REFERENCE_TIME m_earlierScr = 0;
    HRESULT SearchStreams(LONGLONG start, LONGLONG stop);
    void UpdateRate();
};
