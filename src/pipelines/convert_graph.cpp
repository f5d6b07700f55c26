#include "pipelines/convert_graph.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "demux/mpeg_splitter.h"
#include "dvd/catalogue.h"
#include "dvd/dvd_reader.h"
#include "encoding/conv_filter.h"
#include "filters/filter_interfaces.h"
#include "pipelines/filter_factory.h"
#include "pipelines/title_output.h"
#include "platform/codecs/codecs.h"
#include "platform/codecs/video_renderer.h"
#include "platform/framework/thread_budget.h"
#include "platform/win/messages.h"
#include "filters/video_conv_filter.h"
#include "profiles/frame_rate.h"
#include "profiles/profile.h"

namespace {

CConvFilter* SinkOf(IBaseFilter* f) { return static_cast<CConvFilter*>(f); }

// The trim as one window: the splitter reads only what lies in it (from the
// title's start, milliseconds) and the sink keeps only what lies in it (100 ns).
void ApplyPlayWindow(const PlayWindow& window, LONGLONG titleDurationMs, IBaseFilter* splitter, CConvFilter* sink) {
    sink->SetWindow(window.StartTime(), window.EndTime());
    ComPtr<IMyMpegSplitter> control;
    if (titleDurationMs > 0 && splitter &&
        SUCCEEDED(splitter->QueryInterface(IidOf<IMyMpegSplitter>(), control.ReleaseAndGetVoidAddress())))
        control->SetPlayRange(window.startMs, window.lengthMs, titleDurationMs);
}

}  // namespace

CConvertGraph::~CConvertGraph() { Close(); }

void CConvertGraph::PrepareEntry(const ConversionItem& item, const EncoderSettings& settings) {
    deinterlace_ = DeinterlaceModeOf(item.Clip.Deinterlace);
    facts_ = TitleVideoFacts{};
    foundCrop_ = TitleCrop{};
    entryCrop_.reset();
    if (!settings.HasVideo) return;
    if (cropSource_ == CropSource::Pixels) entryCrop_ = cropPixels_;
    const bool probe = deinterlace_ == DeinterlaceMode::Auto;
    const bool findBars = cropSource_ == CropSource::Auto;
    if (!probe && !findBars) return;
    // Whether the title is film put through pulldown decides both the chain
    // and, for a "same as source" rate, 23.976 instead of 29.97; its bars are
    // its own. Read through a handle of its own, so nothing else's reading
    // position moves.
    const DvdHandle own = MyDVDShare(handle_);
    if (!own) return;
    if (probe) facts_ = ProbeTitleVideo(own, item.TitleIndex, item.ChapterIndex);
    if (findBars) {
        foundCrop_ = DetectTitleCrop(own, item.TitleIndex, item.ChapterIndex);
        foundCrops_[item.TitleIndex] = foundCrop_;
        if (foundCrop_.Found()) entryCrop_ = foundCrop_.crop;
    }
    MyDVDClose(own);
}

int CConvertGraph::OpenOutput(const std::string& path, const EncoderSettings& settings) {
    writer_.Close();
    profileSettings_ = &settings;
    settings_ = &settings;
    resolved_ = settings;
    pendingPath_.clear();
    outputError_.clear();
    if (!CMediaWriter::CanWrite(path, settings, &outputError_)) return -1;
    pendingPath_ = path;
    return 0;
}

bool CConvertGraph::CloseOutput() {
    pendingPath_.clear();
    return writer_.Close();
}
bool CConvertGraph::CloseCutOutput() {
    pendingPath_.clear();
    return writer_.Close(true);
}

// Opens the file OpenOutput named, for the title of the entry that is first
// written into it; a merged entry after it adds its chapter marks.
bool CConvertGraph::OpenPendingOutput(DvdHandle handle, int title, int chapter) {
    std::vector<double> chapterMs(kDvdMaxChapters);
    const int n = MyDVDGetChapterTimes(handle, title, chapterMs.data(), int(chapterMs.size()));
    chapterMs.resize(std::size_t(std::max(0, n)));
    std::vector<ChapterMark> marks =
        ChapterMarksInWindow(chapterMs, std::max(0, chapter), clip_->TrimStart, clip_->TrimLength);
    if (pendingPath_.empty()) {
        if (writer_.IsOpen()) writer_.AddChapters(marks, TitleName(title));
        return true;
    }
    DvdTitleVideo video{};
    if (MyDVDGetTitleVideo(handle, title, &video) != 0) video = DvdTitleVideo{0, 0, 720, 480};
    resolved_ = ResolveForTitle(*profileSettings_, video);
    // A profile that takes the title's shape takes the shape of the part of
    // it that is kept: a film cropped out of its bars is not put back into them.
    // The editor's crop is in its 720 x 480 frame and means the same part of
    // any picture; the whole frame keeps the title's own shape.
    const ClipSettings& c = clip_->Clip;
    if (profiles::TakesTitleShape(*profileSettings_) && c.ZoomMode == 0) {
        TitleCrop kept = foundCrop_;
        if (!kept.Found()) {
            kept.frameWidth = video.Width > 0 ? video.Width : 720;
            kept.frameHeight = video.Height > 0 ? video.Height : (video.Pal ? 576 : 480);
            kept.aspectX = video.Wide ? 16 : 4;
            kept.aspectY = video.Wide ? 9 : 3;
        }
        const LONG refW = ProcessVideoSize.Width, refH = ProcessVideoSize.Height;
        const bool clipCrops = c.CropRight > c.CropLeft && c.CropBottom > c.CropTop && refW > 0 && refH > 0 &&
                               !(c.CropLeft <= 0 && c.CropTop <= 0 && c.CropRight >= refW && c.CropBottom >= refH);
        std::optional<RECT> crop = entryCrop_;
        if (!crop && clipCrops)
            crop = RECT{LONG(c.CropLeft * kept.frameWidth / refW), LONG(c.CropTop * kept.frameHeight / refH),
                        LONG(c.CropRight * kept.frameWidth / refW), LONG(c.CropBottom * kept.frameHeight / refH)};
        if (crop) {
            kept.crop = *crop;
            int w = 0, h = 0;
            SquareSizeOfCrop(kept, w, h);
            if (profiles::ValidPictureSize(w, h)) resolved_.Width = w, resolved_.Height = h;
        }
    }
    // Film brought back from 29.97 by inverse telecine keeps its own rate.
    if (profiles::TakesSourceRate(*profileSettings_) && deinterlace_ == DeinterlaceMode::Auto &&
        facts_.kind == PictureKind::Telecined)
        resolved_.FrameRate = 23976;
    WriterOptions options;
    options.threads = framework::ThreadBudget();
    options.chapters = std::move(marks);
    options.chapterGroup = TitleName(title);
    DvdInfo info{};
    if (MyDVDGetInfo(handle, &info) == 0 && title >= 0 && title < info.TitleCount) {
        // The sound of every entry the file will hold; told nothing, the
        // title's own first track, which is what the splitter takes.
        std::vector<AudioSource> sources = audioSources_;
        if (sources.empty()) sources.push_back({title, -1});
        options.audioLanguage = FileAudioLanguage(info, sources);
        options.audioLanguageBibliographic = FileAudioLanguage(info, sources, true);
    }
    const std::string path = std::move(pendingPath_);
    pendingPath_.clear();
    settings_ = &resolved_;
    if (writer_.Open(path, resolved_, options)) return true;
    // The job names the file and fails the entry with this reason.
    outputError_ = writer_.LastError().empty() ? "the file could not be created" : writer_.LastError();
    return false;
}

bool CConvertGraph::Open(int titleIndex, int chapterIndex, const ConversionItem& clip, HWND window) {
    return Open(handle_, titleIndex, chapterIndex, clip, window);
}

bool CConvertGraph::Failed(BuildError error) {
    buildError_ = std::move(error);
    return false;
}

bool CConvertGraph::Open(DvdHandle handle, int titleIndex, int chapterIndex, const ConversionItem& clip,
                         HWND window) {
    Close();
    buildError_ = {};
    RegisterPlatformCodecs();
    if (const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, &graph_); FAILED(hr))
        return Failed({"create the graph", "CoCreateInstance error", ResultInWords(hr)});
    bool queried = SUCCEEDED(graph_.As(&owner_.control));
    if (queried && window) {
        queried = SUCCEEDED(graph_.As(&owner_.events));
        if (queried) {
            owner_.events->SetNotifyWindow(window, long(WM_GRAPH_EVENT), 0);
            owner_.events->CancelDefaultHandling(EC_COMPLETE);
        }
    }
    clip_ = &clip;
    // No output was opened: nothing to convert into.
    if (!settings_) return Failed({"open the output", "no output file was opened", {}});
    if (!OpenPendingOutput(handle, titleIndex, chapterIndex))
        return Failed({"open the output file", "Could not write the output file", outputError_});
    if (BuildError e = BuildFilters(handle, titleIndex, chapterIndex); !e.Empty()) return Failed(std::move(e));
    if (BuildError e = ConnectFilters(); !e.Empty()) return Failed(std::move(e));
    if (!queried) return Failed({"ask the graph for its controls", "IID_IMediaControl error", {}});
    owner_.control->Pause();
    return true;
}

BuildError CConvertGraph::BuildFilters(DvdHandle handle, int title, int chapter) {
    // Scrambled packets would only make a file of noise, or none at all.
    if (MyDVDTitleScrambled(handle, title) == 1)
        return {"read the title", kEncryptedDvdText, "the title's sectors are scrambled"};
    const EncoderSettings& s = *settings_;
    const bool video = s.HasVideo != 0, audio = s.HasAudio != 0;

    GraphChain chain(graph_.Get());
    chain.Add(CreateConversionSink(&sink_), sink_, "Conver", "CLSID_Conver error")
        .Add(CreateDvdSourceFilter(&source_), source_, "Reader", "CLSID_DVDSource error")
        .Add(CreateMpegSplitterFilter(&splitter_), splitter_, "Splitter", "CLSID_MpegSplitter error");
    if (video)
        chain.Add(CoCreateInstance(CLSID_MpegDecoder, &videoDecoder_), videoDecoder_, "VideoDecoder",
                  "CLSID_MpegDecoder error");
    if (audio)
        chain.Add(CoCreateInstance(CLSID_MpaDecoder, &audioDecoder_), audioDecoder_, "AudioDecoder",
                  "CLSID_MpaDecoder error")
            .Add(CreateAudioConverterFilter(&audioConverter_), audioConverter_, "AudioConver",
                 "CLSID_MyAudioConver error");
    if (video)
        chain.Add(CreateVideoConverterFilter(&videoConverter_), videoConverter_, "VideoConver",
                  "CLSID_MyVideoConver error");
    if (!chain) return chain.Error();
    if (SUCCEEDED(splitter_.As(&owner_.seeking))) owner_.seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    CConvFilter* sink = SinkOf(sink_.Get());
    sink->SetWriter(&writer_);
    sink->SetFrameDuration(CConvFilter::FrameDurationFor(s.FrameRate));

    ComPtr<IMyDVDReader> reader;
    chain.Check(source_.As(&reader), "IID_IMyDVDReader error", "ask the source for its reader");
    if (!chain) return chain.Error();
    chain.Check(reader->SetDvdReader(handle), "SetDvdReader error", "hand the source the disc")
        .Check(reader->SetTitleArea(title, chapter), "SetDvdReader error", "point the source at the title")
        .Check(ChooseAngle(source_.Get(), angle_), "SetAngle error", "choose the angle");
    if (!chain) return chain.Error();
    reader->GetTitleDuration(&titleDuration_);

    const ClipSettings& c = clip_->Clip;
    if (video) {
        ComPtr<IMyVideoConvFilter> conv;
        chain.Check(videoConverter_.As(&conv), "IID_IMyVideoConvFilter error", "ask the picture converter");
        if (!chain) return chain.Error();
        conv->SetGeometry(c.ZoomMode, RECT{c.CropLeft, c.CropTop, c.CropRight, c.CropBottom},
                          RECT{0, 0, s.Width, s.Height});
        conv->SetHue(c.Hue);
        conv->SetBrightness(c.Brightness);
        conv->SetSaturation(c.Saturation);
        static_cast<CMyVideoConveFilter*>(videoConverter_.Get())->SetDeinterlace(deinterlace_, facts_.kind);
    }
    if (audio) {
        ComPtr<IMyAudioConvFilter> conv;
        chain.Check(audioConverter_.As(&conv), "IID_IMyAudioConvFilter error", "ask the sound converter");
        if (!chain) return chain.Error();
        conv->SetOutputFormat(WORD(s.Channel), DWORD(s.SampleRate));
        conv->SetVolume(c.Volume);
    }
    // Without the title's record the splitter would list a subtitle shown from
    // the second second onwards only once its reading got there, so whether the
    // chosen track could be enabled would depend on how fast the cued graph had
    // read.
    HandTitleRecord(splitter_.Get(), handle, title, videoDecoder_.Get());
    // The trim is one window, handed to both the splitter (what it reads) and
    // the sink (what it keeps).
    ApplyPlayWindow(clip_->Window(), titleDuration_, splitter_.Get(), sink);
    return {};
}

bool CConvertGraph::Link(IPin* out, IPin* in) { return SUCCEEDED(graph_->ConnectDirect(out, in, nullptr)); }

BuildError CConvertGraph::ConnectFilters() {
    const bool video = settings_->HasVideo != 0;
    bool audio = settings_->HasAudio != 0;

    GraphChain chain(graph_.Get());
    chain.Link(source_.Get(), 0, splitter_.Get(), 0, "connect source and splitter error");
    if (video) {
        if (ComPtr<IPin> v = FindPin(splitter_.Get(), PINDIR_OUTPUT, 0))
            chain.Link(v.Get(), FindPin(videoDecoder_.Get(), PINDIR_INPUT, 0).Get(),
                       "connect splitter and decoder error(video)");
    }
    // A title without sound has no sound output; the sink then fills the
    // profile's sound track with silence.
    if (audio) {
        ComPtr<IPin> a = SplitterOutput(splitter_.Get(), StreamKind::Audio);
        audio = a != nullptr;
        if (a)
            chain.Link(a.Get(), FindPin(audioDecoder_.Get(), PINDIR_INPUT, 0).Get(),
                       "connect splitter and decoder error(audio)");
    }
    if (!chain) return chain.Error();
    if (video) {
        ComPtr<IPin> sub = FindPin(splitter_.Get(), PINDIR_OUTPUT, 2);
        ComPtr<IPin> d = FindPin(videoDecoder_.Get(), PINDIR_INPUT, 1);
        if (sub && d) Link(sub.Get(), d.Get());  // pictures convert without subtitles too
        chain.Link(videoDecoder_.Get(), 0, videoConverter_.Get(), 0, "connect video decoder and video conver error");
        if (!chain) return chain.Error();
        FitCropToPicture(FindPin(videoConverter_.Get(), PINDIR_INPUT, 0).Get());
    }
    if (audio)
        chain.Link(audioDecoder_.Get(), 0, audioConverter_.Get(), 0, "connect audio decoder and audio conver error")
            .Link(audioConverter_.Get(), 0, sink_.Get(), 0, "connect audio conver out pin to mConver error");
    if (video)
        chain.Link(videoConverter_.Get(), 0, sink_.Get(), 1, "connect video conver out pin to mConver error");
    return chain.Error();
}

// The clip editor gives the crop in the 720 x 480 frame it shows every title in.
// A picture of another size (PAL's 720 x 576) gets the same part of itself, not
// the top-left 720 x 480 pixels: the untouched crop must keep the whole picture.
// The converter plans its geometry only when its output connects, so the
// rectangle can still be replaced here.
void CConvertGraph::FitCropToPicture(IPin* converterInput) {
    CMediaType mt;
    if (FAILED(converterInput->ConnectionMediaType(&mt))) return;
    const BITMAPINFOHEADER* bih = GetBitmapInfoHeader(&mt);
    const long w = bih ? bih->biWidth : 0, h = bih ? std::labs(long(bih->biHeight)) : 0;
    const long refW = ProcessVideoSize.Width, refH = ProcessVideoSize.Height;
    const ClipSettings& c = clip_->Clip;
    if (entryCrop_ && w > 0 && h > 0) {
        // Already in the picture's own pixels; only a picture smaller than
        // the title said (a 352-wide one) needs it narrowed.
        RECT crop = *entryCrop_;
        crop.right = std::min<LONG>(crop.right, w);
        crop.bottom = std::min<LONG>(crop.bottom, h);
        if (crop.right <= crop.left || crop.bottom <= crop.top) crop = RECT{0, 0, LONG(w), LONG(h)};
        ComPtr<IMyVideoConvFilter> conv;
        if (SUCCEEDED(videoConverter_.As(&conv)))
            conv->SetGeometry(c.ZoomMode, crop, RECT{0, 0, settings_->Width, settings_->Height});
        return;
    }
    if (w <= 0 || h <= 0 || refW <= 0 || refH <= 0 || (w == refW && h == refH)) return;
    if (c.CropRight <= c.CropLeft || c.CropBottom <= c.CropTop) return;
    ComPtr<IMyVideoConvFilter> conv;
    if (FAILED(videoConverter_.As(&conv))) return;
    RECT crop{LONG(c.CropLeft * w / refW), LONG(c.CropTop * h / refH), LONG(c.CropRight * w / refW),
              LONG(c.CropBottom * h / refH)};
    conv->SetGeometry(c.ZoomMode, crop, RECT{0, 0, settings_->Width, settings_->Height});
}

bool CConvertGraph::AttachPreview(HWND window, const RECT* rect) {
    if (!writer_.HasVideoStream()) return true;
    if (!graph_ || !sink_) return false;
    Stop();
    if (FAILED(CoCreateInstance(CLSID_VideoMixingRenderer, &previewRenderer_)) ||
        FAILED(graph_->AddFilter(previewRenderer_.Get(), "Video Mixing Renderer"))) {
        previewControl_.Reset();
        return false;
    }
    if (FAILED(SetUpWindowless(previewRenderer_.Get(), window, previewControl_))) return false;

    ComPtr<IPin> pre = FindPin(sink_.Get(), PINDIR_OUTPUT, 0);
    ComPtr<IPin> in = FindPin(previewRenderer_.Get(), PINDIR_INPUT, 0);
    // Without its preview the conversion runs on; the reason is kept for a look.
    GraphChain chain(graph_.Get());
    if (!chain.Link(pre.Get(), in.Get(), "connect preview pin to renderer error")) {
        previewError_ = chain.Error();
        return false;
    }

    previewRect_ = rect ? *rect : (window ? window->GetClientRect() : RECT{});
    previewControl_->SetVideoPosition(nullptr, &previewRect_);
    if (window) window->Invalidate();
    previewControl_->SetBorderColor(0);
    if (owner_.control) owner_.control->Pause();
    return true;
}

void CConvertGraph::ShowPreview(bool on) {
    if (!previewControl_) return;
    RECT empty{0, 0, 0, 0};
    previewControl_->SetVideoPosition(nullptr, on ? &previewRect_ : &empty);
    if (sink_) SinkOf(sink_.Get())->SetPreview(on);
}

bool CConvertGraph::RepaintPreview(HWND window, HDC dc) {
    return previewControl_ && SUCCEEDED(previewControl_->RepaintVideo(window, dc));
}

bool CConvertGraph::ListStreams(StreamTable& table) {
    ComPtr<IAMStreamSelect> select;
    if (!splitter_ || FAILED(splitter_.As(&select))) return false;
    return ListStreamsFrom(select.Get(), table);
}

bool CConvertGraph::EnableStream(int index, bool enable) {
    ComPtr<IAMStreamSelect> select;
    if (!splitter_ || FAILED(splitter_.As(&select))) return false;
    AM_MEDIA_TYPE* pmt = nullptr;
    DWORD flags = 0;
    if (FAILED(select->Info(index, &pmt, &flags, nullptr, nullptr, nullptr, nullptr, nullptr)) || !pmt)
        return SUCCEEDED(select->Enable(index, enable ? 1 : 0));
    const bool audio = pmt->majortype == MEDIATYPE_Audio;
    const bool subtitle = pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_DVD_SUBPICTURE;
    DeleteMediaType(pmt);
    if (!enable) return subtitle && (flags & AMSTREAMSELECTINFO_ENABLED) ? DropSubtitles() : false;
    if (flags & AMSTREAMSELECTINFO_ENABLED) return true;
    // The cued graph is already reading the title: a stream switched on now
    // would miss what was read before (a subtitle shown from the first second
    // is a single packet near the start). Switched while stopped, the splitter
    // starts again from the beginning of the play range for every stream.
    return owner_.WhileStopped(
        [&] {
            return audio && audioDecoder_ ? SwitchAudioTrack(select.Get(), index) : SUCCEEDED(select->Enable(index, 1));
        },
        false);
}

// The splitter always offers one subtitle track on its subpicture output (the
// first one listed); a conversion that wants none unlinks that output, and the
// decoder then passes its pictures on untouched.
bool CConvertGraph::DropSubtitles() {
    ComPtr<IPin> sub = FindPin(videoDecoder_.Get(), PINDIR_INPUT, 1);
    if (!sub) return true;
    ComPtr<IPin> from;
    if (FAILED(sub->ConnectedTo(from.ReleaseAndGetAddressOf())) || !from) return true;
    return owner_.WhileStopped(
        [&] { return SUCCEEDED(graph_->Disconnect(from.Get())) && SUCCEEDED(graph_->Disconnect(sub.Get())); }, false);
}

// The audio branch was linked with the title's first audio track: the decoder
// set up for its codec, the decoder's output for its channels and rate. Another
// track often differs in all three (AC-3 5.1 beside MPEG stereo), which a linked
// branch refuses, and a decoder handed another codec mid-stream would not
// decode it anyway. So the branch is taken apart, the splitter's audio output
// switched while unlinked, and the branch linked again for the new track.
// Called with the graph stopped.
bool CConvertGraph::SwitchAudioTrack(IAMStreamSelect* select, int index) {
    ComPtr<IPin> split = FindPin(splitter_.Get(), PINDIR_OUTPUT, 1);
    ComPtr<IPin> decIn = FindPin(audioDecoder_.Get(), PINDIR_INPUT, 0);
    ComPtr<IPin> decOut = FindPin(audioDecoder_.Get(), PINDIR_OUTPUT, 0);
    ComPtr<IPin> convIn = FindPin(audioConverter_.Get(), PINDIR_INPUT, 0);
    ComPtr<IPin> convOut = FindPin(audioConverter_.Get(), PINDIR_OUTPUT, 0);
    ComPtr<IPin> sinkIn = FindPin(sink_.Get(), PINDIR_INPUT, 0);
    if (!split || !decIn || !decOut || !convIn || !convOut || !sinkIn) return SUCCEEDED(select->Enable(index, 1));
    for (IPin* pin : {split.Get(), decIn.Get(), decOut.Get(), convIn.Get(), convOut.Get(), sinkIn.Get()})
        graph_->Disconnect(pin);
    const HRESULT hr = select->Enable(index, 1);
    GraphChain chain(graph_.Get());
    chain.Link(split.Get(), decIn.Get(), "connect splitter and decoder error(audio)")
        .Link(decOut.Get(), convIn.Get(), "connect audio decoder and audio conver error")
        .Link(convOut.Get(), sinkIn.Get(), "connect audio conver out pin to mConver error");
    if (!chain) return Failed(chain.Error());
    return SUCCEEDED(hr);
}

bool CConvertGraph::Run() { return owner_.Run(); }
bool CConvertGraph::Pause() { return owner_.Pause(); }
bool CConvertGraph::Stop() { return owner_.Stop(); }
bool CConvertGraph::IsRunning() { return owner_.InState(State_Running); }
bool CConvertGraph::IsPaused() { return owner_.InState(State_Paused); }
bool CConvertGraph::IsStopped() { return owner_.InState(State_Stopped); }
bool CConvertGraph::GetDuration(double& seconds) { return owner_.Duration(seconds); }

bool CConvertGraph::GetCurrentPosition(double& seconds) {
    if (settings_ && sink_ && settings_->HasVideo) {
        seconds = double(SinkOf(sink_.Get())->VideoPosition()) / 1e7;
        return true;
    }
    if (settings_ && sink_ && settings_->HasAudio) {
        // The sink keeps the sound's own time; the duration is the trimmed
        // length, so the position is counted from the trim start.
        const REFERENCE_TIME start = clip_ ? clip_->TrimStart * 10000 : 0;
        seconds = double(std::max<REFERENCE_TIME>(SinkOf(sink_.Get())->AudioPosition() - start, 0)) / 1e7;
        return true;
    }
    return owner_.CurrentPosition(seconds);
}

bool CConvertGraph::NextEvent(long& code, LONG_PTR& param1) { return graph_ && owner_.NextEvent(code, &param1); }

// Those of the entries already closed and of the one still open: the job's
// finish message is shown before the last entry's graph goes.
long CConvertGraph::DamagedStretches() const {
    long n = damagedStretches_;
    ComPtr<ISplitterDamage> damage;
    if (splitter_ && SUCCEEDED(splitter_.As(&damage))) n += damage->DamagedStretches();
    return n;
}

void CConvertGraph::Close() {
    owner_.Release(long(WM_GRAPH_EVENT));
    ComPtr<ISplitterDamage> damage;
    if (splitter_ && SUCCEEDED(splitter_.As(&damage))) damagedStretches_ += damage->DamagedStretches();
    splitter_.Reset();
    source_.Reset();
    videoDecoder_.Reset();
    audioDecoder_.Reset();
    videoConverter_.Reset();
    audioConverter_.Reset();
    if (sink_ && graph_) graph_->RemoveFilter(sink_.Get());
    sink_.Reset();
    previewControl_.Reset();
    previewRenderer_.Reset();
    graph_.Reset();
    clip_ = nullptr;
    titleDuration_ = 0;
}
