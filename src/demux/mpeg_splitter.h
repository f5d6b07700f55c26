#pragma once
// The program-stream demultiplexer of every pipeline: pulls the DVD title
// stream, offers one video, one audio and one subtitle output, lets the
// pipelines pick streams and hand it the title record and the play range.
#include <atomic>
#include <map>

#include "demux/base_splitter.h"
#include "demux/mpeg_splitter_file.h"
#include "platform/libdvd/libdvd.h"
#include "platform/libdvd/scrambling.h"

struct IMyMpegSplitter : IUnknown {
    // Copies the title's record; call before the input connects (it steers the scan).
    virtual HRESULT SetTitleInfo(DvdTitleInfo* pInfo) = 0;
    // Milliseconds: where delivery starts, how long it lasts, the title's length.
    virtual HRESULT SetPlayRange(LONGLONG startMs, LONGLONG lengthMs, LONGLONG durationMs) = 0;
};
DISCREEL_DECLARE_IID(IMyMpegSplitter, "{FB644229-D658-40AB-838D-619AD5A2DEB1}");

// What a damaged disc cost: the stretches of unreadable, garbled or
// impossible data the splitter skipped (it goes on after each) among the
// data of the play range, as read by the last pass over it. The read-ahead
// before the range (a seek lands early) and after it (streams are
// interleaved) is not counted, nor what an earlier pass read again.
struct ISplitterDamage : IUnknown {
    virtual LONG DamagedStretches() = 0;
};
DISCREEL_DECLARE_IID(ISplitterDamage, "{5B0C7E21-8D3A-4F57-9E61-2C4A9D0F3B18}");

inline constexpr CLSID CLSID_MpegSplitter = MakeGuid("{DC257063-045F-4BE2-BD5B-E12279C464F0}");

class CMpegSplitterFilter : public CBaseSplitterFilter,
                            public IAMStreamSelect,
                            public IMyMpegSplitter,
                            public ISplitterDamage {
public:
    CMpegSplitterFilter(IUnknown* pUnk, HRESULT* phr);
    ~CMpegSplitterFilter() override;
    // A new filter with one reference, or E_OUTOFMEMORY.
    static HRESULT Create(CMpegSplitterFilter** ppFilter);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMyMpegSplitter
    HRESULT SetTitleInfo(DvdTitleInfo* pInfo) override;
    HRESULT SetPlayRange(LONGLONG startMs, LONGLONG lengthMs, LONGLONG durationMs) override;

    // ISplitterDamage
    LONG DamagedStretches() override { return m_damagedStretches.load(); }

    // IAMStreamSelect
    HRESULT Count(DWORD* pcStreams) override;
    HRESULT Info(long lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                 std::string* ppszName, IUnknown** ppObject, IUnknown** ppUnk) override;
    HRESULT Enable(long lIndex, DWORD dwFlags) override;

    // IMediaSeeking: the play length is the duration.
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;

    CMpegSplitterFile* File() const { return m_pFile.get(); }

protected:
    HRESULT CreateOutputs(IAsyncReader* pAsyncReader) override;
    bool DemuxInit() override;
    void DemuxSeek(REFERENCE_TIME rt) override;
    bool DemuxLoop() override;
    HRESULT DemuxNextPacket(REFERENCE_TIME rtStartOffset);

    std::unique_ptr<CMpegSplitterFile> m_pFile;
    DvdTitleInfo m_titleInfo{};
    REFERENCE_TIME m_rtPlayStart = 0, m_rtPlayLength = 0, m_rtTitleDuration = 0;
    REFERENCE_TIME m_rtStartOffset = 0;

private:
    // Damage seen at a position: a new stretch unless it lies close after
    // the last damage. A stretch counts once any of it lies in the play range.
    void NoteDamage(LONGLONG pos);
    // Whether the data being read belongs to the play range: the streams'
    // last times reach into it.
    bool ReadingPlayRange() const;
    // Whether a packet's start time is believed: a time far from the
    // stream's last one is taken unless the stream's next time (after `next`)
    // goes on from the last one instead; then it is damage and the packet
    // goes untimed.
    bool BelieveTime(DWORD key, REFERENCE_TIME rt, LONGLONG next, REFERENCE_TIME rtStartOffset);
    // A subtitle shows for seconds from a single unit: after a seek to t the
    // last unit of the connected subtitle stream that starts before the
    // landing position (and so before t) is read from a stretch before it,
    // to be delivered first; the decoder shows it while it lasts.
    void LookBackForSubpicture(LONGLONG landing, REFERENCE_TIME rtStartOffset);
    void DeliverLookBack();

    struct StreamClock {
        REFERENCE_TIME last = LLONG_MIN;
    };
    std::map<DWORD, StreamClock> m_streamClocks;  // worker thread
    std::vector<std::unique_ptr<Packet>> m_lookBack;  // worker thread
    LONGLONG m_expectedPos = -1;                  // where the next start code should be
    LONGLONG m_lastDamagePos = LLONG_MIN;
    bool m_stretchCounted = false;
    bool m_passFromStart = false;  // the pass reads from the title's first byte
    libdvd::ScrambledRun m_scrambledRun;
    LONGLONG m_scrambledFrom = -1;  // where the current run of scrambled packets began
    std::atomic<LONG> m_damagedStretches{0};
};
