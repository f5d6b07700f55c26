/*
 * Creates the graph's filters from their class factories and helps the players wire them.
 * AddDvdPlaybackFilters adds the reader, splitter and decoder through a GraphChain and then hands
 * the reader the disc. HandTitleRecord passes the title's record to the splitter and its
 * subpicture palette to the decoder. SplitterOutput and GraphFilters let callers find pins and
 * filters by what they carry or hold rather than by position. Failures come back as HRESULTs, or
 * as the chain's BuildError.
 */
#include "pipelines/filter_factory.h"

#include "demux/mpeg_splitter.h"
#include "dvd/dvd_reader.h"
#include "encoding/conv_filter.h"
#include "filters/audio_conv_filter.h"
#include "filters/video_conv_filter.h"
#include "platform/codecs/codecs.h"

#include <memory>

namespace {

// Class factories hand out objects with no reference yet; take one, ask for the
// filter interface, and let go of ours.
HRESULT Adopt(CUnknown* object, HRESULT hr, ComPtr<IBaseFilter>* out) {
    // A null object returns the factory's failure code, or E_OUTOFMEMORY when the factory reported
    // success.
    if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // Our reference keeps the object alive during the query; after our release, *out holds the
    // only reference the query added.
    object->NonDelegatingAddRef();
    HRESULT q = FAILED(hr) ? hr : object->NonDelegatingQueryInterface(IID_IBaseFilter, out->ReleaseAndGetVoidAddress());
    object->NonDelegatingRelease();
    return q;
}

}  // namespace

HRESULT CreateDvdSourceFilter(ComPtr<IBaseFilter>* out) {
    HRESULT hr = S_OK;
    CUnknown* object = CDVDReader::CreateInstance(nullptr, &hr);
    return Adopt(object, hr, out);
}

HRESULT CreateMpegSplitterFilter(ComPtr<IBaseFilter>* out) {
    CMpegSplitterFilter* filter = nullptr;
    HRESULT hr = CMpegSplitterFilter::Create(&filter);
    if (FAILED(hr)) return hr;
    // Attach adds no reference, so *out takes over the one Create handed back.
    out->Attach(static_cast<IBaseFilter*>(filter));
    return S_OK;
}

HRESULT CreateVideoConverterFilter(ComPtr<IBaseFilter>* out) {
    HRESULT hr = S_OK;
    CUnknown* object = CMyVideoConveFilter::CreateInstance(nullptr, &hr);
    return Adopt(object, hr, out);
}

HRESULT CreateAudioConverterFilter(ComPtr<IBaseFilter>* out) {
    HRESULT hr = S_OK;
    CUnknown* object = CMyAudioConveFilter::CreateInstance(nullptr, &hr);
    return Adopt(object, hr, out);
}

HRESULT CreateConversionSink(ComPtr<IBaseFilter>* out) {
    HRESULT hr = S_OK;
    CConvFilter* sink = CConvFilter::Create(&hr);
    return Adopt(sink, hr, out);
}

BuildError AddDvdPlaybackFilters(IGraphBuilder* graph, DvdHandle handle, ComPtr<IBaseFilter>& source,
                                 ComPtr<IBaseFilter>& splitter, ComPtr<IBaseFilter>& decoder) {
    GraphChain chain(graph);
    chain.Add(CreateDvdSourceFilter(&source), source, "Reader", "CLSID_DVDSource error")
        .Add(CreateMpegSplitterFilter(&splitter), splitter, "Splitter", "CLSID_MpegSplitter error")
        .Add(CoCreateInstance(CLSID_MpegDecoder, &decoder), decoder, "Decoder", "CLSID_MpegDecoder error");
    // The chain's error is checked only after all three adds, so the first failure recorded is
    // what the caller sees.
    if (!chain) return chain.Error();
    ComPtr<IMyDVDReader> reader;
    chain.Check(source.As(&reader), "IID_IMyDVDReader error", "ask the source for its reader");
    if (!chain) return chain.Error();
    chain.Check(reader->SetDvdReader(handle), "SetDvdReader error", "hand the source the disc");
    return chain.Error();
}

void HandTitleRecord(IBaseFilter* splitter, DvdHandle handle, int title, IBaseFilter* decoder) {
    auto info = std::make_unique<DvdInfo>();
    // The title must fit both the fixed table and the disc's own count: title 5 on a disc with 3
    // titles returns here, leaving splitter and decoder untouched.
    if (MyDVDGetInfo(handle, info.get()) != 0 || title < 0 || title >= kDvdMaxTitles || title >= int(info->TitleCount))
        return;
    DvdTitleInfo& record = info->Titles[title];
    ComPtr<IMyMpegSplitter> control;
    if (splitter && SUCCEEDED(splitter->QueryInterface(IidOf<IMyMpegSplitter>(), control.ReleaseAndGetVoidAddress())))
        control->SetTitleInfo(&record);
    ComPtr<IDvdSubpicturePalette> palette;
    if (decoder && SUCCEEDED(decoder->QueryInterface(IID_IDvdSubpicturePalette, palette.ReleaseAndGetVoidAddress())))
        palette->SetPalette(record.Palette, record.PaletteCount == 16 ? 16 : 0);
}

bool ChooseAngle(IBaseFilter* source, int angle) {
    ComPtr<IMyDVDReader> reader;
    if (!source || FAILED(source->QueryInterface(IID_IMyDVDReader, reader.ReleaseAndGetVoidAddress())))
        return false;
    // An angle of 1 or below is not handed to the reader and counts as success.
    return angle <= 1 || SUCCEEDED(reader->SetAngle(angle));
}

ComPtr<IPin> SplitterOutput(IBaseFilter* splitter, StreamKind kind) {
    // The pins are walked until FindPin finds none; a pin whose types cannot be listed is skipped.
    // Only the first offered type decides the kind, and subpictures are told from video by subtype
    // because both have the video major type.
    for (int n = 0;; ++n) {
        ComPtr<IPin> pin = FindPin(splitter, PINDIR_OUTPUT, n);
        if (!pin) return nullptr;
        ComPtr<IEnumMediaTypes> types;
        if (FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) continue;
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG got = 0;
        if (types->Next(1, &mt, &got) != S_OK || !mt) continue;
        StreamKind k = StreamKind::Other;
        if (mt->majortype == MEDIATYPE_Video)
            k = mt->subtype == MEDIASUBTYPE_DVD_SUBPICTURE ? StreamKind::Subpicture
                                                           : StreamKind::Video;
        else if (mt->majortype == MEDIATYPE_Audio)
            k = StreamKind::Audio;
        DeleteMediaType(mt);
        if (k == kind) return pin;
    }
}

std::vector<ComPtr<IBaseFilter>> GraphFilters(IFilterGraph* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> e;
    if (!graph || FAILED(graph->EnumFilters(e.ReleaseAndGetAddressOf())) || !e) return filters;
    IBaseFilter* f = nullptr;
    ULONG got = 0;
    // Next returns each filter with a reference; Attach keeps it, so every entry holds its filter
    // until the vector goes.
    while (e->Next(1, &f, &got) == S_OK && f) {
        ComPtr<IBaseFilter> held;
        held.Attach(f);
        filters.push_back(std::move(held));
        f = nullptr;
    }
    return filters;
}
