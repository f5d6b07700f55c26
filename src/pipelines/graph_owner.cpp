/*
 * Carries out the players' stream switches on a graph held by a GraphOwner. WhileStopped stops the
 * graph around a change and restores its earlier state and, when asked, its position.
 * EnablePlayerStream uses it either to link or unlink the splitter's subpicture output and the
 * decoder's second input, or to rebuild the sound path when a new sound track is refused.
 */
#include "pipelines/graph_owner.h"

#include "pipelines/filter_factory.h"
#include "platform/win/messages.h"

bool GraphOwner::WhileStopped(const std::function<bool()>& change, bool keepPosition) {
    OAFilterState state = State_Stopped;
    // The state is read with a 100 ms wait; without a control the graph counts as stopped, so
    // nothing is restarted afterwards.
    if (control) control->GetState(100, &state);
    double at = 0;
    // A position is saved only from a running or paused graph.
    const bool hasPosition = keepPosition && state != State_Stopped && CurrentPosition(at);
    if (control) control->Stop();
    const bool ok = change();
    // The position is restored while the graph is still stopped, before Run or Pause return it to
    // its earlier state.
    if (hasPosition) SetPosition(at);
    if (state == State_Running)
        Run();
    else if (state == State_Paused)
        Pause();
    return ok;
}

namespace {

bool IsSubpictureStream(IAMStreamSelect* select, int index) {
    AM_MEDIA_TYPE* pmt = nullptr;
    if (FAILED(select->Info(index, &pmt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) || !pmt)
        return false;
    // Only a video major type with the DVD subpicture subtype counts as a subtitle; the type Info
    // allocated is freed either way.
    const bool subtitle = pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_DVD_SUBPICTURE;
    DeleteMediaType(pmt);
    return subtitle;
}

bool LinkSubpictures(GraphOwner& owner, IGraphBuilder* graph, IBaseFilter* splitter, IBaseFilter* decoder, bool on) {
    ComPtr<IPin> sub = SplitterOutput(splitter, StreamKind::Subpicture);
    ComPtr<IPin> decoderSub = decoder ? FindPin(decoder, PINDIR_INPUT, 1) : nullptr;
    // Without a subpicture output, a second decoder input or a control, switching off counts as
    // done and switching on as failed.
    if (!sub || !decoderSub || !owner.control) return !on;
    ComPtr<IPin> peer;
    const bool linked = SUCCEEDED(decoderSub->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer;
    // Already linked as wanted: the graph is not stopped at all.
    if (linked == on) return true;
    return owner.WhileStopped(
        [&] {
            if (on) return SUCCEEDED(graph->Connect(sub.Get(), decoderSub.Get()));
            // Unlinking drops both ends, the splitter-side peer and the decoder's input.
            graph->Disconnect(peer.Get());
            graph->Disconnect(decoderSub.Get());
            return true;
        },
        true);
}

}  // namespace

bool EnablePlayerStream(GraphOwner& owner, IGraphBuilder* graph, IBaseFilter* splitter, IBaseFilter* decoder,
                        int index, bool enable, const SoundPathRebuild& sound, std::string* whyNot) {
    ComPtr<IAMStreamSelect> select;
    if (!splitter || FAILED(splitter->QueryInterface(IidOf<IAMStreamSelect>(), select.ReleaseAndGetVoidAddress())))
        return false;
    const bool subtitle = IsSubpictureStream(select.Get(), index);
    if (subtitle && !LinkSubpictures(owner, graph, splitter, decoder, enable)) return false;
    // A subtitle is turned off by the unlink alone; the splitter's Enable is not called for it.
    if (subtitle && !enable) return true;
    HRESULT hr = select->Enable(index, enable ? AMSTREAMSELECTENABLE_ENABLE : 0);
    DWORD group = 0;
    // A rebuild is tried only when enabling a track in group 1 is refused with
    // VFW_E_TYPE_NOT_ACCEPTED and both a link callback and a control exist; any other result is
    // returned as it is.
    if (hr != VFW_E_TYPE_NOT_ACCEPTED || !enable || !sound.linkSound ||
        FAILED(select->Info(index, nullptr, nullptr, nullptr, &group, nullptr, nullptr, nullptr)) || group != 1 ||
        !owner.control)
        return SUCCEEDED(hr);
    owner.WhileStopped(
        [&] {
            if (sound.unlinkSound) sound.unlinkSound();
            // The track is enabled again after the old path is taken apart.
            hr = select->Enable(index, AMSTREAMSELECTENABLE_ENABLE);
            if (FAILED(hr)) return false;
            hr = sound.linkSound();
            if (FAILED(hr) && whyNot) *whyNot = "render splitter error(audio)";
            return SUCCEEDED(hr);
        },
        true);
    // hr carries the last step's result out of the change; WhileStopped's own return is not used.
    return SUCCEEDED(hr);
}
