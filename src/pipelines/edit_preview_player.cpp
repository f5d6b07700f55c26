#include "pipelines/edit_preview_player.h"

#include <algorithm>

#include "demux/mpeg_splitter.h"
#include "dvd/catalogue.h"
#include "dvd/dvd_reader.h"
#include "filters/filter_interfaces.h"
#include "filters/tee_filter.h"
#include "filters/video_conv_filter.h"
#include "pipelines/filter_factory.h"
#include "pipelines/graph_chain.h"
#include "platform/codecs/codecs.h"
#include "platform/win/messages.h"

namespace {

constexpr long kGraphNotify = long(WM_USER + 20);
constexpr COLORREF kFrameColour = 0x0000FFFF;  // yellow (R 255, G 255, B 0)
constexpr COLORREF kTransparent = 0;           // black: the overlay's colour key
constexpr int kPenWidth = 2;
constexpr int kDash = 6, kGap = 3;

HRESULT CreateTee(ComPtr<IBaseFilter>* out) {
    HRESULT hr = S_OK;
    CUnknown* object = CMyTeeFilter::CreateInstance(nullptr, &hr);
    if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // The factory hands out an object with no reference; hold one while asking.
    object->NonDelegatingAddRef();
    HRESULT q = FAILED(hr) ? hr
                           : object->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                                 out->ReleaseAndGetVoidAddress());
    object->NonDelegatingRelease();
    return q;
}

// The display aspect (e.g. 16:9) the decoder states in the richer of the
// types it offers; the tee takes only the plain one, which has no room for it.
SIZE OfferedDisplayAspect(IPin* decoderOut) {
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(decoderOut->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) return SIZE{};
    SIZE aspect{};
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    while (types->Next(1, &mt, &fetched) == S_OK && fetched == 1 && mt) {
        if (!aspect.cx && *mt->FormatType() == FORMAT_VideoInfo2 &&
            mt->FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt->Format());
            if (vih->dwPictAspectRatioX > 0 && vih->dwPictAspectRatioY > 0)
                aspect = SIZE{LONG(vih->dwPictAspectRatioX), LONG(vih->dwPictAspectRatioY)};
        }
        DeleteMediaType(mt);
        mt = nullptr;
    }
    return aspect;
}

// The graph's converters are made here, so they are this class.
CMyVideoConveFilter* Converter(const ComPtr<IBaseFilter>& filter) {
    return static_cast<CMyVideoConveFilter*>(filter.Get());
}

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// A pen of width 2 straddles the line: rows (or columns) p - 1 and p.
void DashedHorizontal(CMemoryDC& dc, int x0, int x1, int y) {
    if (x1 < x0) std::swap(x0, x1);
    for (int x = x0; x <= x1; x += kDash + kGap)
        dc.FillRect(RECT{x, y - kPenWidth / 2, std::min(x + kDash, x1 + 1), y + kPenWidth / 2},
                    kFrameColour);
}

void DashedVertical(CMemoryDC& dc, int x, int y0, int y1) {
    if (y1 < y0) std::swap(y0, y1);
    for (int y = y0; y <= y1; y += kDash + kGap)
        dc.FillRect(RECT{x - kPenWidth / 2, y, x + kPenWidth / 2, std::min(y + kDash, y1 + 1)},
                    kFrameColour);
}

// The 7 x 7 handle box: outlined with the pen, filled with the brush (which
// the key makes transparent).
void Handle(CMemoryDC& dc, int x, int y) {
    dc.FillRect(RECT{x - 3, y - 3, x + 4, y + 4}, kFrameColour);
    dc.FillRect(RECT{x - 3 + kPenWidth, y - 3 + kPenWidth, x + 4 - kPenWidth, y + 4 - kPenWidth},
                kTransparent);
}

}  // namespace

bool EditPreviewPlayer::Open(DvdHandle handle, HWND window0, const RECT* rect0, HWND window1,
                             const RECT* rect1, int sourceWidth, int sourceHeight) {
    Close();
    lastError_ = {};
    RegisterPlatformCodecs();

    if (const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, &builder_); FAILED(hr))
        return Failed({"create the graph", "CoCreateInstance error", ResultInWords(hr)});
    builder_.As(&owner_.control);
    if (window0 && SUCCEEDED(builder_.As(&owner_.events))) {
        owner_.events->SetNotifyWindow(window0, kGraphNotify, 0);
        owner_.events->CancelDefaultHandling(EC_COMPLETE);
    }
    if (SUCCEEDED(builder_.As(&owner_.seeking)))
        owner_.seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);

    if (const HRESULT hr = CreateRenderer(window0, 0); FAILED(hr))
        return Failed({"create the first view's renderer", "CLSID_VideoMixingRenderer9 error", ResultInWords(hr)});
    if (const HRESULT hr = window1 ? CreateRenderer(window1, 1) : S_OK; FAILED(hr))
        return Failed({"create the second view's renderer", "CLSID_VideoMixingRenderer9 error", ResultInWords(hr)});

    if (!BuildGraph(handle)) return false;
    if (!windowless0_) return Failed({"set up the first view", "IID_IVMRWindowlessControl9 error", {}});

    RECT dest0 = rect0 ? *rect0 : (window0 ? window0->GetClientRect() : RECT{});
    view0Size_ = RECT{0, 0, dest0.Width(), dest0.Height()};
    windowless0_->SetVideoPosition(nullptr, &dest0);
    if (window0) window0->Invalidate();  // the window's paint asks the renderers to draw
    windowless0_->SetBorderColor(0);

    overlay_ = std::make_unique<CMemoryDC>(std::max<LONG>(1, view0Size_.Width()),
                                           std::max<LONG>(1, view0Size_.Height()), kTransparent);

    if (!windowless1_) return true;
    RECT dest1 = rect1 ? *rect1 : window1->GetClientRect();
    sourceFrame_ = RECT{0, 0, sourceWidth, sourceHeight};
    crop_ = sourceFrame_;
    windowless1_->SetVideoPosition(nullptr, &dest1);
    if (window1 != window0) window1->Invalidate();
    windowless1_->SetBorderColor(0);
    return true;
}

HRESULT EditPreviewPlayer::CreateRenderer(HWND window, int view) {
    if (view != 0 && view != 1) return E_INVALIDARG;
    ComPtr<IBaseFilter>& renderer = view == 0 ? renderer0_ : renderer1_;
    ComPtr<IVMRWindowlessControl>& windowless = view == 0 ? windowless0_ : windowless1_;
    HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer, &renderer);
    if (SUCCEEDED(hr)) hr = builder_->AddFilter(renderer.Get(), "Video Mixing Renderer");
    if (FAILED(hr)) {
        renderer.Reset();
        windowless.Reset();
        return hr;
    }
    hr = SetUpWindowless(renderer.Get(), window, windowless);
    if (FAILED(hr)) return hr;
    if (view == 0) {
        renderer.As(&mixerBitmap_);
    } else {
        // The processed view is placed by the zoom mode, not letterboxed by default.
        windowless->SetAspectRatioMode(VMR_ARMODE_NONE);
    }
    return S_OK;
}

bool EditPreviewPlayer::BuildGraph(DvdHandle handle) {
    if (BuildError e = AddDvdPlaybackFilters(builder_.Get(), handle, source_, splitter_, decoder_); !e.Empty())
        return Failed(std::move(e));
    IBaseFilter* decoder = decoder_.Get();
    ComPtr<IMyDVDReader> reader;
    if (FAILED(source_.As(&reader))) return Failed({"ask the source for its reader", "IID_IMyDVDReader error", {}});
    if (MyDVDTitleScrambled(handle, title_) == 1)
        return Failed({"read the title", kEncryptedDvdText, "the title's sectors are scrambled"});
    reader->SetTitleArea(title_, chapter_);
    reader->GetTitleDuration(&titleDuration_);

    // The editor must be able to show a chosen subtitle track that starts
    // later in the title.
    HandTitleRecord(splitter_.Get(), handle, title_, decoder);
    ComPtr<IMyMpegSplitter> splitterControl;
    if (titleDuration_ > 0 && SUCCEEDED(splitter_.As(&splitterControl)))
        splitterControl->SetPlayRange(0, titleDuration_, titleDuration_);

    GraphChain chain(builder_.Get());
    chain.Link(source_.Get(), 0, splitter_.Get(), 0, "connect source and splitter error");
    if (!chain) return Failed(chain.Error());

    // The splitter makes only the outputs the title has: find each by what it
    // carries rather than by its place.
    ComPtr<IPin> video = SplitterOutput(splitter_.Get(), StreamKind::Video);
    ComPtr<IPin> audio = SplitterOutput(splitter_.Get(), StreamKind::Audio);
    ComPtr<IPin> sub = SplitterOutput(splitter_.Get(), StreamKind::Subpicture);

    if (video) chain.Link(video.Get(), FindPin(decoder, PINDIR_INPUT, 0).Get(), "connect splitter and decoder error(video)");
    if (audio) {
        chain.Add(CreateAudioConverterFilter(&audioConv_), audioConv_, "AudioConver", "CLSID_MyAudioConver error");
        if (!chain) {
            audioConv_.Reset();
            return Failed(chain.Error());
        }
        // The sound passes through AudioConver on its way to the audio
        // renderer: the graph finds the decoder between the splitter and it,
        // and the renderer after it.
        chain.Check(ConnectSound(audio.Get()), "render splitter error(audio)", "render the sound");
    }
    if (!chain) return Failed(chain.Error());
    if (sub) {
        if (ComPtr<IPin> decoderSub = FindPin(decoder, PINDIR_INPUT, 1))
            builder_->ConnectDirect(sub.Get(), decoderSub.Get(), nullptr);
    }

    chain.Add(CreateTee(&tee_), tee_, "Tee", "Create Tee error");
    if (!chain) {
        tee_.Reset();
        return Failed(chain.Error());
    }
    ComPtr<IPin> decoderOut = FindPin(decoder, PINDIR_OUTPUT, 0);
    chain.Link(decoderOut.Get(), FindPin(tee_.Get(), PINDIR_INPUT, 0).Get(), "connect decoder and tee error");
    if (!chain) return Failed(chain.Error());
    const SIZE aspect = OfferedDisplayAspect(decoderOut.Get());

    // The unprocessed branch: a converter with its defaults, so that both
    // views take the same time per picture.
    ComPtr<IBaseFilter> plainConv;
    chain.Add(CreateVideoConverterFilter(&plainConv), plainConv, "VideoConver0", "CLSID_MyVideoConver0 error");
    if (!chain) return Failed(chain.Error());
    // Both views show the title in its display shape, not its stored pixels'.
    Converter(plainConv)->SetSourceAspect(aspect.cx, aspect.cy);
    chain.Link(tee_.Get(), 0, plainConv.Get(), 0, "connect tee output0 to videoconver0 error")
        .Link(plainConv.Get(), 0, renderer0_.Get(), 0, "connect videoconver0 output0 to render0 error");
    if (!chain) return Failed(chain.Error());

    if (!renderer1_) return true;
    chain.Add(CreateVideoConverterFilter(&videoConv_), videoConv_, "VideoConver", "CLSID_MyVideoConver error");
    if (!chain) {
        videoConv_.Reset();
        return Failed(chain.Error());
    }
    chain.Link(tee_.Get(), 1, videoConv_.Get(), 0, "connect tee to video conver error");
    if (!chain) return Failed(chain.Error());
    HandDeinterlace();
    Converter(videoConv_)->SetSourceAspect(aspect.cx, aspect.cy);
    // A paused view must show the picture it was cued to although the stage
    // holds pictures back, and the plain branch keeps the decoder's buffers.
    Converter(videoConv_)->SetStillsAtOnce(true);
    chain.Link(videoConv_.Get(), 0, renderer1_.Get(), 0, "connect tee output1 to render1 error");
    if (!chain) return Failed(chain.Error());
    return true;
}

bool EditPreviewPlayer::Failed(BuildError error) {
    lastError_ = std::move(error);
    return false;
}

void EditPreviewPlayer::Close() {
    owner_.Release(kGraphNotify);
    if (builder_) {
        // Take every filter out, the ones the graph alone holds too, so that
        // none keeps another (or a window) alive after the graph is gone.
        for (ComPtr<IBaseFilter>& f : GraphFilters(builder_.Get())) builder_->RemoveFilter(f.Get());
    }
    splitter_.Reset();
    source_.Reset();
    decoder_.Reset();
    renderer0_.Reset();
    renderer1_.Reset();
    tee_.Reset();
    videoConv_.Reset();
    audioConv_.Reset();
    soundPath_.clear();
    mixerBitmap_.Reset();
    windowless0_.Reset();
    windowless1_.Reset();
    builder_.Reset();
    overlay_.reset();
}

bool EditPreviewPlayer::Run() {
    return owner_.Run();
}
bool EditPreviewPlayer::Pause() {
    return owner_.Pause();
}
bool EditPreviewPlayer::Stop() {
    return owner_.Stop();
}
bool EditPreviewPlayer::IsRunning() {
    return owner_.InState(State_Running);
}
bool EditPreviewPlayer::IsPaused() {
    return owner_.InState(State_Paused);
}
bool EditPreviewPlayer::IsStopped() {
    return owner_.InState(State_Stopped);
}

bool EditPreviewPlayer::WaitUntilCued(long timeoutMs) {
    if (!owner_.control) return false;
    OAFilterState fs = State_Stopped;
    HRESULT hr = owner_.control->GetState(timeoutMs, &fs);
    return hr == S_OK && fs != State_Stopped;
}

bool EditPreviewPlayer::SetPosition(double seconds) {
    return owner_.SetPosition(seconds);
}
bool EditPreviewPlayer::GetDuration(double& seconds) {
    return owner_.Duration(seconds);
}
bool EditPreviewPlayer::GetStopPosition(double& seconds) {
    return owner_.StopPosition(seconds);
}
bool EditPreviewPlayer::GetCurrentPosition(double& seconds) {
    return owner_.CurrentPosition(seconds);
}

bool EditPreviewPlayer::EnableStream(int index, bool enable) {
    // The sound decoder and the renderer were built for the old track's format
    // and are built anew around AudioConver for another.
    SoundPathRebuild sound{[this] {
                               if (ComPtr<IPin> audio = SplitterOutput(splitter_.Get(), StreamKind::Audio))
                                   builder_->Disconnect(audio.Get());
                               for (ComPtr<IBaseFilter>& f : soundPath_) builder_->RemoveFilter(f.Get());
                               soundPath_.clear();
                               for (PIN_DIRECTION dir : {PINDIR_INPUT, PINDIR_OUTPUT})
                                   if (ComPtr<IPin> pin = FindPin(audioConv_.Get(), dir, 0)) {
                                       ComPtr<IPin> peer;
                                       if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer)
                                           builder_->Disconnect(peer.Get());
                                       builder_->Disconnect(pin.Get());
                                   }
                           },
                           [this] {
                               ComPtr<IPin> audio = SplitterOutput(splitter_.Get(), StreamKind::Audio);
                               return audio ? ConnectSound(audio.Get()) : VFW_E_TYPE_NOT_ACCEPTED;
                           }};
    if (!audioConv_) sound = {};
    std::string whyNot;
    const bool ok = EnablePlayerStream(owner_, builder_.Get(), splitter_.Get(), decoder_.Get(), index, enable, sound, &whyNot);
    if (!whyNot.empty()) Failed({"switch the sound track", whyNot, {}});
    return ok;
}

HRESULT EditPreviewPlayer::ConnectSound(IPin* audio) {
    ComPtr<IPin> convIn = FindPin(audioConv_.Get(), PINDIR_INPUT, 0);
    ComPtr<IPin> convOut = FindPin(audioConv_.Get(), PINDIR_OUTPUT, 0);
    if (!convIn || !convOut) return E_FAIL;
    const std::vector<ComPtr<IBaseFilter>> before = GraphFilters(builder_.Get());
    HRESULT hr = builder_->Connect(audio, convIn.Get());
    if (SUCCEEDED(hr)) hr = builder_->Render(convOut.Get());
    soundPath_.clear();
    for (ComPtr<IBaseFilter>& f : GraphFilters(builder_.Get()))
        if (std::none_of(before.begin(), before.end(), [&](const ComPtr<IBaseFilter>& b) { return b.Get() == f.Get(); }))
            soundPath_.push_back(f);
    return hr;
}

bool EditPreviewPlayer::ListStreams(StreamTable& table) {
    ComPtr<IAMStreamSelect> select;
    if (!splitter_ || FAILED(splitter_.As(&select))) return false;
    return ListStreamsFrom(select.Get(), table);
}

void EditPreviewPlayer::SetCropRect(const RECT& r) {
    if (!windowless1_) return;
    const RECT c = Intersect(r, sourceFrame_);
    if (IsEmpty(c)) return;
    crop_ = c;
    ApplyProcessedSource();
    DrawOverlay();
}

void EditPreviewPlayer::ApplyProcessedSource() {
    if (!windowless1_ || IsEmpty(crop_) || IsEmpty(sourceFrame_)) return;
    // The crop is given in the reference frame; a picture of another size (a
    // PAL title's 576 lines) is cropped at the same place relative to its
    // size, as the conversion does.
    RECT source = crop_;
    LONG w = 0, h = 0;
    if (SUCCEEDED(windowless1_->GetNativeVideoSize(&w, &h, nullptr, nullptr)) && w > 0 && h > 0 &&
        (w != sourceFrame_.Width() || h != sourceFrame_.Height())) {
        source = RECT{LONG(LONGLONG(crop_.left) * w / sourceFrame_.Width()),
                      LONG(LONGLONG(crop_.top) * h / sourceFrame_.Height()),
                      LONG(LONGLONG(crop_.right) * w / sourceFrame_.Width()),
                      LONG(LONGLONG(crop_.bottom) * h / sourceFrame_.Height())};
    }
    windowless1_->SetVideoPosition(&source, nullptr);
}

RECT EditPreviewPlayer::PlainPictureSize() const {
    // The renderer lays the bitmap over the picture's place in the view, which
    // is the view less its letterbox bars once the picture's shape is known.
    if (const auto* vmr = dynamic_cast<const CVideoMixingRenderer*>(windowless0_.Get())) {
        const RECT r = vmr->Composer().VideoRect();
        if (!IsEmpty(r)) return RECT{0, 0, r.Width(), r.Height()};
    }
    return view0Size_;
}

void EditPreviewPlayer::DrawOverlay() {
    if (!overlay_ || IsEmpty(sourceFrame_)) return;
    // Drawn at the size it is shown at: a bitmap scaled to the picture's
    // place loses whole rows or columns of its 2-pixel lines (a frame edge on
    // the picture's border is only one pixel wide inside it).
    const RECT size = PlainPictureSize();
    if (overlay_->Width() != size.Width() || overlay_->Height() != size.Height())
        overlay_ = std::make_unique<CMemoryDC>(std::max<LONG>(1, size.Width()),
                                               std::max<LONG>(1, size.Height()), kTransparent);
    CMemoryDC& dc = *overlay_;
    dc.FillRect(RECT{0, 0, dc.Width(), dc.Height()}, kTransparent);
    const double vw = dc.Width(), vh = dc.Height();
    const double sw = sourceFrame_.Width(), sh = sourceFrame_.Height();
    const int l = int(vw * (crop_.left / sw) + 0.5);
    const int r = int(vw * (crop_.right / sw) + 0.5);
    const int t = int(vh * (crop_.top / sh) + 0.5);
    const int b = int(vh * (crop_.bottom / sh) + 0.5);
    DashedHorizontal(dc, l, r, t);
    DashedVertical(dc, r, t, b);
    DashedHorizontal(dc, l, r, b);
    DashedVertical(dc, l, t, b);
    const int mx = l + (r - l) / 2, my = t + (b - t) / 2;
    const int handles[8][2] = {{l, t}, {mx, t}, {r, t}, {r, my}, {r, b}, {mx, b}, {l, b}, {l, my}};
    for (const auto& p : handles) Handle(dc, p[0], p[1]);

    if (!mixerBitmap_) return;
    VMRALPHABITMAP bmp;
    bmp.dwFlags = VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY;
    bmp.hdc = overlay_.get();
    bmp.rSrc = RECT{0, 0, dc.Width(), dc.Height()};
    bmp.rDest = NORMALIZEDRECT{0, 0, 1, 1};
    bmp.fAlpha = 1.0f;
    bmp.clrSrcKey = kTransparent;
    mixerBitmap_->SetAlphaBitmap(&bmp);
}

void EditPreviewPlayer::SetProcessedViewRect(const RECT& r) {
    if (windowless1_) windowless1_->SetVideoPosition(nullptr, &r);
}

double EditPreviewPlayer::DisplayAspect(double fallback) const {
    LONG w = 0, h = 0, arW = 0, arH = 0;
    if (!windowless0_ || FAILED(windowless0_->GetNativeVideoSize(&w, &h, &arW, &arH)) || arW <= 0 ||
        arH <= 0)
        return fallback;
    return double(arW) / double(arH);
}

void EditPreviewPlayer::SetProcessedAspectMode(int mode) {
    if (!windowless1_) return;
    if (mode == 0)
        windowless1_->SetAspectRatioMode(VMR_ARMODE_NONE);
    else if (mode == 1)
        windowless1_->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX);
}

void EditPreviewPlayer::SetVolume(int volume) {
    if (!audioConv_) return;
    ComPtr<IMyAudioConvFilter> conv;
    if (FAILED(audioConv_.As(&conv))) {
        Failed({"ask the converter", "IID_IMyAudioConvFilter error", {}});
        return;
    }
    conv->SetVolume(volume);
}

void EditPreviewPlayer::SetSaturation(int saturation) {
    if (!videoConv_) return;
    ComPtr<IMyVideoConvFilter> conv;
    if (FAILED(videoConv_.As(&conv))) {
        Failed({"ask the converter", "IID_IMyVideoConvFilter error", {}});
        return;
    }
    conv->SetSaturation(saturation);
}

void EditPreviewPlayer::SetHue(int degrees) {
    if (!videoConv_) return;
    ComPtr<IMyVideoConvFilter> conv;
    if (FAILED(videoConv_.As(&conv))) {
        Failed({"ask the converter", "IID_IMyVideoConvFilter error", {}});
        return;
    }
    conv->SetHue(degrees);
}

void EditPreviewPlayer::SetBrightness(int brightness) {
    if (!videoConv_) return;
    ComPtr<IMyVideoConvFilter> conv;
    if (FAILED(videoConv_.As(&conv))) {
        Failed({"ask the converter", "IID_IMyVideoConvFilter error", {}});
        return;
    }
    conv->SetBrightness(brightness);
}

void EditPreviewPlayer::HandDeinterlace() {
    if (videoConv_)
        Converter(videoConv_)->SetDeinterlace(deinterlace_, pictureKind_);
}

void EditPreviewPlayer::SetDeinterlace(DeinterlaceMode mode, PictureKind kind) {
    if (mode == deinterlace_ && kind == pictureKind_) return;
    deinterlace_ = mode;
    pictureKind_ = kind;
    if (!videoConv_ || !builder_) return;
    HandDeinterlace();
    // The converter builds its deinterlacing stage when its output is linked.
    ComPtr<IPin> convOut = FindPin(videoConv_.Get(), PINDIR_OUTPUT, 0);
    ComPtr<IPin> render1In = renderer1_ ? FindPin(renderer1_.Get(), PINDIR_INPUT, 0) : nullptr;
    if (!convOut || !render1In) return;
    owner_.WhileStopped(
        [&] {
            builder_->Disconnect(convOut.Get());
            builder_->Disconnect(render1In.Get());
            return SUCCEEDED(builder_->ConnectDirect(convOut.Get(), render1In.Get(), nullptr));
        },
        true);
}

void EditPreviewPlayer::Repaint(HWND window, HDC dc) {
    // The first picture fixes the picture's shape, and with it the frame's size.
    if (overlay_) {
        const RECT size = PlainPictureSize();
        if (overlay_->Width() != size.Width() || overlay_->Height() != size.Height()) DrawOverlay();
    }
    if (windowless0_) windowless0_->RepaintVideo(window, dc);
    if (!windowless1_) return;
    // The renderer lets go of its source rectangle when the picture size
    // changes, as it does with the first picture after a crop set while
    // stopped; handing it again before each paint keeps the crop on screen.
    ApplyProcessedSource();
    windowless1_->RepaintVideo(window, dc);
}

bool EditPreviewPlayer::NextEvent(long& code, LONG_PTR* p1, LONG_PTR* p2) {
    return owner_.NextEvent(code, p1, p2);
}
