// The main window on the authored DVDs: loading fills the title list and the
// track combos, profiles rename the outputs, the transport controls drive the
// preview, snapshots land in the snapshot folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../fixtures/fixtures.h"
#include "dvd/catalogue.h"
#include "pipelines/conversion_job.h"
#include "pipelines/filter_factory.h"
#include "platform/framework/graph.h"
#include "platform/framework/interfaces.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "profiles/profile.h"
#include "ui/clip/crop_dlg.h"
#include "ui/convert/conver_dlg.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/properties_dlg.h"
#include "ui/dialogs/settings_dlg.h"
#include "ui/main/zo_rezive_dlg.h"
#include "main_test_app.h"
#include "ui/prefs/preferences.h"
#include "ui/prefs/preferences_dlg.h"
#include "ui/skin/my_button.h"
#include "ui/skin/my_check_box.h"
#include "ui/skin/my_slider_ctrl.h"
#include "ui/skin/my_static.h"

namespace fs = std::filesystem;
using namespace main_ids;

namespace {

// Every test calls this before making any widget. MainTestApp builds a single QApplication on its
// first call and later calls return that same one, so the program name from the first call is the
// one used.
QApplication& App() {
    return MainTestApp("main_window_tests");
}

// Processes events in slices of up to 10 ms until `ms` milliseconds have passed. The do-while runs
// at least one pass, so Pump() with no argument still handles what is already posted, such as show
// and layout events. Pump(50) keeps going until 50 ms have gone by.
void Pump(int ms = 0) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

// Runs `inside` on the first modal dialog that opens, after it has opened.
template <class Dialog, class F>
void OnModal(F inside) {
    // singleShot(0) queues the lambda, so it runs only once an event loop turns. That happens
    // inside the modal dialog's own loop, opened by the command the test issues next. OnModal must
    // therefore be called before that command, not after it.
    QTimer::singleShot(0, [inside] {
        QWidget* w = nullptr;
        // WaitFor pumps events while it polls. Its result is not checked here because a null `w`
        // falls into the failure branch below.
        WaitFor([&] { return (w = QApplication::activeModalWidget()) != nullptr; }, 5000);
        // Only a dialog of the expected class is handed to `inside`. Any other modal widget, or
        // none at all, is a failure.
        auto* dlg = dynamic_cast<Dialog*>(w);
        if (!dlg) {
            ADD_FAILURE() << "no dialog of the expected kind";
            // Closing the wrong dialog ends its modal loop, so the command that opened it returns
            // and the test can go on instead of waiting.
            if (w) w->close();
            return;
        }
        // `inside` has to end the dialog itself, with accept, reject or the dialog's OK. Otherwise
        // the command that opened it does not return.
        inside(dlg);
    });
}

// Each test gets a freshly built and shown main window. Every message the program would show the
// user is captured into messages_ rather than displayed, and the earlier sink is restored
// afterwards.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        // SetMessageSink returns the sink it replaces. It is kept in previous_ so TearDown can put
        // it back.
        previous_ = SetMessageSink([this](const std::string& t) { messages_.push_back(t); });
        // Every test starts as a first run would, on the catalogue's default profile.
        profiles::LoadAppSettings();
        // Storing an empty profile choice means a choice saved by an earlier test in this process,
        // such as the remembering test below, cannot carry over into this window.
        SaveProfileChoice(ThePreferences(), PreferencesKey(), "");
        // The window is built only after the settings are reset, so the constructor reads the
        // reset profile choice.
        dlg_ = std::make_unique<CZoReziveDlg>();
        dlg_->show();
        // One pass of events makes the shown window's visibility and geometry settle before the
        // test checks them.
        Pump();
    }
    void TearDown() override {
        // The window is destroyed while the capturing sink is still in place, so anything it
        // reports while closing lands in messages_ and not in the real sink.
        dlg_.reset();
        SetMessageSink(previous_);
    }

    // Loads the PAL disc folder and insists it loaded silently. An ASSERT in a void helper returns
    // from the helper only, so the calling test keeps running after a failure here.
    // messages_.front() is evaluated only when the assertion fails, which is exactly when the
    // vector is not empty.
    void LoadPal() {
        dlg_->LoadDvdFrom(fixtures::PalFolder().string());
        ASSERT_TRUE(messages_.empty()) << messages_.front();
        ASSERT_NE(dlg_->RootEntry(), nullptr);
    }
    // Returns each combo row's visible text in order, so a whole combo can be compared with one
    // expected vector.
    std::vector<std::string> Texts(QComboBox* c) {
        std::vector<std::string> out;
        for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
        return out;
    }
    // Returns the i-th title row under the root, counting from 0. Entry(2) takes the root's first
    // child and steps to the next sibling twice. It gives null when the list has fewer than i + 1
    // titles or when no DVD is loaded.
    HTREEITEM Entry(int i) {
        CColumnTreeCtrl* list = dlg_->TitleList();
        HTREEITEM e = list->GetChildItem(dlg_->RootEntry());
        while (e && i-- > 0) e = list->GetNextSiblingItem(e);
        return e;
    }
    // Returns a title row's text by column. The tests use column 0 for the title name, 1 for the
    // full length, 2 for the trimmed length and 3 for the output file name.
    std::string Text(HTREEITEM e, int column) {
        return dlg_->TitleList()->GetItemText(e, column).toStdString();
    }
    // Counts the direct children of `e` by walking its sibling chain. A null first child gives 0.
    int Children(HTREEITEM e) {
        int n = 0;
        for (HTREEITEM c = dlg_->TitleList()->GetChildItem(e); c;
             c = dlg_->TitleList()->GetNextSiblingItem(c))
            ++n;
        return n;
    }
    // Returns the row's check state, compared against kStateChecked or kStateUnchecked.
    int Check(HTREEITEM e) { return dlg_->TitleList()->GetCheckState(e); }
    // Returns the current profile's file extension as UTF-8. An untouched output name is the title
    // name followed by this text.
    std::string Ext() { return profiles::FieldUtf8(dlg_->CurrentProfile().FormatExt); }

    std::vector<std::string> messages_;
    MessageSink previous_;
    std::unique_ptr<CZoReziveDlg> dlg_;
};

// A fresh window before any load: the list is hidden behind the getting-started picture, and the
// profile at catalogue index 1 is chosen. The combo has one row per catalogue profile, and its row
// data is the catalogue index.
TEST_F(MainWindowTest, StartsWithTheGettingStartedPictureAndTheSecondProfile) {
    EXPECT_FALSE(dlg_->TitleList()->isVisible());
    EXPECT_TRUE(dlg_->StartPicture()->isVisible());
    EXPECT_TRUE(dlg_->VideoPicture()->isVisible());
    // Index 1 is the second profile in the catalogue, as the test's name says.
    EXPECT_EQ(dlg_->CurrentProfile().Index, 1);
    EXPECT_EQ(dlg_->ProfileCombo()->currentData().toInt(), 1);
    EXPECT_EQ(static_cast<size_t>(dlg_->ProfileCombo()->count()),
              profiles::ProfileCatalogue::Instance().Count());
    EXPECT_TRUE(dlg_->Button(kPlay)->isVisible());
    EXPECT_FALSE(dlg_->Button(kPause)->isVisible());
    EXPECT_EQ(dlg_->size(), QSize(820, 545));
}

// The PAL disc has three titles of 6, 4 and 4 seconds. Each loads checked, untrimmed and with
// default clip settings, and the first one is selected.
TEST_F(MainWindowTest, LoadingThePalFolderListsItsTitlesAndTheFirstTitlesTracks) {
    LoadPal();
    HTREEITEM root = dlg_->RootEntry();
    EXPECT_EQ(Text(root, 0), "VIDEO_TS");
    ASSERT_EQ(Children(root), 3);
    const char* lengths[] = {"00:00:06", "00:00:04", "00:00:04"};
    for (int i = 0; i < 3; ++i) {
        HTREEITEM e = Entry(i);
        const std::string name = TitleName(i);
        EXPECT_EQ(Text(e, 0), name);
        // With no trim, the full-length column (1) and the trimmed-length column (2) show the same
        // text.
        EXPECT_EQ(Text(e, 1), lengths[i]);
        EXPECT_EQ(Text(e, 2), lengths[i]);
        EXPECT_EQ(Text(e, 3), name + Ext());
        EXPECT_EQ(Check(e), kStateChecked);
        ConversionItem* item = dlg_->ItemData(e);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->TitleIndex, i);
        // A ChapterIndex of -1 marks an entry that stands for a whole title rather than one
        // chapter.
        EXPECT_EQ(item->ChapterIndex, -1);
        EXPECT_EQ(item->TrimStart, 0);
        // Durations and trims are in milliseconds. The untrimmed span runs from 0 for the whole
        // duration, which for the first title is about 6000 ms, allowing 100 ms either way.
        EXPECT_EQ(item->TrimLength, item->Duration);
        EXPECT_NEAR(static_cast<double>(item->Duration), i == 0 ? 6000 : 4000, 100);
        EXPECT_EQ(item->Clip, ClipSettings{});
    }
    EXPECT_TRUE(dlg_->TitleList()->isVisible());
    EXPECT_FALSE(dlg_->StartPicture()->isVisible());
    EXPECT_EQ(dlg_->TitleList()->GetSelectedItem(), Entry(0));
    // The shared CurrentClip follows the selected entry, so right after the load it carries the
    // first title's full length.
    EXPECT_EQ(CurrentClip.TrimLength, dlg_->ItemData(Entry(0))->Duration);

    EXPECT_EQ(Texts(dlg_->AudioCombo()),
              (std::vector<std::string>{"English(AC3 6ch)", "French(MP2 2ch)"}));
    // Each audio row's data is its stream id. The French MPEG track is 0xC000, while the selected
    // streams checked below are the first row's ids.
    EXPECT_EQ(dlg_->AudioCombo()->itemData(1).toInt(), 0xC000);
    EXPECT_EQ(Texts(dlg_->SubtitleCombo()),
              (std::vector<std::string>{"English", "German", "None"}));
    EXPECT_EQ(SelectedAudioStream, 0xBD80);
    EXPECT_EQ(SelectedSubtitleStream, 0xBD20);
}

// A real mouse click in the middle of the third row's rectangle must select that row and refill
// the track combos with that title's only audio track.
TEST_F(MainWindowTest, AClickOnATitleRowShowsThatTitlesTracks) {
    LoadPal();
    CColumnTreeCtrl* list = dlg_->TitleList();
    const QRect row = list->visualItemRect(Entry(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(row.center().x(), row.center().y()));
    // Pumping lets the click's selection signal reach the window before the combos are read.
    Pump();
    EXPECT_EQ(list->GetSelectedItem(), Entry(2));
    EXPECT_EQ(Texts(dlg_->AudioCombo()), (std::vector<std::string>{"English(DTS 6ch)"}));
    EXPECT_EQ(SelectedAudioStream, 0xBD88);
}

// OnTitleClick refills the combos only when the clicked entry differs from the last one handled.
// The test proves this by clearing the audio combo and clicking the same entry again, which must
// leave it empty.
TEST_F(MainWindowTest, ClickingAnotherTitleRefillsTheTrackCombosOnce) {
    LoadPal();
    // The second title has one LPCM audio track and no subtitles, so its subtitle combo holds only
    // "None".
    dlg_->OnTitleClick(Entry(1));
    EXPECT_EQ(Texts(dlg_->AudioCombo()), (std::vector<std::string>{"English(LPCM 2ch)"}));
    EXPECT_EQ(Texts(dlg_->SubtitleCombo()), (std::vector<std::string>{"None"}));
    EXPECT_EQ(SelectedAudioStream, 0xBDA0);
    // The same entry again: the combos are left as they are.
    dlg_->AudioCombo()->clear();
    // Same entry as before, so no refill: the count stays at the 0 the clear left.
    dlg_->OnTitleClick(Entry(1));
    EXPECT_EQ(dlg_->AudioCombo()->count(), 0);
    // Elsewhere and back refills.
    dlg_->OnTitleClick(Entry(2));
    EXPECT_EQ(Texts(dlg_->AudioCombo()), (std::vector<std::string>{"English(DTS 6ch)"}));
    dlg_->OnTitleClick(Entry(1));
    // Coming back from Entry(2) counts as a change, so the combo is refilled with the second
    // title's single track.
    EXPECT_EQ(dlg_->AudioCombo()->count(), 1);
    // The root names no title and changes nothing.
    dlg_->OnTitleClick(dlg_->RootEntry());
    // A click on the root names no title. The combos keep the second title's tracks from the click
    // before.
    EXPECT_EQ(Texts(dlg_->AudioCombo()), (std::vector<std::string>{"English(LPCM 2ch)"}));
}

TEST_F(MainWindowTest, AnEncryptedDiscSaysSoWhenLoaded) {
    // Its first title's packets say scrambled (tests/fixtures/author_discs.sh).
    dlg_->LoadDvdFrom((fixtures::Dir() / "discs" / "scrambled").string());
    // A scrambled disc still loads and lists its three titles. The only sign of the problem is a
    // single message, given during the load, that no decryption library is installed.
    EXPECT_EQ(messages_,
              (std::vector<std::string>{"This DVD is encrypted and no decryption library (libdvdcss) is installed"}));
    ASSERT_NE(dlg_->RootEntry(), nullptr);
    EXPECT_EQ(Children(dlg_->RootEntry()), 3);
}

// Three failing loads. A missing path leaves nothing loaded. A damaged information file names that
// file. A file that is no disc reopens the disc loaded before. When that disc is gone too, the
// window falls back to its empty first-run state.
TEST_F(MainWindowTest, BadPathsSayOpenDvdErrorAndKeepTheDvdLoadedBefore) {
    const std::string missing = (fixtures::Dir() / "no-such-disc").string();
    dlg_->LoadDvdFrom(missing);
    EXPECT_EQ(messages_,
              (std::vector<std::string>{"Open DVD error\nno such file or folder: " + missing}));
    EXPECT_EQ(dlg_->RootEntry(), nullptr);
    EXPECT_FALSE(dlg_->TitleList()->isVisible());

    // A disc whose information file is cut short: the reason names the file.
    messages_.clear();
    // Copies the NTSC folder and cuts VTS_01_0.IFO to 5000 bytes, so the load fails on that one
    // file while the rest of the disc is intact.
    const fs::path cut = fixtures::WorkDir() / "main-window-cut-ifo";
    fs::remove_all(cut);
    fs::copy(fixtures::NtscFolder(), cut, fs::copy_options::recursive);
    fs::resize_file(cut / "VIDEO_TS" / "VTS_01_0.IFO", 5000);
    dlg_->LoadDvdFrom(cut.string());
    EXPECT_EQ(messages_, (std::vector<std::string>{"Open DVD error\nVTS_01_0.IFO is damaged (it is cut short): " +
                                                   cut.string()}));
    fs::remove_all(cut);

    messages_.clear();
    LoadPal();
    // This edit is checked again after the failed load. It shows the earlier list came back with
    // the user's trim, not freshly built with a trim of 0.
    dlg_->ItemData(Entry(1))->TrimStart = 1000;  // an edit of the user's
    dlg_->OnPlay();
    // A file that is no DVD at all, while a title plays: the DVD loaded
    // before is open again, its list and edits as they were, and it plays.
    const std::string picture = (fixtures::WorkDir() / "sub-en.png").string();
    // A PNG picture is neither an ISO 9660 nor a UDF image. The error text adds which DVD stays
    // open.
    dlg_->LoadDvdFrom(picture);
    EXPECT_EQ(messages_, (std::vector<std::string>{"Open DVD error\nnot an ISO 9660 or UDF image: " + picture +
                                                   "\nThe DVD loaded before stays open: " +
                                                   fixtures::PalFolder().string()}));
    // The preview that was playing when the load was tried is stopped. The play button shows again
    // and the position timer is off.
    EXPECT_TRUE(dlg_->Button(kPlay)->isVisible());
    EXPECT_FALSE(dlg_->PositionTimerRunning());
    ASSERT_NE(dlg_->RootEntry(), nullptr);
    EXPECT_EQ(Children(dlg_->RootEntry()), 3);
    EXPECT_EQ(dlg_->ItemData(Entry(1))->TrimStart, 1000);
    // A non-zero handle means a disc is open again, so the following Play can start.
    EXPECT_NE(OpenDvdHandle(), 0);
    dlg_->OnPlay();
    EXPECT_TRUE(dlg_->Player().IsRunning());
    dlg_->OnStopPreview();

    // The DVD loaded before is gone as well: nothing is left listed that
    // could not be played or converted.
    messages_.clear();
    // Loads a copy of the NTSC disc and then deletes it. The next bad load has nothing left to
    // fall back to.
    const fs::path gone = fixtures::WorkDir() / "main-window-gone";
    fs::remove_all(gone);
    fs::copy(fixtures::NtscFolder(), gone, fs::copy_options::recursive);
    dlg_->LoadDvdFrom(gone.string());
    ASSERT_TRUE(messages_.empty()) << messages_.front();
    fs::remove_all(gone);
    dlg_->LoadDvdFrom(picture);
    // No second line about the previous DVD, because reopening it failed.
    EXPECT_EQ(messages_, (std::vector<std::string>{"Open DVD error\nnot an ISO 9660 or UDF image: " + picture}));
    // A zero handle means no disc is open. The list, combos and position readout are all emptied
    // to match.
    EXPECT_EQ(OpenDvdHandle(), 0);
    EXPECT_EQ(dlg_->RootEntry(), nullptr);
    EXPECT_FALSE(dlg_->TitleList()->isVisible());
    EXPECT_TRUE(dlg_->StartPicture()->isVisible());
    EXPECT_EQ(dlg_->AudioCombo()->count(), 0);
    EXPECT_TRUE(dlg_->PositionText().isEmpty());
    messages_.clear();
    // With nothing loaded, Play changes nothing, a snapshot returns an empty path, and Start
    // reports that there is nothing to convert.
    dlg_->OnPlay();
    EXPECT_TRUE(dlg_->Button(kPlay)->isVisible());
    EXPECT_TRUE(dlg_->OnSnapshot().empty());
    dlg_->OnStart();
    EXPECT_EQ(messages_,
              (std::vector<std::string>{"Nothing to convert: load a DVD first (File, Load DVD Folder)."}));
}

// The player's length follows the DVD just loaded, rounded to the second.
TEST_F(MainWindowTest, ThePlayersLengthIsTheNewDiscsAfterLoadingAnother) {
    // The readout reads "position / length". After the NTSC load replaces the playing PAL disc, it
    // must restart at 00:00:00 with the new disc's length.
    LoadPal();
    dlg_->OnPlay();
    ASSERT_TRUE(WaitFor([&] { return !dlg_->PositionText().isEmpty(); }, 3000));
    EXPECT_TRUE(dlg_->PositionText().endsWith("/ 00:00:06")) << dlg_->PositionText().toStdString();
    dlg_->LoadDvdFrom(fixtures::NtscFolder().string());
    ASSERT_TRUE(messages_.empty()) << messages_.front();
    double duration = 0;
    ASSERT_TRUE(dlg_->Player().GetDuration(duration));
    // FormatJobTime is given units of a ten-millionth of a second. The duration in seconds is
    // rounded first, so 5.6 s becomes 6 and then 60,000,000.
    const std::string length = FormatJobTime(std::llround(duration) * 10000000);
    EXPECT_EQ(dlg_->PositionText().toStdString(), "00:00:00 / " + length);
    // Proves the readout really changed and is not still showing the PAL title's 6 seconds.
    EXPECT_NE(length, "00:00:06");
}

// The PAL ISO image, the PAL VIDEO_TS folder itself and the NTSC ISO must each load like a disc
// folder, each replacing the one before.
TEST_F(MainWindowTest, TheIsoImageAndTheVideoTsFolderLoadLikeTheDiscFolder) {
    for (const fs::path& path :
         {fixtures::PalIso(), fixtures::PalFolder() / "VIDEO_TS", fixtures::NtscIso()}) {
        dlg_->LoadDvdFrom(path.string());
        ASSERT_TRUE(messages_.empty()) << path << ": " << messages_.front();
        ASSERT_NE(dlg_->RootEntry(), nullptr);
        // The NTSC disc's second title lasts 2 s and is left out.
        EXPECT_EQ(Children(dlg_->RootEntry()), path == fixtures::NtscIso() ? 2 : 3) << path;
    }
    // After the NTSC load, list position 1 holds the third title (TitleIndex 2). Position and
    // title index differ once a short title is skipped.
    EXPECT_EQ(Text(Entry(1), 0), "Title_03");
    EXPECT_EQ(dlg_->ItemData(Entry(1))->TitleIndex, 2);
}

// Each menu button opens a popup with these entries in this order, placed at the button's
// lower-left corner in global coordinates.
TEST_F(MainWindowTest, TheMenuButtonsShowTheirMenus) {
    const struct {
        int button;
        // Separators have no text, so they are recorded as an empty string to keep their positions
        // in the list.
        std::vector<std::string> items;  // "" for a separator
    } menus[] = {
        {kFileMenu, {"Load DVD", "Load DVD Folder", "Load ISO File", "Properties ", "Exit"}},
        {kEditMenu, {"Properties", "Clear All", "", "Check All", "Uncheck All"}},
        {kClipMenu, {"Trim", "Crop", "Effect"}},
        {kOptionMenu, {"Preferences"}},
        {kHelpMenu, {"Help Content", "Support", "", "Home Page", "", "About"}},
        {kAddFile, {"Load DVD", "Load DVD Folder", "Load ISO File"}},
    };
    for (const auto& m : menus) {
        // OnCommand returns while the popup is open, so the loop can read the menu before closing
        // it.
        dlg_->OnCommand(m.button);
        QWidget* popup = nullptr;
        ASSERT_TRUE(
            WaitFor([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, 2000))
            << m.button;
        auto* menu = qobject_cast<QMenu*>(popup);
        ASSERT_NE(menu, nullptr);
        std::vector<std::string> texts;
        for (QAction* a : menu->actions())
            texts.push_back(a->isSeparator() ? "" : a->text().toStdString());
        EXPECT_EQ(texts, m.items) << m.button;
        // Under the button, from its left edge.
        const QWidget* b = dlg_->Button(m.button);
        EXPECT_EQ(menu->pos(), b->mapToGlobal(QPoint(0, b->height()))) << m.button;
        // Closing the popup and pumping lets the next button's menu open as the only active popup.
        menu->close();
        Pump();
    }
}

// Once a menu is open, the mouse moved onto another title of the menu bar
// opens that title's menu in its place; moved over the open menu's own title,
// or anywhere else, it changes nothing.
TEST_F(MainWindowTest, AnOpenMenuFollowsTheMouseAlongTheMenuBar) {
    // Returns the active popup once one appears, waiting up to 2 s. It gives null if none appears,
    // and qobject_cast gives null if the popup is not a QMenu.
    auto openMenu = [] {
        QWidget* popup = nullptr;
        WaitFor([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, 2000);
        return qobject_cast<QMenu*>(popup);
    };
    // Sends a mouse move straight to the open menu, with the point in the menu's coordinates and
    // also in global form. Pump(50) gives the window time to swap menus.
    auto moveTo = [](QMenu* menu, QPoint global) {
        QMouseEvent move(QEvent::MouseMove, QPointF(menu->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(menu, &move);
        Pump(50);
    };
    // Returns the global centre of a menu-bar button, the point the synthetic moves aim at.
    auto centre = [&](int id) {
        const QWidget* b = dlg_->Button(id);
        return b->mapToGlobal(b->rect().center());
    };
    dlg_->OnCommand(kFileMenu);
    QMenu* file = openMenu();
    ASSERT_NE(file, nullptr);
    // Over its own title, the File menu stays open and remains the same object.
    moveTo(file, centre(kFileMenu));
    EXPECT_EQ(openMenu(), file);
    // kStart is a button but not a menu title, so the open menu is left alone.
    moveTo(file, centre(kStart));  // not a menu title
    EXPECT_EQ(openMenu(), file);
    QMenu* shown = file;
    // The jumps go out of bar order (Help, then Edit, then Clip, then Option). Each one hides the
    // menu shown before and opens the new title's menu under its own button.
    for (int id : {kHelpMenu, kEditMenu, kClipMenu, kOptionMenu}) {
        SCOPED_TRACE(id);
        moveTo(shown, centre(id));
        QMenu* now = openMenu();
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now, shown);
        EXPECT_FALSE(shown->isVisible());
        const QWidget* b = dlg_->Button(id);
        EXPECT_EQ(now->pos(), b->mapToGlobal(QPoint(0, b->height())));
        shown = now;
    }
    // The last menu opened is the Option menu, whose only entry is Preferences.
    ASSERT_FALSE(shown->actions().isEmpty());
    EXPECT_EQ(shown->actions().front()->text().toStdString(), "Preferences");
    shown->close();
    Pump();
}

// Picking a profile with a different extension rewrites column 3 of every title row, and writes no
// message.
TEST_F(MainWindowTest, ChoosingAProfileRenamesEveryOutput) {
    LoadPal();
    auto& catalogue = profiles::ProfileCatalogue::Instance();
    ASSERT_GE(catalogue.Count(), 2u);
    // A profile with another extension than the current one.
    int row = -1;
    const std::string before = Ext();
    // Searches the combo for the first profile whose extension differs from the current one. `row`
    // stays -1 if every profile uses the same extension.
    for (int i = 0; i < dlg_->ProfileCombo()->count() && row < 0; ++i) {
        profiles::FormatProfile p{};
        ASSERT_TRUE(catalogue.FindByIndex(dlg_->ProfileCombo()->itemData(i).toInt(), p));
        if (profiles::FieldUtf8(p.FormatExt) != before) row = i;
    }
    ASSERT_GE(row, 0) << "every profile writes " << before;
    dlg_->ProfileCombo()->setCurrentIndex(row);
    dlg_->OnProfileChange();
    // The combo row's data is the catalogue index, and it becomes the current profile's Index.
    EXPECT_EQ(dlg_->CurrentProfile().Index, dlg_->ProfileCombo()->itemData(row).toInt());
    ASSERT_NE(Ext(), before);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Text(Entry(i), 3), TitleName(i) + Ext());
    EXPECT_TRUE(messages_.empty());
}

// The next run starts on the profile chosen last, while the catalogue has it.
TEST_F(MainWindowTest, TheChosenProfileIsRememberedForTheNextRun) {
    // Picks the combo's last row, whose catalogue index must not be 1. Otherwise a fresh window
    // would show the same profile whether or not the choice was remembered.
    QComboBox* combo = dlg_->ProfileCombo();
    ASSERT_GE(combo->count(), 3);
    const int row = combo->count() - 1;
    const int index = combo->itemData(row).toInt();
    ASSERT_NE(index, 1);
    combo->setCurrentIndex(row);
    dlg_->OnProfileChange();
    const std::string name = profiles::FieldUtf8(dlg_->CurrentProfile().ProfileName);
    // The first pass relies on the name OnProfileChange saved. The second stores a name the
    // catalogue lacks, and the window must fall back to index 1.
    for (const std::string& stored : {name, std::string("A profile no catalogue has")}) {
        SCOPED_TRACE(stored);
        if (stored != name) SaveProfileChoice(ThePreferences(), PreferencesKey(), stored);
        dlg_.reset();
        // Resetting the in-memory preferences makes the new window read the choice from the stored
        // settings, not from what the old window left in memory.
        ThePreferences() = DefaultPreferences();
        dlg_ = std::make_unique<CZoReziveDlg>();
        const int expected = stored == name ? index : 1;
        EXPECT_EQ(dlg_->CurrentProfile().Index, expected);
        EXPECT_EQ(dlg_->ProfileCombo()->currentData().toInt(), expected);
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MainWindowTest, FoldersHelpAndWebPagesGoToTheDesktop) {
    std::vector<QUrl> opened;
    // The opener replaces handing URLs to the desktop. It records each URL and returns true,
    // meaning it was opened.
    dlg_->SetOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    QTemporaryDir out;
    dlg_->OutputEdit()->setText(out.path());
    // The help page is found among the data files and compared as an absolute local-file URL.
    const QString help =
        QFileInfo(QString::fromStdString(FindDataFile("help/index.html"))).absoluteFilePath();
    ASSERT_FALSE(help.isEmpty());
    const struct {
        int command;
        QUrl url;
    } cases[] = {
        {kOpenFolder, QUrl::fromLocalFile(out.path())},
        {kOpenSnapFolder,
         QUrl::fromLocalFile(QString::fromStdString(ThePreferences().strSnapFolder))},
        {kHelpContent, QUrl::fromLocalFile(help)},
        {kSupport, QUrl::fromUserInput(CAboutDlg::SupportAddress())},
        {kHomePage, QUrl::fromUserInput(CAboutDlg::HomePageAddress())},
    };
    for (const auto& c : cases) {
        opened.clear();
        dlg_->OnCommand(c.command);
        // Each command hands exactly one URL to the opener, built by the same QUrl conversion the
        // case table uses.
        ASSERT_EQ(opened.size(), 1u) << c.command;
        EXPECT_EQ(opened[0], c.url) << c.command << " " << opened[0].toString().toStdString();
    }
    EXPECT_EQ(QUrl::fromUserInput(CAboutDlg::SupportAddress()).fragment(), "support");
    EXPECT_TRUE(messages_.empty());
    // Nothing to open it with: the user is told, not left waiting.
    dlg_->SetOpener([](const QUrl&) { return false; });
    dlg_->OnCommand(kHelpContent);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Nothing on this system could open " + help.toStdString());
}

// When the chosen profile cannot be found in the catalogue, the window reports it. The current
// profile and every output extension stay as they were.
TEST_F(MainWindowTest, AProfileGoneFromTheCatalogueKeepsTheCurrentOne) {
    LoadPal();
    const profiles::FormatProfile before = dlg_->CurrentProfile();
    const std::string ext = Ext();
    auto& catalogue = profiles::ProfileCatalogue::Instance();
    // Emptying the shared catalogue makes the profile lookup fail. It is refilled right after the
    // change, so later tests find their profiles again.
    catalogue.Clear();
    // Selects row 1 when the current profile's index is 0, and row 0 otherwise, so the row always
    // differs from the current one.
    dlg_->ProfileCombo()->setCurrentIndex(before.Index == 0 ? 1 : 0);
    dlg_->OnProfileChange();
    catalogue.LoadDefault();
    EXPECT_EQ(messages_, (std::vector<std::string>{"Cann`t get format"}));
    EXPECT_EQ(dlg_->CurrentProfile().Index, before.Index);
    EXPECT_EQ(Text(Entry(0), 3), TitleName(0) + ext);
}

// SetCheckAll sets the root row and all three title rows together.
TEST_F(MainWindowTest, CheckAllAndUncheckAllReachEveryEntry) {
    LoadPal();
    dlg_->SetCheckAll(false);
    EXPECT_EQ(Check(dlg_->RootEntry()), kStateUnchecked);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Check(Entry(i)), kStateUnchecked);
    dlg_->SetCheckAll(true);
    EXPECT_EQ(Check(dlg_->RootEntry()), kStateChecked);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Check(Entry(i)), kStateChecked);
}

TEST_F(MainWindowTest, ClearAllEmptiesTheListAndTheCombosButKeepsTheDvd) {
    std::vector<std::string> questions;
    int answer = 1;  // No
    // The question sink replaces the dialog and returns a button number. The tests treat 0 as Yes
    // and 1 as No.
    QuestionSink oldAsker = SetQuestionSink([&](const std::string& text, const std::vector<std::string>&) {
        questions.push_back(text);
        return answer;
    });
    // Untouched titles come back with the next load: nothing to ask.
    LoadPal();
    // The titles are exactly as loaded, so nothing is lost and no question is asked.
    dlg_->OnCommand(kClearAll);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(dlg_->RootEntry(), nullptr);
    // A trim or a name of the user's would be lost: asked first, and No keeps them.
    const struct {
        // Each edit is a change the next load would not bring back: a trim start, or a typed
        // output name in column 3.
        const char* edit;
        std::function<void(CZoReziveDlg&, HTREEITEM)> make;
    } edits[] = {
        {"trim", [](CZoReziveDlg& d, HTREEITEM e) { d.ItemData(e)->TrimStart = 1000; }},
        {"rename", [](CZoReziveDlg& d, HTREEITEM e) { d.TitleList()->SetItemText(e, 3, "holiday.flv"); }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.edit);
        LoadPal();
        edit.make(*dlg_, Entry(1));
        questions.clear();
        answer = 1;
        dlg_->OnCommand(kClearAll);
        ASSERT_EQ(questions.size(), 1u);
        // The question counts the edited titles, and only one title was edited here.
        EXPECT_NE(questions[0].find("1 title"), std::string::npos) << questions[0];
        // No (1) leaves all three rows in place.
        EXPECT_EQ(Children(dlg_->RootEntry()), 3);
        answer = 0;
        // Yes (0) clears the list.
        dlg_->OnCommand(kClearAll);
        EXPECT_EQ(dlg_->RootEntry(), nullptr);
    }
    SetQuestionSink(oldAsker);
    // After Clear All the combos are empty, but the list stays shown and the disc handle stays
    // open. Only the rows went.
    EXPECT_EQ(dlg_->AudioCombo()->count(), 0);
    EXPECT_EQ(dlg_->SubtitleCombo()->count(), 0);
    EXPECT_TRUE(dlg_->TitleList()->isVisible());
    EXPECT_NE(OpenDvdHandle(), 0);
    // The clip editor needs an entry, and says which of its actions asked.
    for (auto [command, action] : {std::pair{kTrim, "Trim"}, {kMenuCrop, "Crop"}, {kEffect, "Effect"}}) {
        // With no entries left, Trim, Crop and Effect each report that a title is needed, naming
        // the action that asked.
        messages_.clear();
        dlg_->OnCommand(command);
        EXPECT_EQ(messages_, (std::vector<std::string>{std::string(action) +
                                                       " needs a title: load a DVD and select one of its titles first"}));
    }
}

// Start validates the output folder before anything else happens. A valid folder is kept in the
// preferences and in the stored settings, while an invalid one leaves the preferences untouched.
TEST_F(MainWindowTest, StartChecksTheOutputFolder) {
    QTemporaryDir out;
    dlg_->OnStart();
    EXPECT_EQ(messages_,
              (std::vector<std::string>{"Nothing to convert: load a DVD first (File, Load DVD Folder)."}));
    messages_.clear();
    LoadPal();
    // With no title checked, a valid folder leads to the nothing-to-convert message rather than to
    // a conversion.
    dlg_->SetCheckAll(false);
    const QString file = QString::fromStdString((fixtures::WorkDir() / "sub-en.png").string());
    const struct {
        QString folder;
        bool valid;
        QString why;  // after "Invalid output directory\n"
    } cases[] = {
        {out.path() + "/missing", false, "It does not exist: " + out.path() + "/missing"},
        {"", false, "No output folder is given."},
        {file, false, "It is a file, not a folder: " + file},
        {out.path(), true, ""},
    };
    // Reads the output folder stored under the preferences key. It gives an empty string when the
    // key or the value is missing.
    auto stored = [] {
        auto key = RegKey::Open(PreferencesKey());
        return key ? key->QueryString(kOutFolderValue).value_or("") : std::string();
    };
    const std::string before = ThePreferences().strOutFolder;
    // The folder before the loop must differ from the valid case's path, or the valid case could
    // not show a change.
    ASSERT_NE(before, out.path().toStdString());
    for (const auto& c : cases) {
        messages_.clear();
        dlg_->OutputEdit()->setText(c.folder);
        // The invalid cases each add "Invalid output directory" plus the reason. The valid case
        // adds only the nothing-to-convert message.
        dlg_->OnStart();
        if (c.valid) {
            // No title checked: the folder is kept and stored, and Start says
            // why nothing else happens.
            EXPECT_EQ(messages_, (std::vector<std::string>{
                                     "Nothing to convert: check the titles to convert in the list."}))
                << c.folder.toStdString();
            EXPECT_EQ(ThePreferences().strOutFolder, c.folder.toStdString());
            EXPECT_EQ(stored(), c.folder.toStdString());
        } else {
            EXPECT_EQ(messages_, (std::vector<std::string>{"Invalid output directory\n" + c.why.toStdString()}))
                << c.folder.toStdString();
            EXPECT_EQ(ThePreferences().strOutFolder, before);
        }
    }
}

TEST_F(MainWindowTest, TheClipEditorWorksOnTheFirstTitleAndSharesItsSettings) {
    // With nothing selected, the clip editor works on the first title. A volume already set in the
    // shared CurrentClip reaches that title's entry, even though the editor is rejected.
    LoadPal();
    dlg_->OnPlay();
    // Clearing the selection makes the editor fall back to the first title.
    dlg_->TitleList()->SelectItem(nullptr);
    CurrentClip.Clip.Volume = 300;
    bool opened = false;
    OnModal<CCropDlg>([&](CCropDlg* editor) {
        opened = true;
        editor->reject();
    });
    // This opens the modal editor. The OnModal callback rejects it, so the command returns.
    dlg_->OnCommand(kTrim);
    EXPECT_TRUE(opened);
    // The preview made way for the editor's own.
    EXPECT_TRUE(dlg_->Player().IsStopped());
    EXPECT_TRUE(dlg_->Button(kPlay)->isVisible());
    EXPECT_EQ(dlg_->ItemData(Entry(0))->Clip.Volume, 300);
    // 256 is the volume the other entries keep untouched.
    EXPECT_EQ(dlg_->ItemData(Entry(1))->Clip.Volume, 256);
    EXPECT_EQ(CurrentClip.Clip.Volume, 300);
    // CurrentClip is shared by every test in the process, so its settings are put back to the
    // defaults.
    CurrentClip.Clip = ClipSettings{};
}

TEST_F(MainWindowTest, PropertiesAboutAndPreferencesOpenTheirDialogs) {
    LoadPal();
    // The File and Edit menus' Properties commands both open the properties dialog.
    for (int command : {kFileProperties, kEditProperties}) {
        bool opened = false;
        OnModal<CProperties>([&](CProperties* d) {
            opened = true;
            d->reject();
        });
        dlg_->OnCommand(command);
        EXPECT_TRUE(opened) << command;
    }
    bool about = false;
    OnModal<CAboutDlg>([&](CAboutDlg* d) {
        about = true;
        d->reject();
    });
    dlg_->OnCommand(kAbout);
    EXPECT_TRUE(about);

    // OK in the preferences brings their output folder into the window.
    QTemporaryDir out;
    // OK in the preferences copies the edited output folder into the window's edit and into
    // ThePreferences.
    OnModal<CPreferencesDlg>([&](CPreferencesDlg* d) {
        d->OutFolderEdit()->setText(out.path());
        d->OnOK();
    });
    dlg_->OnCommand(kPreferences);
    EXPECT_EQ(dlg_->OutputEdit()->text(), out.path());
    EXPECT_EQ(ThePreferences().strOutFolder, out.path().toStdString());
    // Cancel leaves the window's folder alone.
    OnModal<CPreferencesDlg>([&](CPreferencesDlg* d) {
        d->OutFolderEdit()->setText("/elsewhere");
        d->reject();
    });
    dlg_->OnCommand(kMenuPreferences);
    EXPECT_EQ(dlg_->OutputEdit()->text(), out.path());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MainWindowTest, SettingsEditTheCurrentProfileOnlyAndSurviveReselectingIt) {
    const profiles::FormatProfile before = dlg_->CurrentProfile();
    std::string chosen;
    // Switches the settings' video bit rate to another row and confirms the dialog with OK.
    OnModal<CSettingsDlg>([&](CSettingsDlg* settings) {
        QComboBox* rate = settings->Combo(CSettingsDlg::IDC_VIDEO_BITRATE);
        ASSERT_GE(rate->count(), 2);
        // Takes row 1 when row 0 is current and row 0 otherwise, so the bit rate always changes.
        rate->setCurrentIndex(rate->currentIndex() == 0 ? 1 : 0);
        chosen = rate->currentText().toStdString();
        settings->OnOK();
    });
    dlg_->OnCommand(kSettings);
    ASSERT_FALSE(chosen.empty());
    // The edit applies to the window's current profile. The catalogue's stored copy of the same
    // index keeps its old bit rate.
    EXPECT_NE(dlg_->CurrentProfile().Settings.VideoBitRate, before.Settings.VideoBitRate);
    EXPECT_EQ(dlg_->CurrentProfile().Index, before.Index);
    profiles::FormatProfile stored{};
    ASSERT_TRUE(profiles::ProfileCatalogue::Instance().FindByIndex(before.Index, stored));
    EXPECT_EQ(stored.Settings.VideoBitRate, before.Settings.VideoBitRate);
    // Picking the profile that is already current keeps the edit.
    dlg_->OnProfileChange();
    // OnProfileChange on the row that is already current does not reload the catalogue copy, so
    // the edited bit rate survives.
    EXPECT_NE(dlg_->CurrentProfile().Settings.VideoBitRate, before.Settings.VideoBitRate);
    EXPECT_TRUE(messages_.empty());
}

// Start runs the whole conversion before returning. It stops the preview first and writes one file
// per checked title into the output folder.
TEST_F(MainWindowTest, StartConvertsTheCheckedTitlesIntoTheOutputFolder) {
    QTemporaryDir out;
    LoadPal();
    dlg_->OnPlay();
    // Only the second title, merged or not it is one file.
    dlg_->SetCheckAll(false);
    dlg_->TitleList()->SetCheckState(Entry(1), kStateChecked);
    dlg_->OutputEdit()->setText(out.path());
    bool finished = false, shutdown = false;
    // The hook sees the options before the conversion starts. It records shutdown and finished
    // calls, and turns opening the folder into a no-op so no desktop window appears.
    dlg_->SetConversionOptionsHook([&](ConverDlgOptions& o) {
        EXPECT_EQ(o.outFolder, out.path().toStdString());
        o.shutdown = [&] { shutdown = true; };
        o.openFolder = [](const std::string&) {};
        o.showFinished = [&] { finished = true; };
    });
    dlg_->OnStart();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(shutdown);
    EXPECT_TRUE(dlg_->Player().IsStopped());
    // The file is named after the title with the profile's extension. The first title was
    // unchecked, so no file exists for it.
    const fs::path written = fs::path(out.path().toStdString()) / (TitleName(1) + Ext());
    EXPECT_TRUE(fs::exists(written)) << written;
    EXPECT_FALSE(fs::exists(fs::path(out.path().toStdString()) / (TitleName(0) + Ext())));
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

// ---- The preview commands ----------------------------------------------------------

TEST_F(MainWindowTest, PlayPauseResumeAndStop) {
    // Play hides the still picture and swaps Play for Pause. It also starts the timer that moves
    // the slider and the readout.
    LoadPal();
    dlg_->Button(kPlay)->click();
    EXPECT_TRUE(dlg_->Player().IsRunning());
    EXPECT_FALSE(dlg_->Button(kPlay)->isVisible());
    EXPECT_TRUE(dlg_->Button(kPause)->isVisible());
    EXPECT_FALSE(dlg_->VideoPicture()->isVisible());
    EXPECT_TRUE(dlg_->PositionTimerRunning());

    double pos = 0;
    // The slider and readout are checked only after playback has passed one second.
    ASSERT_TRUE(WaitFor([&] { return dlg_->Player().GetCurrentPosition(pos) && pos > 1.0; }, 8000));
    // The timer moves the slider along, and the readout beside the buttons
    // with it: position / the 6 s title's length.
    EXPECT_TRUE(WaitFor([&] { return dlg_->SeekSlider()->GetPos() > 100; }, 3000));
    // Waits until the readout shows a position past zero. Its length part stays 00:00:06.
    EXPECT_TRUE(WaitFor([&] { return dlg_->PositionText().startsWith("00:00:0") &&
                                     dlg_->PositionText() != "00:00:00 / 00:00:06"; },
                        3000))
        << dlg_->PositionText().toStdString();
    EXPECT_TRUE(dlg_->PositionText().endsWith(" / 00:00:06")) << dlg_->PositionText().toStdString();

    dlg_->Button(kPause)->click();
    EXPECT_TRUE(WaitFor([&] { return dlg_->Player().IsPaused(); }, 3000));
    EXPECT_TRUE(dlg_->Button(kPlay)->isVisible());
    EXPECT_FALSE(dlg_->Button(kPause)->isVisible());
    double paused = 0;
    ASSERT_TRUE(dlg_->Player().GetCurrentPosition(paused));

    // Play while paused resumes where it was instead of starting again.
    dlg_->OnPlay();
    // Play while paused resumes from the paused position, allowing 50 ms of difference, instead of
    // restarting from 0.
    Pump(200);
    double resumed = 0;
    ASSERT_TRUE(dlg_->Player().GetCurrentPosition(resumed));
    EXPECT_GE(resumed, paused - 0.05);

    // Stop rewinds everything: the position is back near 0, the slider is at 0, the readout shows
    // 00:00:00 of the 6 seconds, the still picture is back and the timer is off.
    dlg_->OnStopPreview();
    EXPECT_TRUE(dlg_->Player().IsStopped());
    EXPECT_TRUE(dlg_->Button(kPlay)->isVisible());
    EXPECT_TRUE(dlg_->VideoPicture()->isVisible());
    EXPECT_FALSE(dlg_->PositionTimerRunning());
    EXPECT_EQ(dlg_->SeekSlider()->GetPos(), 0);
    EXPECT_EQ(dlg_->PositionText().toStdString(), "00:00:00 / 00:00:06");
    double stopped = -1;
    ASSERT_TRUE(dlg_->Player().GetCurrentPosition(stopped));
    EXPECT_NEAR(stopped, 0.0, 0.05);
}

// Play while a title runs restarts playback with the selected title from its beginning. The player
// now holds the 4-second title at a position under half a second.
TEST_F(MainWindowTest, PlayWhileRunningStartsTheSelectedTitleFromItsBeginning) {
    LoadPal();
    dlg_->OnPlay();
    double pos = 0;
    ASSERT_TRUE(WaitFor([&] { return dlg_->Player().GetCurrentPosition(pos) && pos > 1.0; }, 8000));
    dlg_->TitleList()->SelectItem(Entry(1));
    dlg_->OnPlay();
    EXPECT_TRUE(dlg_->Player().IsRunning());
    EXPECT_NEAR(static_cast<double>(dlg_->Player().TitleDuration()), 4000, 100);
    ASSERT_TRUE(dlg_->Player().GetCurrentPosition(pos));
    EXPECT_LT(pos, 0.5);
    // And it plays on.
    EXPECT_TRUE(WaitFor([&] { return dlg_->Player().GetCurrentPosition(pos) && pos > 1.0; }, 8000));
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

// Paused right after starting, the position is near 0. Dragging from a quarter to half the slider
// must not seek, since a seek at a quarter would already be at 1.5 s of 6. The release seeks to
// the thumb's share: 500 of 1000 is 3.0 s.
TEST_F(MainWindowTest, ReleasingTheSliderSeeksToItsShareOfTheTitle) {
    LoadPal();
    dlg_->OnPlay();
    dlg_->OnPause();
    ASSERT_TRUE(WaitFor([&] { return dlg_->Player().IsPaused(); }, 3000));
    double duration = 0;
    ASSERT_TRUE(dlg_->Player().GetDuration(duration));
    EXPECT_NEAR(duration, 6.0, 0.2);
    // With the mouse: pressing and dragging only move the thumb; the release
    // seeks to its share of the title.
    CMySliderCtrl* slider = dlg_->SeekSlider();
    // Middle of the slider's height, so every mouse event lands on the groove.
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, y));
    // The move carries the left button in its button state, as a drag does, while the event's own
    // button is NoButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(slider->width() / 2, y),
                     slider->mapToGlobal(QPointF(slider->width() / 2, y)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(slider, &move);
    Pump(50);
    double pos = -1;
    ASSERT_TRUE(dlg_->Player().GetCurrentPosition(pos));
    EXPECT_LT(pos, 1.0) << "seeked while dragging";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
    Pump(50);
    const int thumb = slider->GetThumbPos();
    EXPECT_NEAR(thumb, 500, 10);
    ASSERT_TRUE(dlg_->Player().GetCurrentPosition(pos));
    // The thumb runs from 0 to 1000 over the title. A thumb of 500 on a 6 s title means 500 * 6 /
    // 1000 = 3.0 s, allowing 50 ms of difference.
    EXPECT_NEAR(pos, thumb * duration / 1000, 0.05);
}

TEST_F(MainWindowTest, TheEndOfATitleStopsAndRewinds) {
    LoadPal();
    // The 4-second title reaches its end quickly. The still picture showing again marks that the
    // end was handled.
    dlg_->TitleList()->SelectItem(Entry(1));  // 4 s
    dlg_->OnPlay();
    ASSERT_TRUE(dlg_->Player().IsRunning());
    // Waits up to 15 s for the title to end. The end of the stream must stop the player, rewind
    // the slider to 0, turn the timer off and bring the Play button back.
    ASSERT_TRUE(WaitFor([&] { return dlg_->VideoPicture()->isVisible(); }, 15000))
        << "no end of stream";
    EXPECT_TRUE(dlg_->Player().IsStopped());
    EXPECT_TRUE(dlg_->Button(kPlay)->isVisible());
    EXPECT_EQ(dlg_->SeekSlider()->GetPos(), 0);
    EXPECT_FALSE(dlg_->PositionTimerRunning());
}

TEST_F(MainWindowTest, NextAndPreviousWalkTheListAndStopAtItsEnds) {
    LoadPal();
    CColumnTreeCtrl* list = dlg_->TitleList();
    // Previous on the first row changes nothing and starts no playback.
    dlg_->OnPreviousNext(false);  // before the first: nothing
    EXPECT_EQ(list->GetSelectedItem(), Entry(0));
    EXPECT_FALSE(dlg_->Player().IsRunning());

    // Next selects the following row and plays it. The player now holds that row's 4-second title.
    dlg_->OnPreviousNext(true);
    EXPECT_EQ(list->GetSelectedItem(), Entry(1));
    EXPECT_TRUE(dlg_->Player().IsRunning());
    EXPECT_NEAR(static_cast<double>(dlg_->Player().TitleDuration()), 4000, 100);
    dlg_->OnPreviousNext(true);
    EXPECT_EQ(list->GetSelectedItem(), Entry(2));
    dlg_->OnStopPreview();
    // Next on the last row keeps the selection there and does not restart the stopped preview.
    dlg_->OnPreviousNext(true);  // after the last: nothing
    EXPECT_EQ(list->GetSelectedItem(), Entry(2));
    EXPECT_TRUE(dlg_->Player().IsStopped());
    dlg_->OnPreviousNext(false);
    EXPECT_EQ(list->GetSelectedItem(), Entry(1));
}

// The names of the splitter's enabled streams.
std::vector<std::string> EnabledStreams(PreviewPlayer& player) {
    // Lists the names of the enabled streams on the graph's filter called "Splitter", asking
    // IAMStreamSelect for each stream's flags. It returns an empty list when there is no graph, no
    // such filter or no stream selection.
    std::vector<std::string> names;
    ComPtr<IBaseFilter> splitter;
    if (!player.Graph() ||
        FAILED(player.Graph()->FindFilterByName("Splitter", splitter.ReleaseAndGetAddressOf())))
        return names;
    ComPtr<IAMStreamSelect> select = splitter.As<IAMStreamSelect>();
    DWORD count = 0;
    if (!select || FAILED(select->Count(&count))) return names;
    for (DWORD i = 0; i < count; ++i) {
        DWORD flags = 0;
        std::string name;
        if (SUCCEEDED(select->Info(static_cast<long>(i), nullptr, &flags, nullptr, nullptr, &name,
                                   nullptr, nullptr)) &&
            (flags & AMSTREAMSELECTINFO_ENABLED))
            names.push_back(name);
    }
    return names;
}

// Reports whether any name ends with `tail`. The size check comes first so the compare never
// starts before the beginning of a name.
bool AnyEndsWith(const std::vector<std::string>& names, const std::string& tail) {
    for (const std::string& n : names)
        if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

// Track choices made before Play are applied when the preview starts. Only the chosen audio and
// subtitle streams are enabled on the splitter, and the first-row defaults are not.
TEST_F(MainWindowTest, PlayEnablesTheChosenTracks) {
    LoadPal();
    dlg_->AudioCombo()->setCurrentIndex(1);  // French, MPEG audio 0xC000
    dlg_->OnTrackChange(true);
    dlg_->SubtitleCombo()->setCurrentIndex(1);  // German, 0xBD21
    dlg_->OnTrackChange(false);
    dlg_->OnPlay();
    const auto enabled = EnabledStreams(dlg_->Player());
    // Streams are matched by the end of their names. ",c0,00)" is the one the tests pair with the
    // id 0xC000.
    EXPECT_TRUE(AnyEndsWith(enabled, ",c0,00)")) << ::testing::PrintToString(enabled);
    EXPECT_FALSE(AnyEndsWith(enabled, ",bd,80)")) << ::testing::PrintToString(enabled);
    EXPECT_TRUE(AnyEndsWith(enabled, ",bd,21)")) << ::testing::PrintToString(enabled);
    EXPECT_FALSE(AnyEndsWith(enabled, ",bd,20)")) << ::testing::PrintToString(enabled);
}

TEST_F(MainWindowTest, ChoosingTheSecondAudioTrackWhilePlayingSwitchesTheStream) {
    LoadPal();
    // The French track is MPEG audio (0xC000): sub-stream 0 like no other
    // track, so only the PES id tells it apart.
    dlg_->OnPlay();
    // Choosing a track while the title plays switches the enabled stream at once, without stopping
    // the preview.
    dlg_->AudioCombo()->setCurrentIndex(1);
    dlg_->OnTrackChange(true);
    EXPECT_EQ(SelectedAudioStream, 0xC000);
    dlg_->SubtitleCombo()->setCurrentIndex(1);
    dlg_->OnTrackChange(false);
    EXPECT_EQ(SelectedSubtitleStream, 0xBD21);
    const auto enabled = EnabledStreams(dlg_->Player());
    EXPECT_TRUE(AnyEndsWith(enabled, ",c0,00)")) << ::testing::PrintToString(enabled);
    EXPECT_TRUE(AnyEndsWith(enabled, ",bd,21)")) << ::testing::PrintToString(enabled);
    EXPECT_TRUE(dlg_->Player().IsRunning());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MainWindowTest, ASnapshotIsWrittenIntoTheSnapshotFolder) {
    // A snapshot returns the path of a picture file written into the snapshot folder. Before the
    // first one, the preview is paused and cued so a frame is there to save.
    LoadPal();
    dlg_->OnPlay();
    double pos = 0;
    ASSERT_TRUE(WaitFor([&] { return dlg_->Player().GetCurrentPosition(pos) && pos > 0.5; }, 8000));
    dlg_->OnPause();
    ASSERT_TRUE(dlg_->Player().WaitUntilCued(5000));
    const std::string first = dlg_->OnSnapshot();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(fs::exists(first));
    // More than 1000 bytes, and Qt can read it as an image.
    EXPECT_GT(fs::file_size(first), 1000u);
    const QImage picture(QString::fromStdString(first));
    EXPECT_FALSE(picture.isNull());
    // A second one in the same second keeps the first.
    const std::string second = dlg_->OnSnapshot();
    // Taken within the same second as the first, the second snapshot gets another name, so the
    // first file is not replaced.
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_TRUE(fs::exists(first));
    // Files are named in lower case, whatever the type's name.
    EXPECT_EQ(fs::path(first).extension(), ".bmp");
    // Both files are removed so the folder test below starts without them.
    fs::remove(first);
    fs::remove(second);

    // The caption says where the picture went: the folder too, not the name alone.
    const std::string saved = ThePreferences().strSnapFolder;
    // The folder sits under the test home two levels deep. Its parent is removed first, so both
    // levels must be created.
    const fs::path folder = fs::path(QDir::homePath().toStdString()) / "snaps" / "new";
    fs::remove_all(folder.parent_path());
    ThePreferences().strSnapFolder = folder.string();
    // The command form of Snapshot writes its result into the title caption.
    dlg_->OnCommand(kSnapshot);
    // A missing folder is made, as a missing output folder can be.
    ASSERT_TRUE(fs::is_directory(folder));
    ASSERT_FALSE(fs::is_empty(folder));
    const QString caption = dlg_->TitleLabel()->GetWindowText();
    const std::string taken = fs::directory_iterator(folder)->path().filename().string();
    // The caption shows the home directory as "~", then the folder, then the file name.
    EXPECT_TRUE(caption.endsWith(QString::fromStdString("~/snaps/new/" + taken))) << caption.toStdString();
    EXPECT_TRUE(messages_.empty());
    // A folder that cannot be: the user is told why, and no picture is pretended.
    fs::remove_all(folder.parent_path());
    { std::ofstream(folder.parent_path().string()) << "a file"; }
    // A file now stands where the folder's parent should be, so the folder cannot be created. One
    // message must name the folder and must not ask the user to play a title.
    dlg_->OnCommand(kSnapshot);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(folder.string()), std::string::npos) << messages_[0];
    EXPECT_EQ(messages_[0].find("play a title"), std::string::npos) << messages_[0];
    fs::remove(folder.parent_path());
    // The folder and the snapshot setting are put back so later tests use the usual snapshot
    // folder.
    ThePreferences().strSnapFolder = saved;
}

// The window as the screen shows it, kept beside the test program for a look.
QImage Shot(QWidget* w, const char* name) {
    // Pumps for 50 ms so pending repaints land, then grabs the widget and saves the picture under
    // tests/ in the build directory.
    Pump(50);
    QImage shot = w->grab().toImage();
    shot.save(QString(DISCREEL_BINARY_DIR "/tests/") + name);
    return shot;
}

TEST_F(MainWindowTest, TheVideoAreaShowsTheTitleWhilePlaying) {
    // The still-picture widget's geometry in window coordinates marks the video area in both
    // screenshots.
    const QRect video = dlg_->VideoPicture()->geometry();
    const QImage empty = Shot(dlg_.get(), "main-window-empty.png").copy(video);
    LoadPal();
    Shot(dlg_.get(), "main-window-loaded.png");
    dlg_->OnPlay();
    double pos = 0;
    ASSERT_TRUE(WaitFor([&] { return dlg_->Player().GetCurrentPosition(pos) && pos > 1.5; }, 8000));
    dlg_->OnPause();
    ASSERT_TRUE(dlg_->Player().WaitUntilCued(5000));
    const QImage playing = Shot(dlg_.get(), "main-window-playing.png").copy(video);
    // The still picture gave way to the title's frame: most of the area changed.
    int changed = 0;
    // Samples every fourth pixel on both axes. More than half of the samples must differ: for a
    // 300 x 200 area that is 75 * 50 = 3750 samples, so more than 1875.
    for (int y = 0; y < video.height(); y += 4)
        for (int x = 0; x < video.width(); x += 4)
            if (playing.pixel(x, y) != empty.pixel(x, y)) ++changed;
    EXPECT_GT(changed, (video.width() / 4) * (video.height() / 4) / 2);
}

// ---- Track choices, Esc, trim ------------------------------------------------------

// The boxes show the highlighted title's tracks and choices wherever the
// highlight goes (a click, the previous / next buttons), and each title keeps
// what was chosen for it, whatever the preview plays.
TEST_F(MainWindowTest, EachTitleKeepsItsOwnTrackChoices) {
    // Each choice is looked up by its visible text, selected, and applied with OnTrackChange. The
    // flag is true only for the audio combo.
    LoadPal();
    auto choose = [&](QComboBox* combo, const char* text) {
        const int row = combo->findText(text);
        ASSERT_GE(row, 0) << text;
        combo->setCurrentIndex(row);
        dlg_->OnTrackChange(combo == dlg_->AudioCombo());
    };
    choose(dlg_->AudioCombo(), "French(MP2 2ch)");
    choose(dlg_->SubtitleCombo(), "None");
    // The first title plays with French audio and no subtitle while the highlight moves on through
    // the list.
    dlg_->OnPlay();  // Title_01 plays

    dlg_->OnPreviousNext(true);
    dlg_->OnPreviousNext(true);
    ASSERT_EQ(dlg_->TitleList()->GetSelectedItem(), Entry(2));
    // Two Next steps move the highlight to the third title, and the combos show that title's own
    // tracks.
    EXPECT_EQ(Texts(dlg_->AudioCombo()), (std::vector<std::string>{"English(DTS 6ch)"}));
    EXPECT_EQ(Texts(dlg_->SubtitleCombo()), (std::vector<std::string>{"None"}));
    EXPECT_EQ(SelectedAudioStream, 0xBD88);

    // Back on the first title: its choices, not its first tracks.
    dlg_->TitleList()->SelectItem(Entry(0));
    // The pump lets the selection signal refill the combos with the first title's stored choices
    // rather than its first tracks.
    Pump();
    EXPECT_EQ(dlg_->AudioCombo()->currentText().toStdString(), "French(MP2 2ch)");
    EXPECT_EQ(dlg_->SubtitleCombo()->currentText().toStdString(), "None");
    choose(dlg_->SubtitleCombo(), "German");

    const ConversionItem* first = dlg_->ItemData(Entry(0));
    const ConversionItem* third = dlg_->ItemData(Entry(2));
    // Each entry stores its audio and subtitle stream ids. A subtitle id of -1 stands for None.
    EXPECT_EQ(first->AudioTrack, 0xC000);
    EXPECT_EQ(first->SubtitleTrack, 0xBD21);
    EXPECT_EQ(third->AudioTrack, 0xBD88);
    EXPECT_EQ(third->SubtitleTrack, -1);
    EXPECT_EQ(dlg_->ItemData(Entry(1))->AudioTrack, 0xBDA0);
    EXPECT_TRUE(messages_.empty());
}

// Whether any filter of the preview takes subpictures on a linked input.
bool SubpicturesLinked(PreviewPlayer& player) {
    // Reports whether any filter in the preview graph has its input pin number 1, as FindPin
    // counts them, connected to a peer. That link is how the tests see whether subpictures are
    // wired in.
    for (ComPtr<IBaseFilter>& f : GraphFilters(player.Graph())) {
        ComPtr<IPin> in = FindPin(f.Get(), PINDIR_INPUT, 1);
        ComPtr<IPin> peer;
        if (in && SUCCEEDED(in->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) return true;
    }
    return false;
}

TEST_F(MainWindowTest, SubtitleNoneTurnsTheSubpictureOff) {
    LoadPal();
    dlg_->OnPlay();
    // Playback starts with the first subtitle, so a subpicture link must exist before None is
    // chosen.
    ASSERT_TRUE(SubpicturesLinked(dlg_->Player()));
    dlg_->SubtitleCombo()->setCurrentIndex(dlg_->SubtitleCombo()->findText("None"));
    // None cuts the link while the preview keeps running, and the selected subtitle id becomes -1.
    dlg_->OnTrackChange(false);
    EXPECT_FALSE(SubpicturesLinked(dlg_->Player()));
    EXPECT_TRUE(dlg_->Player().IsRunning());
    EXPECT_EQ(SelectedSubtitleStream, -1);
    // A new Play of the title keeps it off; German turns it on again.
    dlg_->OnStopPreview();
    // A fresh Play builds the preview again and must keep None's choice, so no link is made.
    dlg_->OnPlay();
    EXPECT_FALSE(SubpicturesLinked(dlg_->Player()));
    dlg_->SubtitleCombo()->setCurrentIndex(dlg_->SubtitleCombo()->findText("German"));
    dlg_->OnTrackChange(false);
    EXPECT_TRUE(SubpicturesLinked(dlg_->Player()));
    EXPECT_TRUE(AnyEndsWith(EnabledStreams(dlg_->Player()), ",bd,21)"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MainWindowTest, EscapeKeepsTheWindowAndClosingDuringAConversionAsks) {
    LoadPal();
    // Escape must neither close the window nor unload the disc.
    QTest::keyClick(dlg_.get(), Qt::Key_Escape);
    Pump();
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_NE(dlg_->RootEntry(), nullptr);

    std::vector<std::string> questions;
    // Every question is answered with 1, which the tests treat as No.
    QuestionSink oldAsker =
        SetQuestionSink([&](const std::string& text, const std::vector<std::string>&) {
            questions.push_back(text);
            return 1;  // No
        });
    QTemporaryDir out;
    dlg_->SetCheckAll(false);
    dlg_->TitleList()->SetCheckState(Entry(1), kStateChecked);
    dlg_->OutputEdit()->setText(out.path());
    bool stillOpen = false;
    dlg_->SetConversionOptionsHook([&](ConverDlgOptions& o) {
        o.openFolder = [](const std::string&) {};
        // showFinished runs while the conversion still belongs to the window, so close() there
        // must ask. No keeps the window shown.
        o.showFinished = [&] {
            // The job is still the window's: closing asks, and No keeps it.
            EXPECT_TRUE(dlg_->Converting());
            dlg_->close();
            stillOpen = dlg_->isVisible();
        };
    });
    dlg_->OnStart();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(questions.size(), 1u);
    // Without a conversion nothing is asked.
    dlg_->close();
    // With no conversion running, close() hides the window without asking, so the count of
    // questions stays at 1.
    EXPECT_FALSE(dlg_->isVisible());
    EXPECT_EQ(questions.size(), 1u);
    SetQuestionSink(oldAsker);
}

// Ctrl+Q in the conversion dialog, as in the main window, asks; Yes stops the
// job (its file finished and named) and quits.
TEST_F(MainWindowTest, CtrlQDuringAConversionAsksThenStopsAndQuits) {
    // Every question is answered 0, which the tests treat as Yes. The job must stop early, and the
    // window must close and be ready again.
    LoadPal();
    std::vector<std::string> questions;
    QuestionSink oldAsker = SetQuestionSink([&](const std::string& text, const std::vector<std::string>&) {
        questions.push_back(text);
        return 0;  // Yes
    });
    QTemporaryDir out;
    dlg_->SetCheckAll(false);
    dlg_->TitleList()->SetCheckState(Entry(0), kStateChecked);
    dlg_->OutputEdit()->setText(out.path());
    bool finished = false;
    dlg_->SetConversionOptionsHook([&](ConverDlgOptions& o) {
        o.openFolder = [](const std::string&) {};
        o.showFinished = [&] { finished = true; };
    });
    bool pressed = false;
    QTimer press;
    // Every 20 ms, during Start's conversion loop, the timer looks among the top-level widgets for
    // the shown conversion dialog whose job already has an outcome. It presses Ctrl+Q there only
    // once, guarded by `pressed`.
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* conversion = dynamic_cast<CConverDlg*>(w);
            if (pressed || !conversion || !conversion->isVisible() || !conversion->Job() ||
                conversion->Job()->Outcomes().empty())
                continue;
            // The main window waits, but is not blocked from being closed.
            EXPECT_FALSE(dlg_->Button(kStart)->isEnabled());
            // Activating the conversion dialog and pumping first makes the key press go to that
            // dialog.
            pressed = true;
            conversion->activateWindow();
            QApplication::processEvents();
            QTest::keyClick(conversion, Qt::Key_Q, Qt::ControlModifier);
        }
    });
    // The timer fires inside the event processing that runs while OnStart does the conversion, so
    // it is started just before the call.
    press.start(20);
    dlg_->OnStart();
    press.stop();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(finished) << "the job ran to its end instead of stopping";
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "A conversion is running. Stop it and quit?");
    EXPECT_FALSE(dlg_->isVisible());
    // The job is stopped and released, and Start is enabled again even though the window is now
    // hidden.
    EXPECT_FALSE(dlg_->Converting());
    EXPECT_TRUE(dlg_->Button(kStart)->isEnabled());
    SetQuestionSink(oldAsker);
}

TEST_F(MainWindowTest, TheTrimmedLengthColumnShowsTheEditorsTrim) {
    LoadPal();
    // Start and end times are typed into their edits, each followed by Enter. OK is then clicked
    // to confirm the trim.
    OnModal<CCropDlg>([](CCropDlg* editor) {
        // Typed times count on Enter, without the Set buttons.
        for (auto [id, text] : {std::pair{int(CCropDlg::IDC_START_EDIT), "00:00:01"},
                                std::pair{int(CCropDlg::IDC_END_EDIT), "00:00:04"}}) {
            // Control(id) returns the editor's widget for that id. The start and end ids are
            // expected to be line edits.
            auto* e = dynamic_cast<QLineEdit*>(editor->Control(id));
            ASSERT_NE(e, nullptr);
            e->setFocus();
            e->selectAll();
            QTest::keyClicks(e, text);
            QTest::keyClick(e, Qt::Key_Return);
        }
        EXPECT_TRUE(editor->isVisible());  // Enter did not close the editor
        dynamic_cast<QPushButton*>(editor->Control(CCropDlg::IDOK_))->click();
    });
    dlg_->OnCommand(kTrim);
    // Start 00:00:01 and end 00:00:04 give TrimStart 1000 ms and TrimLength 4000 - 1000 = 3000 ms.
    EXPECT_EQ(dlg_->ItemData(Entry(0))->TrimStart, 1000);
    EXPECT_EQ(dlg_->ItemData(Entry(0))->TrimLength, 3000);
    EXPECT_EQ(Text(Entry(0), 2), "00:00:03");
    // The trimmed column shows 00:00:03, while the full-length column keeps the title's 6 seconds.
    EXPECT_EQ(Text(Entry(0), 1), "00:00:06");
}

// Start offers to create a missing output folder, asks before overwriting
// (or numbers the new names), and names a merged file after the disc.
TEST_F(MainWindowTest, StartAsksAboutMissingFoldersAndExistingFiles) {
    // The output folder does not exist yet: "new" is inside a fresh temporary directory.
    QTemporaryDir base;
    const fs::path out = fs::path(base.path().toStdString()) / "new";
    std::vector<std::string> questions;
    std::vector<int> answers;
    // Answers are taken in order from `answers`. When the queue is empty the sink returns -1, an
    // answer none of the expected questions gets.
    QuestionSink oldAsker =
        SetQuestionSink([&](const std::string& text, const std::vector<std::string>&) {
            questions.push_back(text);
            if (answers.empty()) return -1;
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    int conversions = 0;
    // The hook counts the conversions that really start and silences their folder and finished
    // steps.
    dlg_->SetConversionOptionsHook([&](ConverDlgOptions& o) {
        ++conversions;
        o.openFolder = [](const std::string&) {};
        o.showFinished = [] {};
    });
    LoadPal();
    dlg_->SetCheckAll(false);
    dlg_->TitleList()->SetCheckState(Entry(1), kStateChecked);
    // One-second trims keep each conversion short. Entry 2 is trimmed now so it is ready for the
    // merged run at the end.
    dlg_->ItemData(Entry(1))->TrimLength = 1000;
    dlg_->ItemData(Entry(2))->TrimLength = 1000;
    dlg_->OutputEdit()->setText(QString::fromStdString(out.string()));

    // Answer 1 declines creating the folder. Start then reports it as missing, and no folder is
    // made.
    answers = {1};  // do not create it
    dlg_->OnStart();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(messages_, (std::vector<std::string>{"Invalid output directory\nIt does not exist: " + out.string()}));
    messages_.clear();
    // Answer 0 creates the folder, and the single checked title is converted into it.
    answers = {0};  // create it
    dlg_->OnStart();
    const std::string name = TitleName(1) + Ext();
    EXPECT_TRUE(fs::is_regular_file(out / name));
    EXPECT_EQ(conversions, 1);

    const auto written = fs::last_write_time(out / name);
    questions.clear();
    // Answer 2 cancels when the output file already exists. No conversion runs, and the question
    // names the file.
    answers = {2};  // Cancel
    dlg_->OnStart();
    EXPECT_EQ(conversions, 1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(name), std::string::npos) << questions[0];
    // Answer 1 keeps the old file and writes the new one as "<title> (2)". The row's column 3
    // takes the new name, and the first file's write time is unchanged.
    answers = {1};  // number the new files
    dlg_->OnStart();
    EXPECT_EQ(conversions, 2);
    const std::string numbered = TitleName(1) + " (2)" + Ext();
    EXPECT_EQ(Text(Entry(1), 3), numbered);
    EXPECT_TRUE(fs::is_regular_file(out / numbered));
    EXPECT_EQ(fs::last_write_time(out / name), written) << "the first file was overwritten";

    // Merged: one file named after the disc's folder.
    dlg_->TitleList()->SetCheckState(Entry(2), kStateChecked);
    // With merging on and entries 1 and 2 checked, one file is written, named after the disc's
    // folder with the profile's extension.
    dlg_->MergeCheck()->setChecked(true);
    dlg_->OnStart();
    EXPECT_TRUE(fs::is_regular_file(out / (fixtures::PalFolder().filename().string() + Ext())));
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    SetQuestionSink(oldAsker);
}

TEST_F(MainWindowTest, AnOutputNameCanBeRenamedAndKeepsItThroughAProfileChange) {
    LoadPal();
    // The rename dialog is answered with "holiday". The window adds the current extension to the
    // typed name.
    OnModal<QInputDialog>([](QInputDialog* ask) {
        ask->setTextValue("holiday");
        ask->accept();
    });
    dlg_->OnRenameOutput(Entry(0));
    EXPECT_EQ(Text(Entry(0), 3), "holiday" + Ext());
    // Another profile changes only the extension.
    const int row = dlg_->ProfileCombo()->currentIndex() == 0 ? 1 : 0;
    // Row 1 when row 0 is current, row 0 otherwise. A profile change must keep the renamed base
    // name and replace only its extension, while the other rows keep their title names.
    dlg_->ProfileCombo()->setCurrentIndex(row);
    dlg_->OnProfileChange();
    EXPECT_EQ(Text(Entry(0), 3), "holiday" + Ext());
    EXPECT_EQ(Text(Entry(1), 3), TitleName(1) + Ext());
}

}  // namespace

namespace {

// A graph that gives up on an error (EC_ERRORABORT) stops the preview, which
// says so, instead of showing it as playing for ever.
TEST_F(MainWindowTest, AnErrorThatAbortsPlaybackStopsThePreviewAndSaysSo) {
    // A running preview receives an EC_ERRORABORT event carrying E_FAIL. It must stop, switch back
    // to the Play button, turn its timer off and report the code once.
    LoadPal();
    dlg_->OnPlay();
    ASSERT_TRUE(dlg_->Player().IsRunning());
    ComPtr<IMediaEventSink> events;
    ASSERT_EQ(dlg_->Player().Graph()->QueryInterface(IID_IMediaEventSink, events.ReleaseAndGetVoidAddress()), S_OK);
    // The event is sent through the graph's IMediaEventSink, as one of its filters would send it.
    // The window only sees it when its own event handling runs.
    events->Notify(EC_ERRORABORT, LONG_PTR(E_FAIL), 0);
    EXPECT_TRUE(WaitFor([&] { return dlg_->Player().IsStopped(); }, 3000));
    EXPECT_TRUE(dlg_->Button(kPlay)->isVisible());
    EXPECT_FALSE(dlg_->Button(kPause)->isVisible());
    EXPECT_FALSE(dlg_->PositionTimerRunning());
    ASSERT_EQ(messages_.size(), 1u);
    // E_FAIL appears in the message as the hexadecimal 0x80004005.
    EXPECT_EQ(messages_[0], "The preview stopped on an error (0x80004005).");
}

}  // namespace
