#pragma once
// Builds, runs and tears down the pipeline that converts one entry of the
// conversion job: DVD source -> splitter -> decoders -> picture and sound
// converters -> conversion sink, with an optional preview renderer fed by the
// sink. Owns the writer, so one output file can stay open over several entries.
// Used from one thread (the GUI's, or the CLI's main thread).
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "encoding/media_writer.h"
#include "profiles/profile.h"
#include "pipelines/clip.h"
#include "pipelines/crop_detect.h"
#include "pipelines/graph_chain.h"
#include "pipelines/graph_owner.h"
#include "pipelines/conversion_job.h"
#include "pipelines/stream_table.h"
#include "pipelines/title_probe.h"
#include "platform/com/comptr.h"
#include "platform/framework/framework.h"
#include "platform/libdvd/libdvd.h"
#include "platform/win/window.h"
#include "profiles/profile.h"

#include "platform/codecs/video_renderer.h"
class CConvFilter;

class CConvertGraph : public IConversionGraph {
public:
    explicit CConvertGraph(DvdHandle handle = 0) : handle_(handle) {}
    ~CConvertGraph() override;
    CConvertGraph(const CConvertGraph&) = delete;
    CConvertGraph& operator=(const CConvertGraph&) = delete;

    void SetDvdHandle(DvdHandle handle) { handle_ = handle; }
    // The angle (1-based) of every title converted from now on.
    void SetAngle(int angle) { angle_ = angle; }
    // Where the crop of the entries converted from now on comes from: the
    // clip settings (the editor's 720 x 480 frame), the title's black bars
    // found anew for each title, or a rectangle in the title's own pixels.
    enum class CropSource { Clip, Auto, Pixels };
    void SetCropSource(CropSource source, RECT pixels = {}) {
        cropSource_ = source;
        cropPixels_ = pixels;
    }
    // The bars found on a title of an entry prepared since (CropSource::Auto);
    // nullptr when none was looked at.
    const TitleCrop* FoundCrop(int titleIndex) const {
        auto it = foundCrops_.find(titleIndex);
        return it == foundCrops_.end() ? nullptr : &it->second;
    }

    // Looks at the entry's title when its rate or deinterlacing depends on it.
    void PrepareEntry(const ConversionItem& item, const EncoderSettings& settings) override;
    // 0 when the file can be written with these encoders. The file itself is
    // opened by the first Open after it: what the profile leaves to the title
    // (size, rate), the chapter marks and the sound's language come from there.
    int OpenOutput(const std::string& path, const EncoderSettings& settings) override;
    void SetAudioSources(std::vector<AudioSource> sources) override { audioSources_ = std::move(sources); }
    BuildError BuildFailure() const override { return buildError_; }
    const BuildError& PreviewFailure() const { return previewError_; }
    bool CloseOutput() override;
    bool CloseCutOutput() override;
    std::string OutputError() const override { return LastOutputError(); }
    bool Open(int titleIndex, int chapterIndex, const ConversionItem& clip, HWND window) override;
    bool Open(DvdHandle handle, int titleIndex, int chapterIndex, const ConversionItem& clip, HWND window);
    bool AttachPreview(HWND window, const RECT* rect) override;
    void ShowPreview(bool on) override;
    bool RepaintPreview(HWND window, HDC dc) override;
    bool ListStreams(StreamTable& table) override;
    bool EnableStream(int index, bool enable) override;
    bool Run() override;
    bool Pause() override;
    bool Stop() override;
    bool IsRunning() override;
    bool IsPaused();
    bool IsStopped();
    bool GetDuration(double& seconds) override;
    bool GetCurrentPosition(double& seconds) override;
    void Close() override;
    bool NextEvent(long& code, LONG_PTR& param1) override;

    CMediaWriter& Writer() { return writer_; }
    std::string LastOutputError() const {
        return outputError_.empty() ? writer_.LastError() : outputError_;
    }
    // The settings the open file was made with (the profile's, with what it
    // leaves to the title filled in).
    const EncoderSettings& OutputSettings() const { return resolved_; }
    // Damaged stretches of the disc the splitters skipped, over every entry
    // this graph converted.
    long DamagedStretches() const;

private:
    bool OpenPendingOutput(DvdHandle handle, int title, int chapter);
    BuildError BuildFilters(DvdHandle handle, int title, int chapter);
    BuildError ConnectFilters();
    bool Failed(BuildError error);
    bool Link(IPin* out, IPin* in);
    void FitCropToPicture(IPin* converterInput);
    bool SwitchAudioTrack(IAMStreamSelect* select, int index);
    bool DropSubtitles();

    DvdHandle handle_ = 0;
    int angle_ = 1;
    ComPtr<IVMRWindowlessControl> previewControl_;
    ComPtr<IGraphBuilder> graph_;
    GraphOwner owner_;
    ComPtr<IBaseFilter> sink_;
    ComPtr<IBaseFilter> splitter_, source_;
    long damagedStretches_ = 0;
    ComPtr<IBaseFilter> videoDecoder_, audioDecoder_;
    ComPtr<IBaseFilter> videoConverter_, audioConverter_;
    ComPtr<IBaseFilter> previewRenderer_;
    RECT previewRect_{};
    const EncoderSettings* settings_ = nullptr;  // the resolved ones once the file is open
    const EncoderSettings* profileSettings_ = nullptr;
    EncoderSettings resolved_{};
    std::string pendingPath_;  // opened by the next Open
    std::string outputError_;
    BuildError buildError_;    // why the last Open failed
    BuildError previewError_;  // why the last preview could not be attached
    std::vector<AudioSource> audioSources_;  // of the file opened next
    TitleVideoFacts facts_;  // of the last prepared entry
    CropSource cropSource_ = CropSource::Clip;
    RECT cropPixels_{};
    TitleCrop foundCrop_;                // of the last prepared entry
    std::map<int, TitleCrop> foundCrops_;  // by title
    std::optional<RECT> entryCrop_;      // its crop in its pictures' pixels, when not the clip's
    DeinterlaceMode deinterlace_ = DeinterlaceMode::Off;
    const ConversionItem* clip_ = nullptr;
    CMediaWriter writer_;
    LONGLONG titleDuration_ = 0;
};
