// The program-stream scanner and PES parser, fed the bytes as a title stream:
// the stream discovery the splitter runs when it connects, then the packet
// loop it runs while playing, the time search a seek makes and the end scan.
#include <cstring>
#include <vector>

#include "demux/mpeg_splitter_file.h"
#include "fuzz_input.h"

namespace {

// A title record that lists one track of every kind, so the scan does not
// stop at the first video it finds and visits every header reader.
DvdTitleInfo TitleRecord() {
    DvdTitleInfo info;
    std::memset(&info, 0, sizeof info);
    const std::int32_t audio[] = {0xBD80, 0xBD88, 0xBDA0, 0xC000, 0xC001};
    info.AudioCount = std::int32_t(std::size(audio));
    for (std::size_t i = 0; i < std::size(audio); ++i) info.AudioId[i] = audio[i];
    info.SubpictureCount = 2;
    info.SubpictureId[0] = 0xBD20;
    info.SubpictureId[1] = 0xBD21;
    return info;
}

void Demultiplex(CMpegSplitterFile& f) {
    f.Seek(0);
    std::vector<BYTE> payload;
    for (int packets = 0; packets < 100000 && f.HasMoreData(1, 0) == S_OK; ++packets) {
        BYTE b = 0;
        if (!f.NextMpegStartCode(b)) break;
        if (b == 0xBA) {
            CMpegSplitterFile::pshdr h;
            f.Read(h);
        } else if (b == 0xBB) {
            f.ReadSystemHeader();
        } else if (b >= 0xBD && b < 0xF0) {
            CMpegSplitterFile::pesheader h;
            if (!f.Read(h, b) || !h.len) continue;
            if (h.type == 2 && h.scrambling) break;
            LONGLONG pos = f.GetPos();
            f.AddStream(0, b, h.len);
            LONGLONG n = LONGLONG(h.len) - (f.GetPos() - pos);
            if (n > 0) {
                payload.resize(size_t(n));
                f.ByteRead(payload.data(), n);
            }
            f.Seek(pos + h.len);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DvdTitleInfo info = TitleRecord();
    HRESULT hr = S_OK;
    CMpegSplitterFile f(std::make_shared<CMemorySplitterSource>(std::vector<BYTE>(data, data + size)),
                        hr, &info);
    if (FAILED(hr)) return 0;

    for (const auto& list : f.m_streams)
        for (const SplitterStream& s : list) CMpegSplitterFile::Describe(s.mt);
    Demultiplex(f);

    if (CMpegSplitterFile::CStreamList* master = f.GetMasterStream(); master && !master->empty()) {
        const DWORD key = master->front().GetKey();
        for (LONGLONG at : {LONGLONG(0), f.GetLength() / 3, f.GetLength() / 2, f.GetLength() - 1}) {
            f.Seek(at);
            f.NextPTS(key);
        }
    }
    f.OnComplete();
    return 0;
}
