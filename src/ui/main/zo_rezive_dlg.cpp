#include "zo_rezive_dlg.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QCloseEvent>
#include <QKeySequence>
#include <QPaintEvent>
#include <QShortcut>
#include <QPainter>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <regex>

#include "dvd/catalogue.h"
#include "dvd/disc_probe.h"
#include "pipelines/stream_table.h"
#include "platform/framework/interfaces.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/qt/qt_draw_context.h"
#include "ui/clip/crop_dlg.h"
#include "ui/convert/conver_dlg.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/properties_dlg.h"
#include "ui/dialogs/settings_dlg.h"
#include "ui/prefs/preferences.h"
#include "ui/prefs/preferences_dlg.h"
#include "ui/skin/my_button.h"
#include "ui/skin/my_check_box.h"
#include "ui/skin/my_slider_ctrl.h"
#include "ui/skin/my_static.h"
#include "ui/skin/skin_control.h"
#include "ui/skin/skin_files.h"
#include "ui/skin/skin_layout.h"
#include "ui/titlelist/title_marks.h"

using namespace main_ids;
namespace fs = std::filesystem;

namespace {

constexpr int kColumnSource = 0, kColumnOriginal = 1, kColumnTrimmed = 2, kColumnOutput = 3;
// The preview fills the whole dark well of the skin, where the still picture
// lies: the old rectangle stopped 17 pixels short of its right edge, so the
// picture sat off centre with a strip of the well beside it.
const RECT kVideoWell{skin_layout::kMainVideo.left(), skin_layout::kMainVideo.top(),
                      skin_layout::kMainVideo.left() + skin_layout::kMainVideo.width(),
                      skin_layout::kMainVideo.top() + skin_layout::kMainVideo.height()};
const QRect kVideoArea = skin_layout::kMainVideo;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QImage LoadPicture(const char* name, const QSize& size) {
    QImage image = LoadSkinImage(name);
    if (image.isNull() || image.size() == size) return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A length to the nearest second: 89.995 s is a minute and a half, not
// 00:01:29 (a position, by contrast, is a clock and counts whole seconds).
QString LengthText(double ms) {
    return Q(DurationText(std::round(ms / 1000.0) * 1000.0));
}

// The entries under an entry, depth first.
void CollectEntries(const CColumnTreeCtrl* list, HTREEITEM parent, std::vector<HTREEITEM>& out) {
    for (HTREEITEM e = list->GetChildItem(parent); e; e = list->GetNextSiblingItem(e)) {
        out.push_back(e);
        CollectEntries(list, e, out);
    }
}

}  // namespace

CZoReziveDlg::CZoReziveDlg(QWidget* parent) : CSkinDialog(parent) {
    QFont captions("DejaVu Sans");
    captions.setPixelSize(11);
    setFont(captions);

    profiles::LoadAppSettings();
    setWindowTitle(Q(profiles::AppTitle()));
    LoadPreferences();
    // The clip editor works on the picture size of the title being edited;
    // until one is opened it assumes the DVD's NTSC frame.
    ProcessVideoSize = VideoSize{720, 480};

    LoadBackground("maindlg.png");
    BuildControls();
    BuildMenus();
    BuildShortcuts();
    LoadProfiles();
    snapshotNotice_.setSingleShot(true);
    connect(&snapshotNotice_, &QTimer::timeout, this,
            [this] { titleLabel_->SetWindowText(Q(profiles::AppTitle())); });

    QtWindow* w = Window();
    w->OnMessage(WM_GRAPH_NOTIFY, [this](WPARAM, LPARAM) { OnGraphNotify(); });
    w->OnMessage(WM_SLIDER_RELEASED, [this](WPARAM id, LPARAM) {
        if (static_cast<int>(id) == kSeekSlider) OnSeekReleased();
    });
    w->OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) {
        if (id == kPositionTimer) OnPositionTimer();
    });
}

CZoReziveDlg::~CZoReziveDlg() {
    // The graph posts to and paints through this window's handle, so it goes
    // before the window does, and before the DVD it reads.
    Window()->KillTimer(kPositionTimer);
    player_.Stop();
    player_.Close();
    ClearEntries();
    CloseDvd();
}

CMyButton* CZoReziveDlg::AddButton(int id, const char* image, int x, int y) {
    auto* b = new CMyButton(this);
    SetDlgCtrlID(b, id);
    PlaceButton(b, image, x, y);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    buttons_[id] = b;
    return b;
}

CMyButton* CZoReziveDlg::Button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CZoReziveDlg::BuildControls() {
    using namespace skin_layout;
    const struct {
        int id;
        const char* image;
        int x, y;
    } buttons[] = {
        {kFileMenu, "file.png", 414, 0},
        {kEditMenu, "edit.png", 468, 0},
        {kClipMenu, "clip.png", 524, 0},
        {kOptionMenu, "option.png", 585, 0},
        {kHelpMenu, "help.png", 658, 0},
        {kMinimize, "min.png", 755, 9},
        {kClose, "close.png", 787, 9},
        {kAddFile, "addfile.png", 19, 40},
        {kEffect, "effect.png", 134, 40},
        {kCrop, "crop.png", 248, 40},
        {kTrim, "trim.png", 363, 40},
        {kPreferences, "Preferences.png", 477, 40},
        {kSettings, "settings.png", 428, 456},
        {kBrowse, "browse.png", 428, 491},
        {kOpenFolder, "openfolder.png", 532, 491},
        {kStart, "star.png", 674, 416},
        {kPlay, "play.png", kMainTransportX[0], kMainTransportY},
        {kPause, "pause.png", kMainTransportX[0], kMainTransportY},
        {kStop, "stop.png", kMainTransportX[1], kMainTransportY},
        {kPrevious, "back.png", kMainTransportX[2], kMainTransportY},
        {kNext, "next.png", kMainTransportX[3], kMainTransportY},
        {kSnapshot, "snap.png", kMainTransportX[4], kMainTransportY},
        {kOpenSnapFolder, "open.png", kMainTransportX[5], kMainTransportY},
    };
    for (const auto& b : buttons) AddButton(b.id, b.image, b.x, b.y);
    Button(kPause)->hide();
    // The images carry no words of their own.
    const std::pair<int, const char*> tips[] = {
        {kFileMenu, "File"},
        {kEditMenu, "Edit"},
        {kClipMenu, "Clip"},
        {kOptionMenu, "Options"},
        {kHelpMenu, "Help"},
        {kMinimize, "Minimize"},
        {kClose, "Quit (Ctrl+Q)"},
        {kAddFile, "Load a DVD, a DVD folder or an ISO image (Ctrl+O: folder)"},
        {kEffect, "Brightness, saturation, hue and volume"},
        {kCrop, "Crop and zoom"},
        {kTrim, "Trim the highlighted title"},
        {kPreferences, "Preferences"},
        {kSettings, "Settings of the output profile"},
        {kBrowse, "Choose the output folder"},
        {kOpenFolder, "Open the output folder"},
        {kStart, "Convert the checked titles"},
        {kPlay, "Play the highlighted title (Space)"},
        {kPause, "Pause (Space)"},
        {kStop, "Stop"},
        {kPrevious, "Previous title"},
        {kNext, "Next title"},
        {kSnapshot, "Save the picture shown as an image"},
        {kOpenSnapFolder, "Open the snapshot folder"},
    };
    for (const auto& [id, tip] : tips) Button(id)->setToolTip(tip);

    titleLabel_ = new CMyStatic(Q(profiles::AppTitle()), this);
    SetDlgCtrlID(titleLabel_, kTitleLabel);
    titleLabel_->setGeometry(kMainTitleLabel);
    titleLabel_->CopyBackground(&Background());

    seek_ = new CMySliderCtrl(this);
    SetDlgCtrlID(seek_, kSeekSlider);
    seek_->move(kMainSeekSlider);
    seek_->SetImages(FindSkinFile("sliderbk_main1.png"), FindSkinFile("sliderbk_main2.png"),
                     FindSkinFile("thumb.png"));
    seek_->SetRange(0, 1000);
    seek_->SetPos(0);
    positionText_ = AddLabel("", kMainPositionText);
    positionText_->setToolTip("Position / length of the title playing");

    AddLabel("Audio Track:", kMainAudioCaption);
    audioCombo_ = new QComboBox(this);
    audioCombo_->setGeometry(kMainAudioCombo);
    SetDlgCtrlID(audioCombo_, kAudioCombo);
    AddLabel("SubTitle:", kMainSubtitleCaption);
    subtitleCombo_ = new QComboBox(this);
    subtitleCombo_->setGeometry(kMainSubtitleCombo);
    SetDlgCtrlID(subtitleCombo_, kSubtitleCombo);
    AddLabel("Profile:", kMainProfileCaption);
    profileCombo_ = new QComboBox(this);
    profileCombo_->setGeometry(kMainProfileCombo);
    SetDlgCtrlID(profileCombo_, kProfileCombo);
    AddLabel("Output:", kMainOutputCaption);
    outputEdit_ = new QLineEdit(this);
    outputEdit_->setGeometry(kMainOutputEdit);
    SetDlgCtrlID(outputEdit_, kOutputEdit);
    outputEdit_->setText(Q(ThePreferences().strOutFolder));
    merge_ = new CMyCheckBox("Merge into one file", this);
    merge_->setGeometry(kMainMergeCheck);
    SetDlgCtrlID(merge_, kMergeCheck);
    // Only a choice the user makes switches anything; filling a combo does not.
    connect(audioCombo_, &QComboBox::activated, this, [this] { OnTrackChange(true); });
    connect(subtitleCombo_, &QComboBox::activated, this, [this] { OnTrackChange(false); });
    connect(profileCombo_, &QComboBox::activated, this, [this] { OnProfileChange(); });

    list_ = new CColumnTreeCtrl(this);
    SetDlgCtrlID(list_, kTitleList);
    list_->setGeometry(kMainTitleList);
    list_->SetFullRowSelect(true);
    // The names share the first column with the marks of the main feature,
    // copies and decoys (a 16-pixel icon): 20 pixels of the output names'
    // column go to it, so that "Title_04" stays whole and the columns still
    // fit the list.
    list_->InsertColumn(0, "Source file", LVCFMT_LEFT, 120);
    list_->InsertColumn(1, "Original Length", LVCFMT_LEFT, 120);
    list_->InsertColumn(2, "Trimmed Length", LVCFMT_LEFT, 100);
    list_->InsertColumn(3, "Output Format", LVCFMT_LEFT, 100);
    list_->hide();
    connect(list_, &CColumnTreeCtrl::Clicked, this,
            [this](HTREEITEM item, int, QPoint) { OnTitleClick(item); });
    // The keyboard and the previous / next buttons move the highlight too; the
    // track boxes follow it wherever it goes.
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this] { OnTitleClick(list_->GetSelectedItem()); });
    // A double click plays the title; on its output name it renames the output.
    connect(list_, &CColumnTreeCtrl::DoubleClicked, this, [this](HTREEITEM item, int column) {
        if (!ItemData(item)) return;
        if (column == kColumnOutput) return OnRenameOutput(item);
        OnStopPreview();
        OnPlay();
    });

    startPicture_ = new QLabel(this);
    SetDlgCtrlID(startPicture_, kStartPicture);
    startPicture_->setGeometry(kMainTitleList);
    startPicture_->setPixmap(
        QPixmap::fromImage(LoadPicture("getting started.bmp", kMainTitleList.size())));
    startPicture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    videoPicture_ = new QLabel(this);
    SetDlgCtrlID(videoPicture_, kVideoPicture);
    videoPicture_->setGeometry(kMainVideo);
    videoPicture_->setPixmap(QPixmap::fromImage(LoadPicture("video.bmp", kMainVideo.size())));
    videoPicture_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CZoReziveDlg::BuildShortcuts() {
    const struct {
        QKeySequence keys;
        std::function<void()> run;
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OnCommand(kLoadDvdFolder); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { OnCommand(kExit); }},
        {QKeySequence(Qt::Key_F1), [this] { OnCommand(kHelpContent); }},
        {QKeySequence(Qt::Key_F2), [this] { OnRenameOutput(list_->GetSelectedItem()); }},
        {QKeySequence(Qt::CTRL | Qt::Key_M), [this] { OnCommand(kCheckMainOnly); }},
        {QKeySequence(Qt::Key_Space),
         [this] { OnCommand(player_.IsRunning() ? kPause : kPlay); }},
    };
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, this);
        connect(shortcut, &QShortcut::activated, this, s.run);
        shortcuts_.push_back(shortcut);
        if (s.keys == QKeySequence(Qt::CTRL | Qt::Key_Q)) quitShortcut_ = shortcut;
    }
}

void CZoReziveDlg::BuildMenus() {
    struct Item {
        const char* text;  // null: a separator
        int id;
    };
    auto make = [this](std::initializer_list<Item> items) {
        auto* menu = new QMenu(this);
        for (const Item& i : items) {
            if (!i.text) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(i.text);
            a->setData(i.id);
            const int id = i.id;
            connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
        menu->installEventFilter(this);
        menus_.push_back(menu);
    };
    make({{"Load DVD", kLoadDvd},
          {"Load DVD Folder", kLoadDvdFolder},
          {"Load ISO File", kLoadIso},
          {"Properties ", kFileProperties},
          {"Exit", kExit}});
    make({{"Properties", kEditProperties},
          {"Clear All", kClearAll},
          {nullptr, 0},
          {"Check All", kCheckAll},
          {"Uncheck All", kUncheckAll},
          {"Check main feature only\tCtrl+M", kCheckMainOnly}});
    make({{"Trim", kMenuTrim}, {"Crop", kMenuCrop}, {"Effect", kMenuEffect}});
    make({{"Preferences", kMenuPreferences}});
    make({{"Help Content", kHelpContent},
          {"Support", kSupport},
          {nullptr, 0},
          {"Home Page", kHomePage},
          {nullptr, 0},
          {"About", kAbout}});
    make({{"Load DVD", kAddLoadDvd},
          {"Load DVD Folder", kAddLoadDvdFolder},
          {"Load ISO File", kAddLoadIso}});
}

void CZoReziveDlg::LoadProfiles() {
    auto& catalogue = profiles::ProfileCatalogue::Instance();
    std::string warning;
    const bool loaded = catalogue.LoadDefault(&warning);
    if (!warning.empty()) MessageBox(warning);
    if (!loaded) {
        MessageBox("Load Format.xml error");
        if (CMyButton* settings = Button(kSettings)) settings->setEnabled(false);
        return;
    }
    std::lock_guard lock(catalogue.Lock());
    int selected = -1, remembered = -1;
    const std::string& last = ThePreferences().strProfile;
    catalogue.ForEach([&](const profiles::FormatProfile& p) {
        const std::string name = profiles::FieldUtf8(p.ProfileName);
        profileCombo_->addItem(Q(name), p.Index);
        if (p.Index == 1) selected = profileCombo_->count() - 1;
        if (!last.empty() && name == last && remembered < 0) remembered = profileCombo_->count() - 1;
    });
    if (profileCombo_->count() == 0) return;
    // The profile chosen in the last run, while the catalogue still has it;
    // else the one of index 1, else the first one shown.
    if (remembered >= 0) selected = remembered;
    if (selected < 0) selected = 0;
    profileCombo_->setCurrentIndex(selected);
    catalogue.FindByIndex(profileCombo_->itemData(selected).toInt(), current_);
}

namespace {

// The menu bar's buttons, in the order of their menus.
constexpr int kMenuBarButtons[] = {kFileMenu, kEditMenu, kClipMenu, kOptionMenu, kHelpMenu};

}  // namespace

bool CZoReziveDlg::eventFilter(QObject* watched, QEvent* e) {
    // An open menu has the mouse to itself; moved onto another title of the
    // menu bar, that title's menu opens instead, as in any menu bar.
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || e->type() != QEvent::MouseMove) return CSkinDialog::eventFilter(watched, e);
    const auto open = std::find(menus_.begin(), menus_.end(), menu);
    const QPoint global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
    for (int i = 0; i < int(std::size(kMenuBarButtons)); ++i) {
        CMyButton* b = Button(kMenuBarButtons[i]);
        if (!b || !b->isVisible() || !b->rect().contains(b->mapFromGlobal(global))) continue;
        if (open == menus_.end() || open - menus_.begin() == i) break;
        menu->close();
        const int button = kMenuBarButtons[i];
        // Opened once this menu's own closing is over.
        QTimer::singleShot(0, this, [this, i, button] { ShowPopup(i, button); });
        return true;
    }
    return CSkinDialog::eventFilter(watched, e);
}

void CZoReziveDlg::ShowPopup(int menuIndex, int buttonId) {
    QWidget* b = Button(buttonId);
    if (!b || menuIndex >= static_cast<int>(menus_.size())) return;
    activateWindow();
    menus_[menuIndex]->popup(b->mapToGlobal(QPoint(0, b->height())));
}

void CZoReziveDlg::OnCommand(int id) {
    switch (id) {
        case kFileMenu:
            return ShowPopup(0, id);
        case kEditMenu:
            return ShowPopup(1, id);
        case kClipMenu:
            return ShowPopup(2, id);
        case kOptionMenu:
            return ShowPopup(3, id);
        case kHelpMenu:
            return ShowPopup(4, id);
        case kAddFile:
            return ShowPopup(5, id);
        case kLoadDvd:
        case kAddLoadDvd:
            return LoadDvdFrom(PickDrive());
        case kLoadDvdFolder:
        case kAddLoadDvdFolder:
            return LoadDvdFrom(PickFolder());
        case kLoadIso:
        case kAddLoadIso:
            return LoadDvdFrom(PickIsoFile());
        case kFileProperties:
        case kEditProperties:
            return OnProperties();
        case kClearAll:
            return OnClearAll();
        case kCheckAll:
            return SetCheckAll(true);
        case kUncheckAll:
            return SetCheckAll(false);
        case kCheckMainOnly:
            return CheckMainFeatureOnly();
        case kMenuTrim:
        case kTrim:
            return OpenClipEditor(0);
        case kMenuCrop:
        case kCrop:
            return OpenClipEditor(1);
        case kMenuEffect:
        case kEffect:
            return OpenClipEditor(2);
        case kMenuPreferences:
        case kPreferences:
            return OnPreferences();
        case kHelpContent:
            return OpenLocalPath(FindDataFile("help/index.html"));
        case kSupport:
            return OpenWebAddress(CAboutDlg::SupportAddress());
        case kHomePage:
            return OpenWebAddress(CAboutDlg::HomePageAddress());
        case kAbout:
            return OnAbout();
        case kExit:
        case kClose:
            close();
            return;
        case kMinimize:
            showMinimized();
            return;
        case kSettings:
            return OnSettings();
        case kBrowse:
            return OnBrowse();
        case kOpenFolder:
            return OpenLocalPath(outputEdit_->text().toStdString());
        case kStart:
            return OnStart();
        case kPlay:
            return OnPlay();
        case kPause:
            return OnPause();
        case kStop:
            return OnStopPreview();
        case kPrevious:
            return OnPreviousNext(false);
        case kNext:
            return OnPreviousNext(true);
        case kSnapshot:
            return ShowSnapshotNotice(OnSnapshot());
        case kOpenSnapFolder:
            return OpenLocalPath(ThePreferences().strSnapFolder);
        default:
            return;
    }
}

void CZoReziveDlg::reject() {
    // Esc would otherwise close the program at once, losing the loaded disc
    // and every edit; the close button, Exit and Ctrl+Q are the ways out.
}

void CZoReziveDlg::closeEvent(QCloseEvent* e) {
    if (converting_) {
        if (!AskYesNo("A conversion is running. Stop it and quit?")) {
            e->ignore();
            return;
        }
        // The partial file is finished as with Cancel, and named.
        if (conversion_) conversion_->Abandon();
    }
    e->accept();
    done(Rejected);
}

// ---- DVD loading ------------------------------------------------------------------

std::string CZoReziveDlg::PickDrive() {
    QStringList drives;
    std::error_code ec;
    static const std::regex kDrive("sr[0-9]+");
    for (const auto& e : fs::directory_iterator("/dev", ec)) {
        const std::string name = e.path().filename().string();
        if (std::regex_match(name, kDrive)) drives << Q(e.path().string());
    }
    drives.sort();
    if (drives.isEmpty()) {
        MessageBox("No DVD drive found");
        return {};
    }
    bool ok = false;
    const QString drive =
        QInputDialog::getItem(this, "Please Select DVD Folder", "DVD drive:", drives, 0, true, &ok);
    return ok ? drive.trimmed().toStdString() : std::string();
}

std::string CZoReziveDlg::PickFolder() {
    return QFileDialog::getExistingDirectory(this, "Please Select DVD Folder").toStdString();
}

std::string CZoReziveDlg::PickIsoFile() {
    return QFileDialog::getOpenFileName(this, "Load ISO File", QString(),
                                        "DVD images (*.iso *.ISO *.img *.IMG);;All Files (*)")
        .toStdString();
}

void CZoReziveDlg::LoadDvdFrom(const std::string& path) {
    if (path.empty()) return;
    // The graph reads the open DVD, which LoadDvd is about to close; the
    // controls go back to stopped whatever comes of the load.
    OnStopPreview();
    player_.Close();
    // The catalogue says only that the open failed; the user also needs to
    // know which path it was and why.
    if (!LoadDvd(path)) {
        // The old DVD was closed for the new one; its titles must not stay
        // listed over nothing (Play would do nothing, Start would convert
        // nothing and call it done). It opens again when it still can.
        const bool reopened = ReopenLoadedDvd();
        MessageBox(std::string(kOpenDvdErrorText) + "\n" + OpenFailureReason(path) + ": " + path +
                   (reopened ? "\nThe DVD loaded before stays open: " + loadedPath_ : std::string()));
        return;
    }
    if (!player_.Open(OpenDvdHandle(), Window(), &kVideoWell)) {
        // What failed first, then what it means for the disc.
        if (!player_.LastError().text.empty()) MessageBox(player_.LastError().text);
        MessageBox("Load DVD error");
        // Nothing can play or convert from a DVD the preview cannot read.
        CloseDvd();
        ForgetLoadedDvd();
        return;
    }
    if (!player_.SelectTitle(0, -1) && !player_.LastError().text.empty()) MessageBox(player_.LastError().text);
    loadedPath_ = path;

    ClearEntries();
    // An image or a drive shows its volume label; a folder is the VIDEO_TS
    // folder the user picked.
    discLabel_ = DiscLabel(path);
    std::error_code dirError;
    const bool folder = fs::is_directory(path, dirError);
    HTREEITEM root = list_->InsertItem(!folder && !discLabel_.empty() ? Q(discLabel_) : "VIDEO_TS");
    list_->SetCheckState(root, kStateChecked);
    const DvdInfo& info = OpenDvdInfo();
    const std::string ext = profiles::FieldUtf8(current_.FormatExt);
    for (int t : ListedTitles(info)) {
        const std::string name = TitleName(t);
        const QString length = LengthText(info.Titles[t].Duration);
        HTREEITEM entry = list_->InsertItem(
            Q(name) + '\t' + length + '\t' + length + '\t' + Q(OutputName(name, ext)) + '\t', root);
        list_->SetCheckState(entry, kStateChecked);
        auto item = std::make_unique<ConversionItem>();
        item->TitleIndex = t;
        item->ChapterIndex = -1;
        item->Duration = TitleDurationMs(info.Titles[t]);
        item->TrimStart = 0;
        item->TrimLength = item->Duration;
        item->Clip = ClipSettings{};
        // Each title starts with its first tracks; the boxes change them for the
        // highlighted title only.
        const auto audio = AudioTracks(info, t);
        const auto subtitles = SubtitleTracks(info, t);
        item->AudioTrack = audio.empty() ? -1 : audio.front().Value;
        item->SubtitleTrack = subtitles.empty() ? -1 : subtitles.front().Value;
        if (t == 0) {
            CurrentClip.TrimStart = item->TrimStart;
            CurrentClip.TrimLength = item->TrimLength;
            CurrentClip.Clip = item->Clip;
            list_->SelectItem(entry);
        }
        list_->SetItemData(entry, item.get());
        items_.push_back(std::move(item));
    }
    // What most users came for: the disc's feature, found among its copies
    // and decoys, is marked and highlighted; every title stays checked.
    analysis_ = AnalyseDisc(OpenDvdHandle());
    if (HTREEITEM feature = MarkTitles(list_, analysis_)) list_->SelectItem(feature);
    list_->Expand(root);
    startPicture_->hide();
    list_->show();
    previewTitle_ = 0;
    lastClicked_ = SelectedOrFirst();
    ShowEntryTracks(lastClicked_);
    ShowPreviewLength();
}

bool CZoReziveDlg::ReopenLoadedDvd() {
    if (loadedPath_.empty() || !RootEntry()) {
        ForgetLoadedDvd();
        return false;
    }
    // Its notices were shown when it was first loaded.
    const MessageSink previous = SetMessageSink([](const std::string&) {});
    const bool reopened = LoadDvd(loadedPath_) && player_.Open(OpenDvdHandle(), Window(), &kVideoWell);
    SetMessageSink(previous);
    if (!reopened) {
        CloseDvd();
        ForgetLoadedDvd();
        return false;
    }
    player_.SelectTitle(0, -1);
    previewTitle_ = 0;
    ShowPreviewLength();
    return true;
}

void CZoReziveDlg::ForgetLoadedDvd() {
    player_.Close();
    loadedPath_.clear();
    discLabel_.clear();
    ClearEntries();
    audioCombo_->clear();
    subtitleCombo_->clear();
    positionText_->SetWindowText("");
    previewTitle_ = -1;
    list_->hide();
    startPicture_->show();
}

void CZoReziveDlg::ShowPreviewLength() {
    double duration = 0;
    if (player_.Graph() && player_.GetDuration(duration))
        ShowPosition(0, duration);
    else
        positionText_->SetWindowText("");
}

void CZoReziveDlg::ShowEntryTracks(HTREEITEM entry) {
    audioCombo_->clear();
    subtitleCombo_->clear();
    const ConversionItem* item = ItemData(entry);
    if (!item || !OpenDvdHandle()) return;
    const DvdInfo& info = OpenDvdInfo();
    for (const TrackEntry& e : AudioTracks(info, item->TitleIndex))
        audioCombo_->addItem(Q(e.Label), e.Value);
    for (const TrackEntry& e : SubtitleTracks(info, item->TitleIndex))
        subtitleCombo_->addItem(Q(e.Label), e.Value);
    subtitleCombo_->addItem("None", -1);
    const auto show = [](QComboBox* combo, int track, int& global) {
        const int row = std::max(0, combo->findData(track));
        combo->setCurrentIndex(combo->count() > 0 ? row : -1);
        if (combo->count() > 0) global = combo->itemData(row).toInt();
    };
    // The globals follow the highlighted entry: the clip editor opens on it.
    show(audioCombo_, item->AudioTrack.value_or(-1), SelectedAudioStream);
    show(subtitleCombo_, item->SubtitleTrack.value_or(-1), SelectedSubtitleStream);
}

void CZoReziveDlg::ApplyTracks(const ConversionItem& item, bool audio, bool subtitle) {
    StreamTable streams;
    if (!player_.ListStreams(streams)) return;
    if (audio)
        for (int index : StreamsOfTrack(streams, TrackKind::Audio, item.AudioTrack.value_or(-1)))
            player_.EnableStream(index, true);
    if (!subtitle) return;
    const auto shown = StreamsOfTrack(streams, TrackKind::Subtitle, item.SubtitleTrack.value_or(-1));
    for (int index : shown) player_.EnableStream(index, true);
    // "None", or a track this title lacks: no subpicture is burned in.
    if (shown.empty())
        for (int i = 0; i < streams.subtitleCount; ++i)
            player_.EnableStream(streams.subtitle[i].index, false);
}

// ---- The title list ---------------------------------------------------------------

HTREEITEM CZoReziveDlg::RootEntry() const {
    return list_->GetRootItem();
}

ConversionItem* CZoReziveDlg::ItemData(HTREEITEM item) const {
    return item ? list_->GetItemData(item) : nullptr;
}

void CZoReziveDlg::ClearEntries() {
    lastClicked_ = nullptr;
    // The entries go first: they point at the data.
    if (list_) list_->DeleteAllItems();
    items_.clear();
}

int CZoReziveDlg::EditedEntries() const {
    HTREEITEM root = RootEntry();
    if (!root) return 0;
    std::vector<HTREEITEM> entries;
    CollectEntries(list_, root, entries);
    const std::string ext = profiles::FieldUtf8(current_.FormatExt);
    int edited = 0;
    for (HTREEITEM e : entries) {
        const ConversionItem* item = ItemData(e);
        if (!item) continue;
        const bool trimmed = item->TrimStart != 0 || item->TrimLength != item->Duration;
        const bool renamed = list_->GetItemText(e, kColumnOutput).toStdString() !=
                             OutputName(list_->GetItemText(e, kColumnSource).toStdString(), ext);
        if (trimmed || renamed) ++edited;
    }
    return edited;
}

void CZoReziveDlg::OnClearAll() {
    // Trims and output names are work of the user's that a new load does not
    // bring back.
    if (const int edited = EditedEntries();
        edited > 0 && !AskYesNo("Clear the list? The trims and output names of " + std::to_string(edited) +
                                (edited == 1 ? " title are" : " titles are") + " lost."))
        return;
    ClearEntries();
    audioCombo_->clear();
    subtitleCombo_->clear();
}

void CZoReziveDlg::SetCheckAll(bool checked) {
    HTREEITEM root = RootEntry();
    if (!root) return;
    const int state = checked ? kStateChecked : kStateUnchecked;
    list_->SetCheckState(root, state);
    list_->CheckSubtree(root, state);
}

HTREEITEM CZoReziveDlg::MainFeatureEntry() const {
    HTREEITEM root = RootEntry();
    for (HTREEITEM e = root ? list_->GetChildItem(root) : nullptr; e; e = list_->GetNextSiblingItem(e))
        if (const ConversionItem* item = ItemData(e); item && item->TitleIndex == analysis_.Main) return e;
    return nullptr;
}

void CZoReziveDlg::CheckMainFeatureOnly() {
    HTREEITEM feature = MainFeatureEntry();
    if (!feature) {
        MessageBox(RootEntry() ? "No main feature was found among the titles listed."
                               : "Nothing to check: load a DVD first (File, Load DVD Folder).");
        return;
    }
    SetCheckAll(false);
    // As a click on its box: the root follows (checked when it is the only title).
    list_->ToggleCheck(feature);
    list_->SelectItem(feature);
}

HTREEITEM CZoReziveDlg::SelectedOrFirst() const {
    if (HTREEITEM selected = list_->GetSelectedItem()) return selected;
    HTREEITEM root = RootEntry();
    return root ? list_->GetChildItem(root) : nullptr;
}

void CZoReziveDlg::OnTitleClick(HTREEITEM item) {
    // The root names no title: the boxes keep the last title's tracks, and
    // changes in them still go to that title.
    if (!ItemData(item) || item == lastClicked_) return;
    lastClicked_ = item;
    ShowEntryTracks(item);
}

void CZoReziveDlg::OnProfileChange() {
    const int row = profileCombo_->currentIndex();
    if (row < 0) return;
    const int index = profileCombo_->itemData(row).toInt();
    if (index == current_.Index) return;
    profiles::FormatProfile picked{};
    if (!profiles::ProfileCatalogue::Instance().FindByIndex(index, picked)) {
        MessageBox("Cann`t get format");
        return;
    }
    current_ = picked;
    SaveProfileChoice(profiles::FieldUtf8(current_.ProfileName));
    HTREEITEM root = RootEntry();
    if (!root || !list_->ItemHasChildren(root)) return;
    std::vector<HTREEITEM> entries;
    CollectEntries(list_, root, entries);
    const std::string ext = profiles::FieldUtf8(current_.FormatExt);
    for (HTREEITEM e : entries) {
        // Only the extension changes: a name the user gave the output stays.
        const fs::path output = list_->GetItemText(e, kColumnOutput).toStdString();
        const std::string stem = output.empty()
                                     ? list_->GetItemText(e, kColumnSource).toStdString()
                                     : output.stem().string();
        list_->SetItemText(e, kColumnOutput, Q(OutputName(stem, ext)));
    }
}

void CZoReziveDlg::OnTrackChange(bool audio) {
    QComboBox* combo = audio ? audioCombo_ : subtitleCombo_;
    const int row = combo->currentIndex();
    ConversionItem* item = ItemData(lastClicked_);
    if (row < 0 || !item) return;
    // The choice belongs to the title the boxes show, whatever the preview plays.
    const int id = combo->itemData(row).toInt();
    (audio ? item->AudioTrack : item->SubtitleTrack) = id;
    (audio ? SelectedAudioStream : SelectedSubtitleStream) = id;
    if (item->TitleIndex == previewTitle_) ApplyTracks(*item, audio, !audio);
}

// ---- Output and dialogs -----------------------------------------------------------

void CZoReziveDlg::OnStart() {
    HTREEITEM root = RootEntry();
    if (!root || !list_->ItemHasChildren(root)) {
        MessageBox("Nothing to convert: load a DVD first (File, Load DVD Folder).");
        return;
    }
    const std::string folder = outputEdit_->text().toStdString();
    std::error_code ec;
    const bool create = !folder.empty() && !fs::exists(folder, ec) &&
                        AskYesNo("The output folder does not exist:\n" + folder + "\nCreate it?");
    if (create) PrepareOutputFolder(folder, true);
    if (const std::string why = OutputFolderProblem(folder); !why.empty()) {
        MessageBox("Invalid output directory\n" + why);
        return;
    }
    if (folder != ThePreferences().strOutFolder) SaveOutFolder(folder);
    const bool merge = merge_->isChecked();
    ConverDlgOptions options;
    // A merged file is named after the disc, as the CLI names it.
    options.mergedName = MergedOutputName(discLabel_, profiles::FieldUtf8(current_.FormatExt));
    options.outFolder = ThePreferences().strOutFolder;
    options.action = ThePreferences().strAction;
    JobPlan plan = PlanFromTitleList(*list_, merge, options, CurrentClip.Clip);
    if (plan.CheckedCount() == 0) {
        MessageBox("Nothing to convert: check the titles to convert in the list.");
        return;
    }
    if (!ResolveExistingOutputs(plan)) return;
    OnStopPreview();
    if (conversionHook_) conversionHook_(options);
    CConverDlg dlg(this, std::move(plan), current_.Settings, options);
    RunConversion(dlg);
}

void CZoReziveDlg::RunConversion(CConverDlg& dlg) {
    // Not modal to this window: a modal dialog would leave this window's close
    // box and Ctrl+Q without effect, while both must still ask and quit. The
    // rest of the window waits for the job instead.
    std::vector<QWidget*> disabled;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow() && w->isEnabled()) {
            w->setEnabled(false);
            disabled.push_back(w);
        }
    for (QShortcut* s : shortcuts_)
        if (s != quitShortcut_) s->setEnabled(false);
    converting_ = true;
    conversion_ = &dlg;
    dlg.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
    dlg.show();
    if (dlg.isVisible()) loop.exec();
    conversion_ = nullptr;
    converting_ = false;
    for (QWidget* w : disabled) w->setEnabled(true);
    for (QShortcut* s : shortcuts_) s->setEnabled(true);
}

std::string OutputFolderProblem(const std::string& folder) {
    if (folder.empty()) return "No output folder is given.";
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status)) return "It does not exist: " + folder;
    if (!fs::is_directory(status)) return "It is a file, not a folder: " + folder;
    // Found out now rather than as the first file fails.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return std::string(errno == EACCES ? "Permission denied" : std::strerror(errno)) +
               ": files cannot be written into " + folder;
    return {};
}

bool CZoReziveDlg::ResolveExistingOutputs(JobPlan& plan) {
    const std::vector<std::string> existing = ExistingOutputs(plan);
    if (existing.empty()) return true;
    std::string names;
    for (const std::string& n : existing) names += "\n" + n;
    const int answer =
        Ask("These files exist already in " + plan.outFolder + ":" + names, {"Overwrite", "Number the new files", "Cancel"});
    if (answer == 0) return true;
    if (answer != 1) return false;
    NumberExistingOutputs(plan);
    // The list shows the names the files get.
    if (plan.merge) return true;
    HTREEITEM root = RootEntry();
    std::size_t i = 0;
    for (HTREEITEM e = root ? list_->GetChildItem(root) : nullptr; e && i < plan.entries.size();
         e = list_->GetNextSiblingItem(e)) {
        if (!ItemData(e)) continue;
        list_->SetItemText(e, kColumnOutput, Q(plan.entries[i++].outputName));
    }
    return true;
}

void CZoReziveDlg::OnRenameOutput(HTREEITEM entry) {
    if (!ItemData(entry)) return;
    const QString current = list_->GetItemText(entry, kColumnOutput);
    bool ok = false;
    QString name = QInputDialog::getText(this, "Output name", "File name:", QLineEdit::Normal,
                                         current, &ok)
                       .trimmed();
    if (!ok || name.isEmpty() || name == current) return;
    if (name.contains('/') || name == "." || name == "..") {
        MessageBox("A file name cannot contain \"/\".");
        return;
    }
    // The profile decides the container; its extension stays on the name.
    const std::string ext = profiles::FieldUtf8(current_.FormatExt);
    if (!ext.empty() && !name.endsWith(Q(ext), Qt::CaseInsensitive)) name += Q(ext);
    list_->SetItemText(entry, kColumnOutput, name);
}

void CZoReziveDlg::OnSettings() {
    CSettingsDlg dlg(current_, this);
    if (dlg.exec() != QDialog::Accepted) return;
    current_ = dlg.Profile();
    profiles::FormatProfile check{};
    if (!profiles::ProfileCatalogue::Instance().FindByIndex(current_.Index, check))
        MessageBox("get format error");
}

void CZoReziveDlg::OnBrowse() {
    const QString folder =
        QFileDialog::getExistingDirectory(nullptr, "Browser", outputEdit_->text());
    if (folder.isEmpty()) return;
    SaveOutFolder(folder.toStdString());
    outputEdit_->setText(folder);
}

void CZoReziveDlg::OnPreferences() {
    CPreferencesDlg dlg(this);
    if (dlg.exec() == QDialog::Accepted) outputEdit_->setText(Q(ThePreferences().strOutFolder));
}

void CZoReziveDlg::OnProperties() {
    StreamTable streams;
    if (!player_.ListStreams(streams)) return;
    CProperties(streams, this, SelectedAudioStream).exec();
}

void CZoReziveDlg::OnAbout() {
    CAboutDlg(this).exec();
}

void CZoReziveDlg::ShowSnapshotNotice(const std::string& path) {
    // A folder that cannot take the picture is a fault to fix, not a passing
    // notice.
    if (path.empty() && snapshotError_.rfind("No picture", 0) != 0) {
        MessageBox(snapshotError_);
        return;
    }
    // The caption says where the picture went for a few seconds, then gives
    // the title back. The folder is shortened in its middle when the caption
    // has no room for all of it; the whole path is its tooltip.
    const QFontMetrics metrics = titleLabel_->fontMetrics();
    const int room = titleLabel_->width() - 4;
    QString text = Q(snapshotError_);
    if (!path.empty()) {
        QString folder = Q(fs::path(path).parent_path().string());
        const QString home = QDir::homePath();
        if (!home.isEmpty() && (folder == home || folder.startsWith(home + "/")))
            folder.replace(0, home.size(), "~");
        const QString name = "/" + Q(fs::path(path).filename().string());
        // The file's name always whole; the folder as much of it as fits.
        for (const QString& prefix : {QString("Snapshot saved: "), QString("Saved: ")}) {
            const int left = room - metrics.horizontalAdvance(prefix + name);
            text = prefix + metrics.elidedText(folder, Qt::ElideMiddle, std::max(left, 0)) + name;
            if (metrics.horizontalAdvance(prefix + folder + name) <= room) break;
        }
    }
    titleLabel_->SetWindowText(metrics.elidedText(text, Qt::ElideMiddle, room));
    titleLabel_->setToolTip(Q(path));
    snapshotNotice_.start(5000);
}

void CZoReziveDlg::OpenClipEditor(int page) {
    HTREEITEM entry = SelectedOrFirst();
    if (!entry) {
        static const char* const kActions[] = {"Trim", "Crop", "Effect"};
        MessageBox(std::string(kActions[std::clamp(page, 0, 2)]) +
                   " needs a title: load a DVD and select one of its titles first");
        return;
    }
    ConversionItem* item = ItemData(entry);
    if (!item) {
        MessageBox("GetItemData error");
        return;
    }
    OnStopPreview();
    item->Clip = CurrentClip.Clip;
    {
        CCropDlg dlg(*item, current_.Settings, page, this);
        dlg.exec();
    }
    CurrentClip.Clip = item->Clip;
    list_->SetItemText(entry, kColumnTrimmed, LengthText(double(item->TrimLength)));
}

bool CZoReziveDlg::OpenUrl(const QUrl& url) {
    if (opener_) return opener_(url);
    if (QDesktopServices::openUrl(url)) return true;
    // Without a desktop opener, any browser the system names will do for a page.
    if (url.scheme() != "file" || url.path().endsWith(".html"))
        for (const char* browser : {"x-www-browser", "sensible-browser", "firefox", "chromium"})
            if (QProcess::startDetached(browser, {url.toString()})) return true;
    return false;
}

void CZoReziveDlg::OpenWebAddress(const QString& address) {
    if (address.isEmpty()) {
        MessageBox("No address is set for this page.");
        return;
    }
    const QUrl url = QUrl::fromUserInput(address);
    if (!OpenUrl(url))
        MessageBox("Nothing on this system could open " + url.toString().toStdString() +
                   "\nOpen it with a web browser.");
}

void CZoReziveDlg::OpenLocalPath(const std::string& path) {
    if (path.empty()) {
        MessageBox("The file or folder to open was not found.");
        return;
    }
    // Data files are found relative to the working directory; the desktop's
    // opener runs elsewhere and needs the whole path.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(Q(path)).absoluteFilePath());
    if (!OpenUrl(url))
        MessageBox("Nothing on this system could open " + url.toLocalFile().toStdString());
}

// ---- Painting ---------------------------------------------------------------------

void CZoReziveDlg::paintEvent(QPaintEvent* e) {
    CSkinDialog::paintEvent(e);
    if (!e->rect().intersects(kVideoArea) || !player_.Graph() || player_.IsStopped()) return;
    QPainter p(this);
    QtDrawContext dc(p);
    player_.Repaint(Window(), &dc);
}
