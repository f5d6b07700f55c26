/*
 * Runs a DVD preview in a window. Open builds the graph, its controls and the renderer, then adds
 * the source, splitter and decoder. SelectTitle points the source at a title, and ConnectGraph
 * links source, splitter, decoder, sound path and renderer for it. Filters that Render adds for
 * sound are tracked in rendered_ so they can be removed when another title is connected, the sound
 * track changes or the player closes. Failed records errors in lastError_; the renderer's own
 * creation error is kept apart in rendererError_ until a title needs the renderer. Playback,
 * positions and events go through owner_.
 */
#include "pipelines/preview_player.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "demux/mpeg_splitter.h"
#include "dvd/catalogue.h"
#include "dvd/dvd_reader.h"
#include "pipelines/filter_factory.h"
#include "pipelines/graph_chain.h"
#include "pipelines/snapshot.h"
#include "platform/codecs/codecs.h"
#include "platform/codecs/video_renderer.h"
#include "platform/win/messages.h"

// Always returns false, so `return Failed(...)` both records the error and reports failure.
bool PreviewPlayer::Failed(BuildError error) {
    lastError_ = std::move(error);
    return false;
}

bool PreviewPlayer::Open(DvdHandle handle, HWND window, const RECT* videoRect) {
    // Any earlier graph is torn down first and both stored errors are cleared, so an error from a
    // previous disc cannot show for this one.
    Close();
    lastError_ = rendererError_ = {};
    RegisterPlatformCodecs();
    handle_ = handle;

    if (const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, &builder_); FAILED(hr))
        return Failed({"create the graph", "CoCreateInstance error", ResultInWords(hr)});
    if (FAILED(builder_.As(&graph_))) return Failed({"ask the graph for its builder", "IID_IGraphBuilder error", {}});

    // Without a renderer the player still opens; a title then fails with the
    // missing renderer's reason (kept in LastError) instead of none at all.
    CreateRenderer(window);

    // Events are asked for only when there is a window, since their notifications are posted to
    // it; without one, events stays empty and NextEvent reports nothing.
    bool ok = SUCCEEDED(builder_.As(&owner_.control));
    if (ok && window) {
        ok = SUCCEEDED(builder_.As(&owner_.events));
        if (ok) {
            owner_.events->SetNotifyWindow(window, long(WM_USER + 20), 0);
            // With default handling cancelled, each renderer's EC_COMPLETE is passed on as it
            // arrives, instead of one event after all renderers finish.
            owner_.events->CancelDefaultHandling(EC_COMPLETE);
        }
    }
    if (ok) {
        ok = SUCCEEDED(builder_.As(&owner_.seeking));
        // Media time is in 100 ns units, the unit GraphOwner converts to and from seconds.
        if (ok) owner_.seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    }
    if (!ok) return Failed({"ask the graph for its controls", "IID_IMediaSeeking error", {}});
    if (!AddSourceFilters(handle)) return false;

    // A player without windowless control stays open; only the video placement below is skipped.
    if (!windowless_) return true;
    // An explicit rectangle wins; otherwise the window's client area is used, or an empty
    // rectangle when there is no window.
    RECT dest = videoRect ? *videoRect : (window ? window->GetClientRect() : RECT{});
    windowless_->SetVideoPosition(nullptr, &dest);
    if (window) window->Invalidate();  // the window's paint asks the renderer to draw
    windowless_->SetBorderColor(0);
    return true;
}

HRESULT PreviewPlayer::CreateRenderer(HWND window) {
    HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer, &renderer_);
    if (FAILED(hr)) {
        // The error goes to both lastError_ and rendererError_; ConnectGraph reports the second
        // copy when a title needs the missing renderer.
        Failed(rendererError_ = {"create the renderer", "CLSID_VideoMixingRenderer9 error", ResultInWords(hr)});
        return hr;
    }
    hr = builder_->AddFilter(renderer_.Get(), "Video Mixing Renderer");
    if (FAILED(hr)) {
        Failed(rendererError_ = {"add the renderer", "Add Video Render Filter error", ResultInWords(hr)});
        // Not in the graph, it could never be connected.
        renderer_.Reset();
        return hr;
    }
    bool configured = false;
    hr = SetUpWindowless(renderer_.Get(), window, windowless_, &configured);
    // When both checks fail, the second Failed overwrites the first, so lastError_ ends up holding
    // the windowless-control error.
    if (!configured) Failed({"configure the renderer", "IID_IVMRFilterConfig9 error", ResultInWords(hr)});
    if (FAILED(hr)) Failed({"set up the renderer's window", "IID_IVMRWindowlessControl9 error", ResultInWords(hr)});
    return hr;
}

bool PreviewPlayer::AddSourceFilters(DvdHandle handle) {
    BuildError e = AddDvdPlaybackFilters(builder_.Get(), handle, source_, splitter_, decoder_);
    // Failed returns false, so this is true only for an empty error.
    return e.Empty() || Failed(std::move(e));
}

bool PreviewPlayer::SelectTitle(int title, int chapter) {
    lastError_ = {};
    ComPtr<IMyDVDReader> reader;
    if (!source_ || FAILED(source_.As(&reader)))
        return Failed({"point the source at the title", "SetDvdReader error", "the player has no disc source"});
    // A scrambled title stops here with the encrypted-disc text, before the source is pointed at
    // it.
    if (MyDVDTitleScrambled(handle_, title) == 1)
        return Failed({"read the title", kEncryptedDvdText, "the title's sectors are scrambled"});
    reader->SetTitleArea(title, chapter);
    if (!ChooseAngle(source_.Get(), angle_)) return Failed({"choose the angle", "SetAngle error", {}});
    // The duration is read after the title area is set; ConnectGraph later uses it to bound the
    // splitter's play range.
    reader->GetTitleDuration(&titleDuration_);
    return ConnectGraph(title);
}

bool PreviewPlayer::ConnectGraph(int title) {
    if (!builder_ || !source_ || !splitter_)
        return Failed({"connect the player", "SetDvdReader error", "the player has no disc source"});
    // The title record goes to the splitter before any linking, so its outputs already match the
    // title's tracks when they are searched below.
    HandTitleRecord(splitter_.Get(), handle_, title, decoder_.Get());

    // The sound path of the previous title would otherwise stay in the graph,
    // still counted as a renderer and possibly still the graph's clock.
    RemoveRenderedFilters();
    GraphChain chain(builder_.Get());
    chain.Link(source_.Get(), 0, splitter_.Get(), 0, "connect source and splitter error");
    if (!chain) return Failed(chain.Error());

    // The splitter makes only the outputs its title has, so the n-th output is
    // not always the same kind of stream: a title without sound has its
    // subpictures second. Find each output by what it carries.
    ComPtr<IPin> video = SplitterOutput(splitter_.Get(), StreamKind::Video);
    ComPtr<IPin> audio = SplitterOutput(splitter_.Get(), StreamKind::Audio);
    ComPtr<IPin> sub = SplitterOutput(splitter_.Get(), StreamKind::Subpicture);

    // Without pictures the decoder and the renderer stay unconnected and the
    // title could never play; say so rather than fail without a word.
    ComPtr<IPin> decoderIn = FindPin(decoder_.Get(), PINDIR_INPUT, 0);
    const char* const videoText = "connect splitter and decoder error(video)";
    if (!video) return Failed({"find the title's pictures", videoText, "the title has no video stream"});
    if (!decoderIn) return Failed({"find the decoder's input", videoText, "the filter has no such input pin"});
    // Connect, unlike the chain's direct link, may place other filters between splitter and
    // decoder.
    chain.Check(builder_->Connect(video.Get(), decoderIn.Get()), videoText, "link splitter -> decoder");
    // Sound is rendered only when the title has a sound output, and Check skips it when the video
    // link has already failed.
    if (audio) chain.Check(RenderSound(audio.Get()), "render splitter error(audio)", "render the sound");
    if (!chain) return Failed(chain.Error());
    // The subpicture link is optional: its result is ignored, and a decoder without a second input
    // simply shows no subtitles.
    if (sub) {
        if (ComPtr<IPin> decoderSub = FindPin(decoder_.Get(), PINDIR_INPUT, 1))
            builder_->Connect(sub.Get(), decoderSub.Get());
    }

    ComPtr<IPin> decoderOut = FindPin(decoder_.Get(), PINDIR_OUTPUT, 0);
    if (!decoderOut)
        return Failed({"find the decoder's output", "get decoder output pin error", "the filter has no such output pin"});
    ComPtr<IPin> connected;
    // The renderer is linked only when the decoder output is free; when it is still linked (a
    // later title on the same graph), this step is skipped.
    if (decoderOut->ConnectedTo(connected.ReleaseAndGetAddressOf()) == VFW_E_NOT_CONNECTED) {
        // A renderer that could not be made says why it is missing.
        if (!renderer_ && !rendererError_.Empty()) return Failed(rendererError_);
        // With no renderer and no recorded reason, the null pin reaches Link and fails with the
        // find-input-pin step.
        chain.Link(decoderOut.Get(), FindPin(renderer_.Get(), PINDIR_INPUT, 0).Get(), "get render0 input pin0 error");
        if (!chain) return Failed(chain.Error());
    }

    ComPtr<IMyMpegSplitter> control;
    // The play range is set only for a known, positive duration, and covers the whole title from
    // 0.
    if (titleDuration_ > 0 && SUCCEEDED(splitter_.As(&control))) control->SetPlayRange(0, titleDuration_, titleDuration_);
    return true;
}

void PreviewPlayer::RemoveRenderedFilters() {
    // Each filter Render added is removed from the graph; the list is cleared even when there is
    // no builder.
    for (ComPtr<IBaseFilter>& f : rendered_)
        if (builder_) builder_->RemoveFilter(f.Get());
    rendered_.clear();
}

void PreviewPlayer::Close() {
    // The graph is stopped and the window stops receiving events before any filter is removed.
    owner_.Release(long(WM_USER + 20));
    // Decoder, renderer, splitter and source are removed in that order, and each pointer is reset
    // even without a builder.
    for (ComPtr<IBaseFilter>* f : {&decoder_, &renderer_, &splitter_, &source_}) {
        if (*f && builder_) builder_->RemoveFilter(f->Get());
        f->Reset();
    }
    RemoveRenderedFilters();
    windowless_.Reset();
    builder_.Reset();
    graph_.Reset();
}

bool PreviewPlayer::Run() { return owner_.Run(); }
bool PreviewPlayer::Pause() { return owner_.Pause(); }
bool PreviewPlayer::Stop() { return owner_.Stop(); }
bool PreviewPlayer::IsRunning() { return owner_.InState(State_Running); }
bool PreviewPlayer::IsPaused() { return owner_.InState(State_Paused); }
bool PreviewPlayer::IsStopped() { return owner_.InState(State_Stopped); }
bool PreviewPlayer::SetPosition(double seconds) { return owner_.SetPosition(seconds); }
bool PreviewPlayer::GetDuration(double& seconds) { return owner_.Duration(seconds); }
bool PreviewPlayer::GetStopPosition(double& seconds) { return owner_.StopPosition(seconds); }
bool PreviewPlayer::GetCurrentPosition(double& seconds) { return owner_.CurrentPosition(seconds); }

bool PreviewPlayer::EnableStream(int index, bool enable) {
    // The sound decoder was built for the old track's format and output and is
    // built anew for another.
    SoundPathRebuild sound{[this] {
                               // Unlinks both ends of the splitter's sound output and drops the
                               // filters Render added for it, so the rebuild starts from a bare
                               // output.
                               ComPtr<IPin> audio = SplitterOutput(splitter_.Get(), StreamKind::Audio);
                               ComPtr<IPin> peer;
                               if (audio && SUCCEEDED(audio->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer)
                                   builder_->Disconnect(peer.Get());
                               if (audio) builder_->Disconnect(audio.Get());
                               RemoveRenderedFilters();
                           },
                           [this] {
                               ComPtr<IPin> audio = SplitterOutput(splitter_.Get(), StreamKind::Audio);
                               // With no sound output, the rebuild reports
                               // VFW_E_TYPE_NOT_ACCEPTED.
                               return audio ? RenderSound(audio.Get()) : VFW_E_TYPE_NOT_ACCEPTED;
                           }};
    std::string whyNot;
    const bool ok = EnablePlayerStream(owner_, builder_.Get(), splitter_.Get(), decoder_.Get(), index, enable, sound, &whyNot);
    // whyNot is set only when the rebuilt sound path fails, and it then becomes lastError_; the
    // return value is still the switch's own.
    if (!whyNot.empty()) Failed({"switch the sound track", whyNot, {}});
    return ok;
}

HRESULT PreviewPlayer::RenderSound(IPin* audio) {
    // New filters are found by comparing the graph's filters after Render with those before: four
    // before and seven after puts the three new ones in rendered_, even when Render failed part
    // way.
    std::vector<ComPtr<IBaseFilter>> before = GraphFilters(builder_.Get());
    HRESULT hr = builder_->Render(audio);
    for (ComPtr<IBaseFilter>& f : GraphFilters(builder_.Get())) {
        bool old = false;
        for (ComPtr<IBaseFilter>& b : before) old = old || b.Get() == f.Get();
        if (!old) rendered_.push_back(f);
    }
    return hr;
}

bool PreviewPlayer::ListStreams(StreamTable& table) {
    ComPtr<IAMStreamSelect> select;
    if (!splitter_ || FAILED(splitter_.As(&select))) return false;
    return ListStreamsFrom(select.Get(), table);
}

bool PreviewPlayer::SaveSnapshot(const std::string& path, std::string* error) {
    if (!windowless_) {
        if (error) *error = "no picture: the renderer cannot hand out pictures";
        return false;
    }
    BYTE* dib = nullptr;
    // GetCurrentImage hands over a packed DIB, which is freed with CoTaskMemFree once it has been
    // saved.
    if (FAILED(windowless_->GetCurrentImage(&dib)) || !dib) {
        if (error) *error = "no picture has been shown yet";
        return false;
    }
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, dib, sizeof bih);
    // A negative height marks a top-down image, so its magnitude is the row count; the size counts
    // 4 bytes per pixel after the header, so 720x480 gives biSize + 1,382,400.
    const std::size_t rows =
        std::size_t(bih.biHeight < 0 ? -std::int64_t(bih.biHeight) : bih.biHeight);
    const std::size_t bytes =
        bih.biSize + std::size_t(bih.biWidth > 0 ? bih.biWidth : 0) * 4 * rows;
    // Saved in the shape the title is shown in: a 16:9 picture 480 lines high
    // is 854 wide, a 4:3 one 640.
    LONG w = 0, h = 0, arW = 0, arH = 0;
    int displayWidth = 0;
    if (SUCCEEDED(windowless_->GetNativeVideoSize(&w, &h, &arW, &arH)) && arW > 0 && arH > 0)
        displayWidth = int(std::lround(double(rows) * arW / arH / 2.0)) * 2;
    bool ok = SaveDibAsImage(dib, bytes, path, error, displayWidth);
    CoTaskMemFree(dib);
    return ok;
}

bool PreviewPlayer::WaitUntilCued(long timeoutMs) {
    if (!owner_.control) return false;
    OAFilterState fs = State_Stopped;
    // True only when GetState finished within the timeout with S_OK, not an intermediate result,
    // and the graph is paused or running.
    HRESULT hr = owner_.control->GetState(timeoutMs, &fs);
    return hr == S_OK && fs != State_Stopped;
}

void PreviewPlayer::Repaint(HWND window, HDC dc) {
    if (windowless_) windowless_->RepaintVideo(window, dc);
}

bool PreviewPlayer::NextEvent(long& code, LONG_PTR* p1, LONG_PTR* p2) { return owner_.NextEvent(code, p1, p2); }
