// The elementary-stream header readers (AC-3, DTS, MPEG audio, AAC, DVD LPCM
// and the MPEG video sequence header), each given the bytes as the start of a
// packet's payload, the way the stream discovery hands them over.
#include <vector>

#include "demux/splitter_file_ex.h"
#include "fuzz_input.h"

namespace {

class Reader : public CBaseSplitterFileEx {
  public:
    Reader(std::shared_ptr<ISplitterSource> source, HRESULT& hr)
        : CBaseSplitterFileEx(std::move(source), hr, 2048, true, false) {}
};

// A media type must always describe itself consistently: a wave format that
// claims more bytes than it carries would be read past its end downstream.
void CheckType(const CMediaType& mt) {
    if (mt.majortype == MEDIATYPE_Audio && mt.formattype == FORMAT_WaveFormatEx) {
        const WAVEFORMATEX* wfe = GetWaveFormat(&mt);
        if (!wfe) return;
        if (sizeof(WAVEFORMATEX) + wfe->cbSize > mt.FormatLength()) fuzz::Fail("wave format longer than its block");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HRESULT hr = S_OK;
    Reader f(std::make_shared<CMemorySplitterSource>(std::vector<BYTE>(data, data + size)), hr);
    if (FAILED(hr)) return 0;
    const int len = int(size);

    auto attempt = [&](auto&& read) {
        f.Seek(0);
        CMediaType mt;
        if (read(&mt)) CheckType(mt);
    };
    attempt([&](CMediaType* mt) { CBaseSplitterFileEx::ac3hdr h; return f.Read(h, len, mt); });
    attempt([&](CMediaType* mt) { CBaseSplitterFileEx::dtshdr h; return f.Read(h, len, mt); });
    attempt([&](CMediaType* mt) { CBaseSplitterFileEx::mpahdr h; return f.Read(h, len, false, mt); });
    attempt([&](CMediaType* mt) { CBaseSplitterFileEx::mpahdr h; return f.Read(h, len, true, mt); });
    attempt([&](CMediaType* mt) { CBaseSplitterFileEx::aachdr h; return f.Read(h, len, mt); });
    attempt([&](CMediaType* mt) { CBaseSplitterFileEx::lpcmhdr h; return f.Read(h, mt); });
    attempt([&](CMediaType* mt) { CBaseSplitterFileEx::seqhdr h; return f.Read(h, len, mt); });
    attempt([&](CMediaType* mt) { return f.ReadDvdSubpicture(mt); });
    // The same readers without a media type to fill take other paths.
    f.Seek(0);
    CBaseSplitterFileEx::ac3hdr a;
    f.Read(a, len);
    f.Seek(0);
    CBaseSplitterFileEx::dtshdr d;
    f.Read(d, len);
    return 0;
}
