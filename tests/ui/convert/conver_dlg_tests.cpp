// The progress dialog over real conversions of the authored PAL disc: the
// file appears and the bars reach their end, a cancel keeps a finished partial
// file, pausing stops the clock, and the after-job actions are called (never
// the real shutdown: every test injects it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../fixtures/fixtures.h"
#include "dvd/catalogue.h"
#include "pipelines/clip.h"
#include "platform/win/messages.h"
#include "profiles/profile.h"
#include "ui/convert/conver_dlg.h"
#include "ui/convert/left_file.h"
#include "ui/convert/msg_dlg.h"
#include "ui/skin/my_button.h"
#include "ui/skin/my_check_box.h"
#include "ui/skin/my_progress_ctrl.h"
#include "ui/skin/my_static.h"
#include "ui/titlelist/column_tree_ctrl.h"

namespace fs = std::filesystem;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "convert_dialog_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        // Format.xml and the skin are found from the working directory, as
        // the program finds them beside itself.
        QDir::setCurrent(DISCREEL_SOURCE_DIR "/data");
        return a;
    }();
    return *app;
}

// Pumps the event loop until pred holds or the time is up.
bool RunUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

fs::path OutDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(DISCREEL_BINARY_DIR) / "tests" / "tmp-convert-dialog" / info->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// ffprobe's duration of a file in seconds; negative when it cannot read it.
double ProbeDuration(const fs::path& file) {
    auto r = fixtures::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                  fixtures::Quote(file.string()));
    if (r.exitCode != 0 || r.output.empty()) return -1;
    return std::atof(r.output.c_str());
}

// The number of video pictures ffprobe decodes from a file; -1 when it cannot.
int ProbeVideoFrames(const fs::path& file) {
    auto r = fixtures::RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        fixtures::Quote(file.string()));
    if (r.exitCode != 0 || r.output.empty()) return -1;
    return std::atoi(r.output.c_str());
}

void SaveShot(QWidget& w, const char* name) {
    w.grab().save(QString(DISCREEL_BINARY_DIR) + "/" + name);
}

// The main window's side of a conversion: the PAL disc (or another) loaded, its titles
// in the list with their items, the default profile.
struct Session {
    explicit Session(const fs::path& disc = fixtures::PalFolder()) {
        EXPECT_TRUE(LoadDvd(disc.string()));
        auto& catalogue = profiles::ProfileCatalogue::Instance();
        EXPECT_TRUE(catalogue.LoadDefault());
        EXPECT_TRUE(catalogue.GetDefaultProfile(profile));
        list.InsertColumn(0, "Source file", LVCFMT_LEFT, 100);
        list.InsertColumn(1, "Original Length", LVCFMT_LEFT, 120);
        list.InsertColumn(2, "Trimmed Length", LVCFMT_LEFT, 100);
        list.InsertColumn(3, "Output Format", LVCFMT_LEFT, 120);
        HTREEITEM root = list.InsertItem("VIDEO_TS");
        const DvdInfo& info = OpenDvdInfo();
        const std::string ext = profiles::FieldUtf8(profile.FormatExt);
        for (int t : ListedTitles(info)) {
            auto item = std::make_unique<ConversionItem>();
            item->TitleIndex = t;
            item->ChapterIndex = -1;
            item->Duration = TitleDurationMs(info.Titles[t]);
            item->TrimStart = 0;
            item->TrimLength = item->Duration;
            const std::string name = TitleName(t);
            const std::string length = DurationText(double(item->Duration));
            HTREEITEM e =
                list.InsertItem(QString::fromStdString(name + "\t" + length + "\t" + length + "\t" +
                                                       OutputName(name, ext)),
                                root);
            list.SetCheckState(e, kStateChecked);
            list.SetItemData(e, item.get());
            entries.push_back(e);
            items.push_back(std::move(item));
        }
        list.SetCheckState(root, kStateChecked);
        options.outFolder = out.string();
        options.shutdown = [this] { ++shutdowns; };
        options.openFolder = [this](const std::string& folder) { opened.push_back(folder); };
        options.showFinished = [this] { ++finishedShown; };
        // Stopping a job asks first; the answer is the test's.
        oldAsker = SetQuestionSink([this](const std::string& text, const std::vector<std::string>&) {
            questions.push_back(text);
            return stopAnswer;
        });
        oldSink = SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    ~Session() {
        SetQuestionSink(oldAsker);
        SetMessageSink(oldSink);
        CloseDvd();
    }

    // Only these titles (1-based) are converted, trimmed to the given lengths.
    void Convert(const std::vector<std::pair<int, std::int64_t>>& titles) {
        for (HTREEITEM e : entries) list.SetCheckState(e, kStateUnchecked);
        for (auto [title, length] : titles) {
            HTREEITEM e = entries[size_t(title - 1)];
            list.SetCheckState(e, kStateChecked);
            list.GetItemData(e)->TrimLength = length;
        }
    }
    fs::path Output(int title) const {
        return out / (TitleName(title - 1) + profiles::FieldUtf8(profile.FormatExt));
    }

    bool appReady = (App(), true);
    fs::path out = OutDir();
    profiles::FormatProfile profile{};
    CColumnTreeCtrl list;
    std::vector<HTREEITEM> entries;
    std::vector<std::unique_ptr<ConversionItem>> items;
    ConverDlgOptions options;
    int shutdowns = 0, finishedShown = 0;
    std::vector<std::string> opened;
    int stopAnswer = 0;  // Yes
    std::vector<std::string> questions, messages;
    QuestionSink oldAsker;
    MessageSink oldSink;
};

TEST(ConverDlg, ConvertsTheCheckedTitlesAndFillsBothBars) {
    Session s;
    s.Convert({{1, 1500}, {2, 1000}});
    s.list.resize(454, 238);
    s.list.Expand(s.list.GetRootItem());
    s.list.show();
    SaveShot(s.list, "titlelist-pal.png");
    CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
    EXPECT_EQ(dlg.Label(conver_ids::kElapsed)->GetWindowText(), "00:00:00");
    dlg.show();
    // One picture of the dialog while it converts, for whoever looks at the build.
    bool shot = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (!shot && dlg.FileProgress()->value() > 0 && dlg.FileProgress()->value() < 1000) {
                SaveShot(dlg, "converting.png");
                shot = true;
            }
            return !dlg.isVisible();
        },
        120000))
        << "the job never ended";
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    for (int title : {1, 2}) {
        ASSERT_TRUE(fs::exists(s.Output(title))) << s.Output(title);
        const double seconds = ProbeDuration(s.Output(title));
        EXPECT_NEAR(seconds, title == 1 ? 1.5 : 1.0, 0.3) << s.Output(title);
    }
    EXPECT_FALSE(fs::exists(s.Output(3))) << "title 3 was not checked";
    EXPECT_EQ(dlg.FileProgress()->value(), 1000);
    EXPECT_EQ(dlg.JobProgress()->value(), 1000);
    EXPECT_EQ(dlg.FileProgress()->PercentText(), "100%");
    EXPECT_EQ(s.finishedShown, 1);
    EXPECT_EQ(s.shutdowns, 0);
    EXPECT_TRUE(s.opened.empty());
    ASSERT_NE(dlg.Job(), nullptr);
    EXPECT_TRUE(dlg.Job()->Finished());
    EXPECT_DOUBLE_EQ(dlg.Job()->TotalSeconds(), 2.5);
    // The clip-editor result was handed to every checked entry.
    EXPECT_EQ(s.items[0]->Clip, CurrentClip.Clip);
}

TEST(ConverDlg, MergedTitlesGoIntoOneFileNamedAfterTheFirst) {
    Session s;
    s.Convert({{2, 1000}, {3, 1000}});
    CConverDlg dlg(nullptr, &s.list, s.profile.Settings, true, s.options);
    dlg.show();
    ASSERT_TRUE(RunUntil([&] { return !dlg.isVisible(); }, 120000));
    EXPECT_TRUE(fs::exists(s.Output(2)));
    EXPECT_FALSE(fs::exists(s.Output(3)));
    EXPECT_NEAR(ProbeDuration(s.Output(2)), 2.0, 0.4);
}

TEST(ConverDlg, PauseStopsTheClockAndCancelKeepsAFinishedPartialFile) {
    Session s;
    s.Convert({{1, 6000}, {2, 4000}});
    CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
    dlg.show();
    // Paused as soon as it runs: the title converts in about a second.
    ASSERT_TRUE(RunUntil([&] { return dlg.Job() && dlg.Job()->Running(); }, 60000));
    // Paused once the preview shows a picture (the test picture's many
    // colours; the dark well and a black border are one or two).
    const RECT area = CConverDlg::kPreviewRect;
    auto previewColours = [&] {
        const QImage image =
            dlg.grab().toImage().copy(area.left, area.top, area.right - area.left, area.bottom - area.top);
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
        return colours.size();
    };
    EXPECT_TRUE(RunUntil([&] { return previewColours() > 16; }, 10000)) << "the preview shows no picture";
    QTest::mouseClick(dlg.Button(conver_ids::kPause), Qt::LeftButton);
    EXPECT_TRUE(dlg.Button(conver_ids::kContinue)->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.Button(conver_ids::kPause)->isVisibleTo(&dlg));
    const QString elapsed = dlg.Label(conver_ids::kElapsed)->GetWindowText();
    const int bar = dlg.FileProgress()->value();
    RunUntil([] { return false; }, 1500);
    EXPECT_EQ(dlg.Label(conver_ids::kElapsed)->GetWindowText(), elapsed)
        << "the clock ran while paused";
    EXPECT_EQ(dlg.FileProgress()->value(), bar);
    SaveShot(dlg, "converting-paused.png");

    // The preview can be switched off and on while paused; off, the area
    // shows the dialog's background.
    CMyCheckBox* preview = dlg.Check(conver_ids::kShowPreview);
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(7, 8));
    EXPECT_FALSE(preview->isChecked());
    RunUntil([] { return false; }, 300);
    EXPECT_LE(previewColours(), 16u) << "the preview still shows while switched off";
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(7, 8));
    EXPECT_TRUE(preview->isChecked());
    QTest::mouseClick(dlg.Button(conver_ids::kContinue), Qt::LeftButton);
    EXPECT_TRUE(dlg.Button(conver_ids::kPause)->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.Button(conver_ids::kContinue)->isVisibleTo(&dlg));
    ASSERT_TRUE(dlg.isVisible());

    // Cancel asks first: No goes on converting.
    s.stopAnswer = 1;
    QTest::mouseClick(dlg.Button(conver_ids::kCancel), Qt::LeftButton);
    ASSERT_EQ(s.questions.size(), 1u);
    EXPECT_NE(s.questions[0].find(s.Output(1).string()), std::string::npos) << s.questions[0];
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.Job()->Running());
    s.stopAnswer = 0;
    QTest::mouseClick(dlg.Button(conver_ids::kCancel), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // The partial file is named as such.
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_NE(s.messages[0].find("incomplete"), std::string::npos) << s.messages[0];
    EXPECT_NE(s.messages[0].find(s.Output(1).string()), std::string::npos) << s.messages[0];
    EXPECT_FALSE(dlg.Job()->Finished());
    EXPECT_EQ(s.finishedShown, 0);
    // The partial file is a whole file: ffprobe reads it, and it is shorter
    // than the title.
    ASSERT_TRUE(fs::exists(s.Output(1)));
    EXPECT_GT(ProbeDuration(s.Output(1)), 0.0);
    // The sound may have run ahead; the pictures stop where the job was cut.
    const int frames = ProbeVideoFrames(s.Output(1));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 150) << "the whole title is 6 s, 180 pictures at the profile's rate";
    EXPECT_FALSE(fs::exists(s.Output(2))) << "the second title never started";
    // Nothing arrives after the end.
    RunUntil([] { return false; }, 300);
    EXPECT_FALSE(fs::exists(s.Output(2)));
}

TEST(ConverDlg, AfterJobActions) {
    struct Case {
        const char* what;
        std::string action;
        bool tickShutdown, tickOpenFolder;  // while the job runs
        int shutdowns, opens;
    };
    const Case cases[] = {
        {"\"Shut Down\" powers off with the box clear", "Shut Down", false, false, 1, 0},
        {"the open-folder box ticked during the job", "Do nothing", false, true, 0, 1},
        {"the shutdown box wins over opening the folder", "", true, true, 1, 0},
    };
    for (const Case& c : cases) {
        Session s;
        s.Convert({{2, 1000}});
        s.options.action = c.action;
        CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
        dlg.show();
        if (c.tickShutdown)
            QTest::mouseClick(dlg.Check(conver_ids::kShutdown), Qt::LeftButton, {}, QPoint(7, 8));
        if (c.tickOpenFolder)
            QTest::mouseClick(dlg.Check(conver_ids::kOpenFolder), Qt::LeftButton, {}, QPoint(7, 8));
        EXPECT_EQ(dlg.Check(conver_ids::kShutdown)->isChecked(), c.tickShutdown) << c.what;
        ASSERT_TRUE(RunUntil([&] { return !dlg.isVisible(); }, 120000)) << c.what;
        EXPECT_EQ(s.shutdowns, c.shutdowns) << c.what;
        ASSERT_EQ(int(s.opened.size()), c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(s.opened.front(), s.out.string()) << c.what;
        }
        EXPECT_EQ(s.finishedShown, 1) << c.what;
    }
}

TEST(ConverDlg, EscapeAndTheCloseButtonEndTheJobWithAFinishedFile) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "close button");
        Session s;
        s.Convert({{1, 6000}});
        CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
        dlg.show();
        ASSERT_TRUE(RunUntil([&] { return dlg.Job() && dlg.Job()->Running(); }, 60000));
        if (escape)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg.Button(conver_ids::kClose), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_TRUE(dlg.Job()->Ended());
        EXPECT_EQ(s.questions.size(), 1u);
        EXPECT_EQ(s.messages.size(), 1u);
        EXPECT_EQ(s.finishedShown, 0);
        EXPECT_GT(ProbeDuration(s.Output(1)), 0.0) << "the partial file was finished";
    }
}

TEST(ConverDlg, WithoutAFinishHookTheFinishMessageIsShownModally) {
    Session s;
    s.Convert({{2, 1000}});
    s.options.showFinished = nullptr;
    CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
    CMsgDlg* shown = nullptr;
    bool stillOpenBehindIt = false;
    // Answers the finish message as a user would, once it is up.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* msg = dynamic_cast<CMsgDlg*>(QApplication::activeModalWidget())) {
            shown = msg;
            stillOpenBehindIt = dlg.isVisible();
            QTest::mouseClick(msg->OkButton(), Qt::LeftButton);
        }
    });
    answer.start(50);
    dlg.show();
    ASSERT_TRUE(RunUntil([&] { return !dlg.isVisible(); }, 120000));
    EXPECT_NE(shown, nullptr) << "no finish message";
    EXPECT_TRUE(stillOpenBehindIt) << "the progress dialog ends after the message";
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::exists(s.Output(2)));
}

// Runs the dialog's job to its end with the real finish message, which is
// read, saved as a picture and closed with OK: its kind and its words.
// (The dialog must have been made with no finish hook in its options.)
std::pair<int, QString> RunToFinishMessage(CConverDlg& dlg, const char* shot) {
    int kind = -1;
    QString said;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* msg = dynamic_cast<CMsgDlg*>(QApplication::activeModalWidget())) {
            kind = msg->Kind();
            said = msg->Text();
            SaveShot(*msg, shot);
            QTest::mouseClick(msg->OkButton(), Qt::LeftButton);
        }
    });
    answer.start(50);
    dlg.show();
    EXPECT_TRUE(RunUntil([&] { return !dlg.isVisible(); }, 120000));
    return {kind, said};
}

// "00:00:00" as whole seconds, or -1.
int Seconds(const QString& text) {
    const QStringList hms = text.split(':');
    if (hms.size() != 3) return -1;
    return hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt();
}

// The file's elapsed time counts while it converts and, once it is done, is
// the time it took: the title converts in well under a second here, and must
// not be left showing nothing, or what the last tick before the end saw.
TEST(ConverDlg, TheElapsedTimeOfAFinishedFileIsTheTimeItTook) {
    // Paused for a while as soon as it runs, or not: a pause is not counted.
    for (int pauseMs : {0, 1500}) {
        SCOPED_TRACE(pauseMs);
        Session s;
        s.Convert({{1, 6000}});
        s.options.showFinished = nullptr;
        CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
        QElapsedTimer sinceStart;
        bool shotWhileRunning = false, paused = pauseMs == 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!dlg.Job()) return;
            if (dlg.Job()->Running() && !sinceStart.isValid()) sinceStart.start();
            if (!paused && dlg.Job()->Running()) {
                paused = true;
                QTest::mouseClick(dlg.Button(conver_ids::kPause), Qt::LeftButton);
                QTimer::singleShot(pauseMs, &dlg, [&] {
                    QTest::mouseClick(dlg.Button(conver_ids::kContinue), Qt::LeftButton);
                });
            }
            if (!shotWhileRunning && dlg.FileProgress()->value() > 0 &&
                dlg.FileProgress()->value() < 1000) {
                SaveShot(dlg, "converting-elapsed.png");
                shotWhileRunning = true;
            }
        });
        watch.start(5);
        const auto [kind, said] = RunToFinishMessage(dlg, "convert_finished_message.png");
        ASSERT_TRUE(sinceStart.isValid()) << "the job never ran";
        // A little more than the file took: the finish message was up meanwhile.
        const double tookSeconds = (sinceStart.elapsed() - pauseMs) / 1000.0;
        if (!pauseMs) SaveShot(dlg, "converting-done.png");
        EXPECT_EQ(kind, CMsgDlg::kConversionFinished) << said.toStdString();
        const QString elapsed = dlg.Label(conver_ids::kElapsed)->GetWindowText();
        const int shown = Seconds(elapsed);
        // Every second begun counts.
        EXPECT_GE(shown, 1) << elapsed.toStdString();
        EXPECT_GE(shown, tookSeconds - 0.3)
            << elapsed.toStdString() << " for " << tookSeconds << " s";
        EXPECT_LE(shown, tookSeconds + 1)
            << elapsed.toStdString() << " for " << tookSeconds << " s";
        // One file: the whole job took as long (the two clocks stop a moment
        // apart). The file was converted to its end, whatever the last tick
        // saw: all of its length, nothing left.
        EXPECT_NEAR(Seconds(dlg.Label(conver_ids::kJobElapsed)->GetWindowText()), shown, 1);
        EXPECT_EQ(dlg.Label(conver_ids::kConvertedLength)->GetWindowText(), "00:00:06/00:00:06");
        for (int id : {conver_ids::kRemaining, conver_ids::kJobRemaining})
            EXPECT_EQ(dlg.Label(id)->GetWindowText(), "00:00:00") << id;
    }
}

// A file the disk cannot take: the finish message says which and why, and
// the dialog does not count the job as done.
TEST(ConverDlg, AFileThatCannotBeWrittenIsNamedInTheFinishMessage) {
    Session s;
    s.Convert({{2, 1000}});
    fs::create_symlink("/dev/full", s.Output(2));
    s.options.showFinished = nullptr;
    CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
    const auto [kind, said] = RunToFinishMessage(dlg, "convert_failed_message.png");
    EXPECT_EQ(kind, CMsgDlg::kConversionFailed);
    EXPECT_TRUE(said.contains(QString::fromStdString("Could not write " + s.Output(2).string() +
                                                     ": No space left on device")))
        << said.toStdString();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// A disc with damaged places converts whole in length, with glitches where
// they were skipped: the finish message must not look like a clean one.
TEST(ConverDlg, DamagedPlacesSkippedAreSaidInTheFinishMessage) {
    Session s(fixtures::Dir() / "damaged-heavy");  // author_pressed.sh
    s.Convert({{1, 6000}});
    s.options.showFinished = nullptr;
    CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
    const auto [kind, said] = RunToFinishMessage(dlg, "convert_damaged_message.png");
    EXPECT_EQ(kind, CMsgDlg::kConversionDamaged);
    EXPECT_TRUE(said.contains(QRegularExpression("[0-9]+ damaged stretch(es)? of the disc skipped")))
        << said.toStdString();
    EXPECT_FALSE(said.contains("encrypted")) << said.toStdString();
    EXPECT_NEAR(ProbeDuration(s.Output(1)), 6.0, 0.3);
}

// A job none of whose titles could be converted is a failure, however it
// ended: never "Conversion completed", and no empty file is left.
TEST(ConverDlg, AJobWhoseTitlesAllFailedSaysSo) {
    Session s;
    s.Convert({{1, 2000}, {2, 1000}});
    // Titles the disc does not have: their graphs cannot be built.
    s.list.GetItemData(s.entries[0])->TitleIndex = 20;
    s.list.GetItemData(s.entries[1])->TitleIndex = 21;
    s.options.showFinished = nullptr;
    CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
    const auto [kind, said] = RunToFinishMessage(dlg, "convert_all_failed_message.png");
    EXPECT_EQ(kind, CMsgDlg::kConversionFailed);
    EXPECT_TRUE(said.contains(QString::fromStdString("Could not convert into " + s.Output(1).string())))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromStdString(s.Output(2).string()))) << said.toStdString();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(fs::is_empty(s.out));
    EXPECT_EQ(dlg.JobProgress()->value(), 0);
}

// What a conversion that did not finish leaves: a file holding nothing goes,
// one holding something stays and says how much, judged against ffprobe.
TEST(LeftFile, EmptyFilesGoAndOthersSayWhatTheyHold) {
    const fs::path dir = OutDir();
    const fs::path empty = dir / "Title_03.mpg", header = dir / "Title_04.flv", part = dir / "Title_01.mpg",
                   junk = dir / "Title_05.mp4";
    { std::ofstream(empty.string()); }
    ASSERT_EQ(fixtures::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 0 -f flv " +
                                   fixtures::Quote(header.string())).exitCode, 0);
    ASSERT_EQ(fixtures::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2.2 "
                                   "-target pal-dvd " + fixtures::Quote(part.string())).exitCode, 0);
    { std::ofstream(junk.string()) << std::string(5000, 'x'); }
    ASSERT_TRUE(fs::exists(header));

    for (const fs::path& gone : {empty, header}) {
        SCOPED_TRACE(gone.string());
        const LeftFile f = SettleLeftFile(gone.string());
        EXPECT_TRUE(f.existed && f.removed);
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_EQ(DescribeLeftFile(gone.string(), f), gone.filename().string() + " held nothing and was removed");
    }
    const LeftFile kept = SettleLeftFile(part.string());
    EXPECT_FALSE(kept.removed);
    EXPECT_NEAR(kept.seconds, ProbeDuration(part), 0.1);
    EXPECT_EQ(kept.bytes, fs::file_size(part));
    const std::string said = DescribeLeftFile(part.string(), kept);
    EXPECT_EQ(said.rfind("Title_01.mpg is left incomplete: ", 0), 0u) << said;
    EXPECT_NE(said.find("00:00:02 plays"), std::string::npos) << said;

    const LeftFile unreadable = SettleLeftFile(junk.string());
    EXPECT_FALSE(unreadable.removed);
    EXPECT_TRUE(fs::exists(junk));
    EXPECT_EQ(DescribeLeftFile(junk.string(), unreadable),
              "Title_05.mp4 is left incomplete: 5 KB, and it cannot be read back");
    EXPECT_FALSE(SettleLeftFile((dir / "none.mpg").string()).existed);
}

// Two failures with long folder names: the words wrap whole and both lines
// show; far more lines than fit say that they were cut.
TEST(MsgDlg, AFailureMessageWrapsByWordsAndShowsEveryLine) {
    App();
    const QString folder = "/home/somebody/Videos/Converted from the holiday disc";
    const QString two = "Could not write " + folder + "/Title_01.mpg: No space left on device\n" +
                        "Could not write " + folder + "/Title_03.mpg: No space left on device";
    CMsgDlg dlg(nullptr, CMsgDlg::kConversionFailed, two);
    EXPECT_TRUE(dlg.DetailFits());
    EXPECT_EQ(dlg.toolTip(), two);
    dlg.show();
    QApplication::processEvents();
    SaveShot(dlg, "failed_two_files.png");
    QStringList many;
    for (int i = 1; i <= 12; ++i) many << QString("Could not write %1/Title_%2.mpg: No space left on device").arg(folder).arg(i);
    EXPECT_FALSE(CMsgDlg(nullptr, CMsgDlg::kConversionFailed, many.join("\n")).DetailFits());
}

TEST(ConverDlg, NothingCheckedClosesWithoutAFile) {
    Session s;
    s.Convert({});
    CConverDlg dlg(nullptr, &s.list, s.profile.Settings, false, s.options);
    dlg.show();
    EXPECT_TRUE(RunUntil([&] { return !dlg.isVisible(); }, 5000));
    EXPECT_TRUE(fs::is_empty(s.out));
    EXPECT_EQ(s.finishedShown, 0);
    EXPECT_EQ(s.shutdowns, 0);
}

TEST(ConverDlg, WithoutAListItSaysSoAndCloses) {
    App();
    std::vector<std::string> messages;
    MessageSink old = SetMessageSink([&](const std::string& text) { messages.push_back(text); });
    EncoderSettings settings{};
    ConverDlgOptions o;
    o.shutdown = [] { FAIL() << "no job, no shutdown"; };
    o.showFinished = [] { FAIL() << "no job, no finish"; };
    CConverDlg dlg(nullptr, nullptr, settings, false, o);
    dlg.show();
    EXPECT_TRUE(RunUntil([&] { return !dlg.isVisible(); }, 5000));
    SetMessageSink(old);
    EXPECT_EQ(messages, std::vector<std::string>{"pList NULL"});
}

TEST(ConverDlg, SkinnedLayout) {
    App();
    EncoderSettings settings{};
    CConverDlg dlg(nullptr, nullptr, settings, false, {});
    EXPECT_EQ(dlg.size(), QSize(485, 550)) << "the size of convertingbk.png";
    struct Place {
        int id;
        QRect rect;
    };
    const Place buttons[] = {{conver_ids::kPause, {315, 515, 72, 20}},
                             {conver_ids::kContinue, {315, 515, 72, 20}},
                             {conver_ids::kCancel, {400, 515, 72, 20}},
                             {conver_ids::kClose, {455, 8, 20, 20}}};
    for (const Place& b : buttons) EXPECT_EQ(dlg.Button(b.id)->geometry(), b.rect) << b.id;
    EXPECT_FALSE(dlg.Button(conver_ids::kContinue)->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.Check(conver_ids::kShowPreview)->isChecked());
    EXPECT_FALSE(dlg.Check(conver_ids::kShutdown)->isChecked());
    EXPECT_FALSE(dlg.Check(conver_ids::kOpenFolder)->isChecked());
    EXPECT_EQ(dlg.FileProgress()->maximum(), 1000);
    EXPECT_EQ(dlg.JobProgress()->maximum(), 1000);
    EXPECT_EQ(dlg.Label(conver_ids::kTitle)->GetWindowText(), "Converting");
}

TEST(MsgDlg, FinishMessageEndsWithItsOkButton) {
    App();
    CMsgDlg dlg(nullptr);
    EXPECT_EQ(dlg.Kind(), CMsgDlg::kConversionFinished);
    EXPECT_EQ(dlg.size(), QSize(360, 180)) << "the size of converterok_bg.png";
    EXPECT_EQ(dlg.OkButton()->pos(), QPoint(240, 140));
    dlg.show();
    QApplication::processEvents();
    SaveShot(dlg, "finished.png");
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
