/*
 * Reads a splitter's stream selection into a StreamTable and maps a chosen track id back to
 * splitter stream indices. ListStreamsFrom sorts each stream by major type and format into a
 * video, subtitle or audio row. It takes sizes and rates from the format block and the PES and
 * sub-stream ids from the key at the end of the name. StreamsOfTrack then filters those rows with
 * MatchesTrack. Each row keeps the splitter's own stream number, so that number can be passed back
 * to switch the stream.
 */
#include "pipelines/stream_table.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/framework/framework.h"

namespace {

// Reads the "(pid,stream id,sub-stream id)" that ends a splitter stream name.
bool ParseStreamKey(const std::string& name, unsigned& pesId, unsigned& subId) {
    auto open = name.find('(');
    if (open == std::string::npos) return false;
    unsigned pid = 0;
    // Scanning starts at the first '(', and the pid is read but dropped: "(1011,bd,80)" gives
    // pesId 0xBD and subId 0x80.
    return std::sscanf(name.c_str() + open, "(%04x,%02x,%02x)", &pid, &pesId, &subId) == 3;
}

template <class Header>
bool ReadHeader(const CMediaType& mt, Header& out) {
    // A format block shorter than the header, or a missing one, yields false and leaves out
    // untouched.
    if (mt.FormatLength() < sizeof(Header) || !mt.Format()) return false;
    std::memcpy(&out, mt.Format(), sizeof(Header));
    return true;
}

}  // namespace

std::vector<int> StreamsOfTrack(const StreamTable& table, TrackKind kind, int trackId) {
    std::vector<int> out;
    if (kind == TrackKind::Audio) {
        for (int i = table.audioCount - 1; i >= 0; --i)
            if (MatchesTrack(table.audio[i].pesStreamId, table.audio[i].subStreamId, trackId))
                out.push_back(table.audio[i].index);
    } else {
        // Any kind other than Audio reads the subtitle rows.
        for (int i = table.subtitleCount - 1; i >= 0; --i)
            if (MatchesTrack(table.subtitle[i].pesStreamId, table.subtitle[i].subStreamId, trackId))
                out.push_back(table.subtitle[i].index);
    }
    return out;
}

bool ListStreamsFrom(IAMStreamSelect* select, StreamTable& table) {
    if (!select) return false;
    DWORD count = 0;
    if (FAILED(select->Count(&count))) return false;
    // The table is cleared only after the count succeeds, so a failed call keeps the previous
    // contents.
    table.Clear();
    for (DWORD i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* pmt = nullptr;
        std::string name;
        // A stream whose Info fails is skipped, but i still advances, so the stored indices can
        // have gaps.
        if (FAILED(select->Info(long(i), &pmt, nullptr, nullptr, nullptr, &name, nullptr, nullptr)) || !pmt)
            continue;
        const CMediaType& mt = *pmt;
        // The two video branches differ only in header layout: plain MPEG-1 and VideoInfo use
        // VIDEOINFOHEADER, while MPEG-2 and VideoInfo2 use VIDEOINFOHEADER2.
        if (mt.majortype == MEDIATYPE_Video &&
            (mt.formattype == FORMAT_MPEGVideo || mt.formattype == FORMAT_VideoInfo)) {
            VIDEOINFOHEADER vih{};
            if (ReadHeader(mt, vih) && table.videoCount < StreamTable::kMaxVideo)
                table.video[table.videoCount++] = {std::int32_t(i), std::int16_t(vih.bmiHeader.biWidth),
                                                   std::int16_t(vih.bmiHeader.biHeight),
                                                   std::int32_t(vih.dwBitRate),
                                                   std::int32_t(vih.AvgTimePerFrame & 0xFFFFFFFF)};
        } else if (mt.majortype == MEDIATYPE_Video &&
                   (mt.formattype == FORMAT_MPEG2Video || mt.formattype == FORMAT_VideoInfo2)) {
            VIDEOINFOHEADER2 vih{};
            if (ReadHeader(mt, vih) && table.videoCount < StreamTable::kMaxVideo)
                table.video[table.videoCount++] = {std::int32_t(i), std::int16_t(vih.bmiHeader.biWidth),
                                                   std::int16_t(vih.bmiHeader.biHeight),
                                                   std::int32_t(vih.dwBitRate),
                                                   std::int32_t(vih.AvgTimePerFrame & 0xFFFFFFFF)};
        } else if (mt.majortype == MEDIATYPE_Video && mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE) {
            unsigned pes = 0, sub = 0;
            if (ParseStreamKey(name, pes, sub) && table.subtitleCount < StreamTable::kMaxSubtitle)
                table.subtitle[table.subtitleCount++] = {std::int32_t(i), std::int16_t(sub), std::uint8_t(pes)};
        } else if (mt.majortype == MEDIATYPE_Audio) {
            unsigned pes = 0, sub = 0;
            // Audio is listed even without a key; the ids then stay 0, and MatchesTrack treats
            // pesStreamId 0 as unknown.
            ParseStreamKey(name, pes, sub);
            WAVEFORMATEX wfx{};
            // With a short format block the header stays zeroed, so rate, channels and bit rate
            // read 0.
            ReadHeader(mt, wfx);
            // Once a table is full, further streams of that kind are dropped without error; 48000
            // bytes per second gives a bitRate of 384000.
            if (table.audioCount < StreamTable::kMaxAudio)
                table.audio[table.audioCount++] = {std::int32_t(i), std::int16_t(sub),
                                                   std::int32_t(wfx.nSamplesPerSec),
                                                   std::int16_t(wfx.nChannels),
                                                   std::int32_t(wfx.nAvgBytesPerSec * 8),
                                                   std::uint8_t(pes)};
        }
        DeleteMediaType(pmt);
    }
    return true;
}
