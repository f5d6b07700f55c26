// The main window's transport controls over its preview player: play, pause,
// stop, previous and next title, the seek slider, the position timer, the
// graph's notices and snapshots.
#include <QComboBox>
#include <QLabel>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "dvd/catalogue.h"
#include "pipelines/conversion_job.h"
#include "pipelines/stream_table.h"
#include "platform/framework/interfaces.h"
#include "platform/win/messages.h"
#include "ui/prefs/preferences.h"
#include "ui/skin/my_button.h"
#include "ui/skin/my_slider_ctrl.h"
#include "ui/skin/my_static.h"
#include "zo_rezive_dlg.h"

using namespace main_ids;
namespace fs = std::filesystem;

void CZoReziveDlg::OnPlay() {
    if (!player_.Graph()) return;  // no DVD loaded
    if (!player_.IsPaused()) {
        int number = 1;  // no title chosen: the first title
        const ConversionItem* chosen = nullptr;
        if (HTREEITEM item = list_->GetSelectedItem()) {
            const auto index = ParseEntryName(list_->GetItemText(item, 0).toStdString());
            if (index) number = index->Title + 1;
            chosen = ItemData(item);
        } else {
            chosen = ItemData(SelectedOrFirst());
        }
        // Pins are reconnected only in a stopped graph; a running one would
        // keep its clock and play the new title from where the old one was.
        player_.Stop();
        if (!player_.SelectTitle(number - 1, -1)) {
            OnStopPreview();  // the buttons and the picture say what the player is
            return;
        }
        previewTitle_ = number - 1;
        player_.SetPosition(0);
        if (chosen && chosen->TitleIndex == previewTitle_) ApplyTracks(*chosen, true, true);
    }
    player_.Run();
    if (!timerRunning_) timerRunning_ = Window()->SetTimer(kPositionTimer, kPositionTimerMs);
    Button(kPlay)->hide();
    Button(kPause)->show();
    videoPicture_->hide();
}

void CZoReziveDlg::OnPause() {
    player_.Pause();
    Button(kPlay)->show();
    Button(kPause)->hide();
}

void CZoReziveDlg::OnStopPreview() {
    player_.Stop();
    Window()->KillTimer(kPositionTimer);
    timerRunning_ = false;
    Button(kPlay)->show();
    Button(kPause)->hide();
    videoPicture_->show();
    seek_->SetPos(0);
    player_.SetPosition(0);
    double duration = 0;
    if (player_.GetDuration(duration)) ShowPosition(0, duration);
    update(videoPicture_->geometry());
}

void CZoReziveDlg::OnPreviousNext(bool next) {
    HTREEITEM item = SelectedOrFirst();
    if (!item) return;
    HTREEITEM sibling = next ? list_->GetNextSiblingItem(item) : list_->GetPrevSiblingItem(item);
    if (!sibling) return;
    list_->SelectItem(sibling);
    OnTitleClick(sibling);
    player_.Stop();
    OnPlay();
}

void CZoReziveDlg::OnSeekReleased() {
    double duration = 0;
    if (!player_.GetDuration(duration)) duration = 1;
    player_.SetPosition(seek_->GetThumbPos() * duration / 1000.0);
    ShowPosition(seek_->GetThumbPos() * duration / 1000.0, duration);
}

void CZoReziveDlg::OnPositionTimer() {
    double current = 0, duration = 0;
    player_.GetCurrentPosition(current);
    if (!player_.GetDuration(duration) || duration <= 0) {
        duration = 1;
    } else {
        ShowPosition(current, duration);
    }
    const int value = static_cast<int>(current * 1000.0 / duration);
    if (value != seek_->GetThumbPos()) seek_->SetPos(value);
}

void CZoReziveDlg::ShowPosition(double seconds, double duration) {
    // The position is a clock (whole seconds gone by); the length is rounded,
    // as the title list shows it.
    const QString text = QString::fromStdString(FormatJobTime(std::int64_t(std::max(0.0, seconds) * 1e7)) + " / " +
                                                FormatJobTime(std::llround(std::max(0.0, duration)) * 10000000));
    if (positionText_->GetWindowText() != text) positionText_->SetWindowText(text);
}

QString CZoReziveDlg::PositionText() const {
    return positionText_->GetWindowText();
}

void CZoReziveDlg::OnGraphNotify() {
    if (!player_.Graph() || !player_.Events()) return;
    long code = 0;
    LONG_PTR param = 0;
    bool complete = false;
    std::optional<HRESULT> error;
    while (player_.NextEvent(code, &param)) {
        if (code == EC_COMPLETE) complete = true;
        if (code == EC_ERRORABORT && !error) error = HRESULT(param);
    }
    // Video and sound each report their end; the first notice already stops,
    // and stopping twice would only rewind twice. A graph that gave up on an
    // error would otherwise go on looking as if it played.
    if (complete || error) OnStopPreview();
    if (error) {
        char text[96];
        std::snprintf(text, sizeof text, "The preview stopped on an error (0x%08lX).",
                      static_cast<unsigned long>(static_cast<std::uint32_t>(*error)));
        MessageBox(text);
    }
}

std::string CZoReziveDlg::OnSnapshot() {
    snapshotError_.clear();
    if (!player_.WindowlessControl()) {
        snapshotError_ = "No picture to save: play a title first";
        return {};
    }
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
    const std::string folder = ThePreferences().strSnapFolder;
    // The type names the encoder; the file's extension is written in lower
    // case, as files are named here.
    std::string ext = "." + ThePreferences().strImageType;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    std::error_code ec;
    // A folder that is not there (moved, or never made) would take no picture
    // and say nothing of why; it is made, as the output folder can be.
    if (folder.empty()) {
        snapshotError_ = "No snapshot folder is set (Options, Preferences)";
        return {};
    }
    if (!fs::is_directory(folder, ec)) {
        if (fs::exists(folder, ec)) {
            snapshotError_ = "The snapshot folder is not a folder: " + folder;
            return {};
        }
        fs::create_directories(folder, ec);
        if (ec) {
            snapshotError_ = "The snapshot folder is missing and could not be made (" + ec.message() + "): " + folder;
            return {};
        }
    }
    std::string path = folder + "/" + stamp + ext;
    // Two snapshots within one second would share a name; the later one gets a
    // number instead of overwriting the earlier.
    for (int n = 2; fs::exists(path, ec) && n < 1000; ++n)
        path = folder + "/" + stamp + " (" + std::to_string(n) + ")" + ext;
    if (!player_.SaveSnapshot(path)) {
        snapshotError_ = access(folder.c_str(), W_OK) != 0
                             ? "Cannot write into the snapshot folder (" + std::string(std::strerror(errno)) + "): " + folder
                             : std::string("No picture to save: play a title first");
        return {};
    }
    return path;
}
