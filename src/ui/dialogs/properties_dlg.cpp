/*
 * Shows a title's video and audio properties in six caption and value label pairs.
 * PropertiesFromStreams reduces a stream table to one TitleProperties, and both constructors end
 * in Init, which builds the labels and fills only the halves marked present. ChannelsText and
 * FrameRateText turn raw numbers into the text the fields show. FieldText finds a value label by
 * control id through kFieldIds, whose order must match fields_ and the captions in Init.
 */
#include "properties_dlg.h"

#include "ui/skin/my_button.h"
#include "ui/skin/my_static.h"
#include "ui/skin/skin_control.h"

namespace {
// Index i names the same field here, in the captions of Init and in fields_; FieldText relies on
// that, so reordering one list means reordering all three.
constexpr int kFieldIds[6] = {CProperties::IDC_RESOLUTION,  CProperties::IDC_VIDEO_BITRATE,
                              CProperties::IDC_FRAME_RATE,  CProperties::IDC_AUDIO_BITRATE,
                              CProperties::IDC_SAMPLE_RATE, CProperties::IDC_CHANNELS};
}

TitleProperties PropertiesFromStreams(const StreamTable& table, int audioTrack) {
    TitleProperties p;
    if (table.videoCount > 0) {
        const StreamTable::Video& v = table.video[0];
        p.hasVideo = true;
        p.width = v.width;
        p.height = v.height;
        p.videoBitRate = v.bitRate;
        p.frameDuration = v.frameDuration;
    }
    if (table.audioCount > 0) {
        // The chosen track's entry where the table has it.
        int row = 0;
        // Scanning from the last entry down leaves row at the lowest matching entry, so the first
        // match wins; with no match row stays 0, the first audio entry.
        for (int i = table.audioCount - 1; i >= 0; --i)
            if (MatchesTrack(table.audio[i].pesStreamId, table.audio[i].subStreamId, audioTrack)) row = i;
        const StreamTable::Audio& a = table.audio[row];
        p.hasAudio = true;
        p.audioBitRate = a.bitRate;
        p.sampleRate = a.sampleRate;
        p.channels = a.channels;
    }
    return p;
}

QString ChannelsText(int channels) {
    switch (channels) {
        case 1:
            return "Channel Mono";
        case 2:
            return "Channels Stereo";
        case 6:
            return "5.1";
        default:
            // Other counts show as a number, e.g. 4 gives "4 Channels"; zero or a negative count
            // gives an empty field.
            return channels > 0 ? QString("%1 Channels").arg(channels) : QString();
    }
}

QString FrameRateText(std::int64_t frameDuration) {
    // A stream that does not say how long its frames last has no rate to show.
    if (frameDuration <= 0) return {};
    // There are 10,000,000 units of 100 ns in a second, so 333667 shows "29.970 fps" and 400000
    // shows "25.000 fps".
    return QString::asprintf("%.3f fps", 10000000.0 / double(frameDuration));
}

CProperties::CProperties(const StreamTable& table, QWidget* parent, int audioTrack)
    : CProperties(PropertiesFromStreams(table, audioTrack), parent) {}

CProperties::CProperties(const TitleProperties& properties, QWidget* parent) : CSkinDialog(parent) {
    Init(properties);
}

void CProperties::Init(const TitleProperties& p) {
    setWindowTitle("Properties");
    LoadBackground(".\\skin\\propertiesbk.png");
    AddLabel("Properties", {16, 12, 200, 16});
    AddLabel("Video Information", {34, 60, 200, 16});
    AddLabel("Audio Information", {34, 230, 200, 16});
    const char* captions[6] = {"Resolution",    "Video Bitrate",     "Frame Rate",
                               "Audio Bitrate", "Audio Sample Rate", "Channels"};
    for (int i = 0; i < 6; ++i) {
        // Rows 0 to 2 sit under the video heading from y 94, rows 3 to 5 under the audio heading
        // from y 264, 32 apart; e.g. i = 4 gives y 296.
        const int y = (i < 3 ? 94 : 264) + 32 * (i % 3);
        AddLabel(captions[i], {60, y, 150, 16});
        fields_[i] = AddLabel(QString(), {230, y, 300, 16});
        SetDlgCtrlID(fields_[i], kFieldIds[i]);
    }
    if (p.hasVideo) {
        fields_[0]->SetWindowText(QString::asprintf("%dx%d", p.width, p.height));
        // Bit rates are kept in bit/s; 5000000 shows as "5000.00 kbps".
        fields_[1]->SetWindowText(QString::asprintf("%.2f kbps", p.videoBitRate / 1000.0));
        fields_[2]->SetWindowText(FrameRateText(p.frameDuration));
    }
    if (p.hasAudio) {
        fields_[3]->SetWindowText(QString::asprintf("%.3f kbps", p.audioBitRate / 1000.0));
        fields_[4]->SetWindowText(QString::asprintf("%d Hz", p.sampleRate));
        fields_[5]->SetWindowText(ChannelsText(p.channels));
    }

    auto* ok = new CMyButton(this);
    SetDlgCtrlID(ok, IDC_OK);
    PlaceButton(ok, ".\\skin\\ok2.png", 488, 396);
    auto* close = new CMyButton(this);
    SetDlgCtrlID(close, IDC_CLOSE);
    PlaceButton(close, ".\\skin\\close.png", 550, 8);
    // Enter means OK wherever the focus is, as in any dialog.
    for (CMyButton* b : findChildren<CMyButton*>()) b->setAutoDefault(false);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
}

QString CProperties::FieldText(int id) const {
    for (int i = 0; i < 6; ++i)
        if (kFieldIds[i] == id) return fields_[i]->GetWindowText();
    return {};
}
