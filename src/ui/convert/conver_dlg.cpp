/*
 * Runs one conversion job in a modal skinned dialog. The controls are built up front. The first
 * show reads the title list's root children into entries_ and starts a ConversionJob. Private
 * window messages and the progress timer go to the job, and each is followed by UpdateDisplay,
 * which copies the job's Display() into the bars, labels and Pause/Continue buttons. Cancel, the
 * close button, Esc and Abandon all go through StopJob, which can ask first and then reports on
 * the partial file. The job's showFinished and endDialog actions build the finish message and
 * close the dialog. Destroy runs at most once, from done or the destructor.
 */
#include "conver_dlg.h"

#include "platform/win/messages.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QKeySequence>
#include <QShortcut>
#include <QUrl>
#include <algorithm>

#include "dvd/catalogue.h"
#include "platform/libdvd/libdvd.h"
#include "left_file.h"
#include "msg_dlg.h"
#include "platform/win/qt/qt_draw_context.h"
#include "ui/skin/my_button.h"
#include "ui/skin/my_check_box.h"
#include "ui/skin/my_progress_ctrl.h"
#include "ui/skin/my_static.h"
#include "ui/skin/skin_control.h"
#include "ui/skin/skin_layout.h"
#include "ui/titlelist/column_tree_ctrl.h"

namespace {

using namespace conver_ids;

QRect ToQRect(const RECT& r) {
    // QRect's two-point form is inclusive while RECT's right and bottom are exclusive, so one is
    // taken off each: RECT{86,78,408,320} becomes a 322×242 rectangle at (86,78).
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

void PowerOff() {
    // A session without a screen has no user who asked for this.
    if (QGuiApplication::platformName() == "offscreen") return;
    // The result of startDetached is not checked.
    QProcess::startDetached("systemctl", {"poweroff"});
}

void OpenInDesktop(const std::string& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

}  // namespace

const QColor CConverDlg::kLabelBrush(137, 139, 142);

CConverDlg::CConverDlg(QWidget* parent, CColumnTreeCtrl* list, const EncoderSettings& settings,
                       bool merge, ConverDlgOptions options)
    : CSkinDialog(parent),
      list_(list),
      settings_(settings),
      merge_(merge),
      options_(std::move(options)),
      graph_(options_.dvd ? *options_.dvd : OpenDvdHandle()) {
    setModal(true);
    BuildControls();
    // Messages that arrive before the job exists do nothing, because UpdateDisplay also returns
    // when job_ is empty.
    Window()->OnMessage(kStartEntryMessage, [this](WPARAM, LPARAM) {
        if (job_) job_->OnStartEntry();
        UpdateDisplay();
    });
    Window()->OnMessage(kGraphEventMessage, [this](WPARAM, LPARAM) {
        if (job_) job_->OnGraphEvent();
        UpdateDisplay();
    });
    Window()->OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) {
        // Timers other than the progress timer are ignored.
        if (id != WPARAM(kProgressTimerId) || !job_) return;
        job_->OnTimer();
        UpdateDisplay();
    });
}

CConverDlg::~CConverDlg() {
    // Destroy is guarded by destroyed_, so running it here after done has already run does
    // nothing.
    Destroy();
}

// ------------------------------------------------------------------ controls

CMyStatic* CConverDlg::AddLabel(int id, const QString& text, const QRect& place) {
    auto* label = new CMyStatic(text, this);
    label->setGeometry(place);
    label->CopyBackground(&labelBackground_);
    SetDlgCtrlID(label, id);
    // Captions are added with id 0 and are never put in labels_, so Label(0) returns null.
    if (id) labels_[id] = label;
    return label;
}

CMyStatic* CConverDlg::AddCaptionedValue(int id, const QString& caption, const QRect& place,
                                         const QString& value) {
    // The caption gets its text's width plus a 6 px gap and the value takes the rest: a 100 px
    // caption in a 200 px place puts the value at x+106, 94 px wide.
    const int captionWidth = fontMetrics().horizontalAdvance(caption) + 6;
    AddLabel(0, caption, QRect(place.x(), place.y(), captionWidth, place.height()));
    return AddLabel(
        id, value,
        QRect(place.x() + captionWidth, place.y(), place.width() - captionWidth, place.height()));
}

CMyButton* CConverDlg::AddButton(int id, const char* image, int x, int y) {
    auto* button = new CMyButton(this);
    SetDlgCtrlID(button, id);
    // When PlaceButton reports false, the button still gets a 72×20 box so it can be pressed.
    if (!PlaceButton(button, image, x, y)) button->setGeometry(x, y, 72, 20);
    buttons_[id] = button;
    return button;
}

void CConverDlg::BuildControls() {
    using namespace skin_layout;
    LoadBackground("convertingbk.png");
    // The fixed size must come before labelBackground_ is made from size(), or the label fill
    // would be empty.
    if (Background().isNull()) setFixedSize(485, 550);
    // Labels sit on the body's flat colour, whatever the picture has under them.
    labelBackground_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    labelBackground_.fill(kLabelBrush);

    auto* title = new CMyStatic("Converting", this);
    title->setGeometry(kConvTitleLabel);
    // Only the title copies the picture itself; every other label copies the flat fill.
    title->CopyBackground(&Background());
    SetDlgCtrlID(title, kTitle);
    labels_[kTitle] = title;

    auto* show = new CMyCheckBox("Show Preview", this);
    show->setGeometry(kConvShowPreviewCheck);
    show->setChecked(true);
    SetDlgCtrlID(show, kShowPreview);
    checks_[kShowPreview] = show;
    connect(show, &QCheckBox::clicked, this, [this] { OnShowPreview(); });

    AddCaptionedValue(kConvertedLength, "Converted length of the current file:", kConvLengthLabel,
                      "00:00:00/00:00:00");
    fileBar_ = new CMyProgressCtrl(this);
    fileBar_->setGeometry(kConvFileProgress);
    fileBar_->SetImage("progress1.png");
    // Both bars run from 0 to 1000, so the job's fileBar and jobBar values are tenths of a
    // percent.
    fileBar_->setRange(0, 1000);
    fileBar_->setValue(0);
    SetDlgCtrlID(fileBar_, kFileProgress);
    jobBar_ = new CMyProgressCtrl(this);
    jobBar_->setGeometry(kConvJobProgress);
    jobBar_->SetImage("progress2.png");
    jobBar_->setRange(0, 1000);
    jobBar_->setValue(0);
    SetDlgCtrlID(jobBar_, kJobProgress);

    // The file's times under its bar, the whole job's under the job's bar.
    AddCaptionedValue(kElapsed, "Elapsed time:", kConvElapsedLabel, "00:00:00");
    AddCaptionedValue(kRemaining, "Remaining time:", kConvRemainingLabel, "00:00:00");
    AddCaptionedValue(kJobElapsed, "All titles, elapsed:", kConvJobElapsedLabel, "00:00:00");
    AddCaptionedValue(kJobRemaining, "remaining:", kConvJobRemainingLabel, "00:00:00");

    auto* shutdown = new CMyCheckBox("Shut down computer when conversion completed", this);
    shutdown->setGeometry(kConvShutdownCheck);
    SetDlgCtrlID(shutdown, kShutdown);
    checks_[kShutdown] = shutdown;
    auto* open = new CMyCheckBox("Open output folder when conversion completed", this);
    open->setGeometry(kConvOpenFolderCheck);
    SetDlgCtrlID(open, kOpenFolder);
    checks_[kOpenFolder] = open;
    // Either box's toggle sends both states to the job. Before the job exists, StartJob reads the
    // boxes directly instead.
    auto finishChoices = [this] {
        if (job_)
            job_->SetFinishChoices(checks_[kShutdown]->isChecked(),
                                   checks_[kOpenFolder]->isChecked());
    };
    connect(shutdown, &QCheckBox::toggled, this, finishChoices);
    connect(open, &QCheckBox::toggled, this, finishChoices);

    // Pause and Continue share one position; UpdateDisplay shows one of them at a time.
    connect(AddButton(kPause, "Pause2.png", 315, 515), &CMyButton::clicked, this,
            [this] { OnPause(); });
    connect(AddButton(kContinue, "continue2.png", 315, 515), &CMyButton::clicked, this,
            [this] { OnContinue(); });
    connect(AddButton(kCancel, "Cancel.png", 400, 515), &CMyButton::clicked, this,
            [this] { OnCancel(); });
    connect(AddButton(kClose, "close.png", 455, 8), &CMyButton::clicked, this,
            [this] { OnCloseButton(); });
    buttons_[kContinue]->hide();
    buttons_[kPause]->show();

    // Quitting the program works here too: the main window asks and stops the job.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, [this] {
        // This closes the parent's top-level window, not this dialog.
        if (parentWidget()) parentWidget()->window()->close();
    });
}

CMyStatic* CConverDlg::Label(int id) const {
    auto it = labels_.find(id);
    return it == labels_.end() ? nullptr : it->second;
}

CMyCheckBox* CConverDlg::Check(int id) const {
    auto it = checks_.find(id);
    return it == checks_.end() ? nullptr : it->second;
}

CMyButton* CConverDlg::Button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

// ------------------------------------------------------------------ the job

void CConverDlg::showEvent(QShowEvent* e) {
    CSkinDialog::showEvent(e);
    // showEvent runs on every show, so started_ keeps the job to a single start.
    if (!started_) {
        started_ = true;
        StartJob();
    }
}

void CConverDlg::StartJob() {
    JobOptions o;
    o.merge = merge_;
    o.outFolder = options_.outFolder;
    o.action = options_.action;
    o.shutdownChecked = checks_[kShutdown]->isChecked();
    o.openFolderChecked = checks_[kOpenFolder]->isChecked();
    // A track named in the options wins over the process-wide selection.
    o.selectedAudioStream = options_.selectedAudioStream.value_or(SelectedAudioStream);
    o.selectedSubtitleStream = options_.selectedSubtitleStream.value_or(SelectedSubtitleStream);

    JobActions a;
    a.setTimer = [this](bool on) {
        if (on)
            Window()->SetTimer(kProgressTimerId, kProgressTimerMs);
        else
            Window()->KillTimer(kProgressTimerId);
    };
    // Any finish action left unset in the options falls back to the real one.
    a.shutdown = options_.shutdown ? options_.shutdown : PowerOff;
    a.openFolder = options_.openFolder ? options_.openFolder : OpenInDesktop;
    a.showFinished = [this] {
        UpdateDisplay();
        if (options_.showFinished) {
            options_.showFinished();
            return;
        }
        QStringList failures;
        for (const std::string& why : job_->Failures()) failures << QString::fromStdString(why);
        failures << LeftFileLines();
        const QStringList damage = DamageLines();
        // Failures outrank damage. One failure and two damage lines give kConversionFailed with
        // three lines, failures first.
        const int kind = !failures.isEmpty() ? CMsgDlg::kConversionFailed
                         : !damage.isEmpty() ? CMsgDlg::kConversionDamaged
                                             : CMsgDlg::kConversionFinished;
        CMsgDlg finished(this, kind, (failures + damage).join("\n"));
        finished.exec();
    };
    // Accepted only when every file is whole.
    a.endDialog = [this] { done(job_ && job_->Finished() && job_->Failures().empty() ? Accepted : Rejected); };

    // The entries are the root's children in list order; their data and names
    // are read once, as the job starts.
    entries_.clear();
    if (list_) {
        HTREEITEM root = list_->GetRootItem();
        // A null root yields no entries. Column 3 is the output name, and only kStateChecked
        // counts as checked.
        for (HTREEITEM e = list_->GetChildItem(root); root && e; e = list_->GetNextSiblingItem(e))
            entries_.push_back({list_->GetItemData(e), list_->GetCheckState(e) == kStateChecked,
                                list_->GetItemText(e, 3).toStdString()});
    }
    // Only the first checked entry with item data takes the merged name.
    if (merge_ && !options_.mergedName.empty())
        for (JobEntry& e : entries_)
            if (e.checked && e.item) {
                // The merged file is written under the first entry's name.
                e.outputName = options_.mergedName;
                break;
            }
    // With no list the job gets no entry vector at all.
    job_ = std::make_unique<ConversionJob>(graph_, GetSafeHwnd(), list_ ? &entries_ : nullptr,
                                           settings_, o, a);
    // The call is queued so that done runs from the event loop after showEvent has returned, not
    // in the middle of showing.
    if (!job_->Initialise()) {
        // Nothing can ever start: leave rather than wait for a Cancel.
        QMetaObject::invokeMethod(
            this, [this] { done(Rejected); }, Qt::QueuedConnection);
        return;
    }
    // The call is queued for the same reason, here so the job closes itself once the dialog is up.
    if (job_->CurrentIndex() < 0) {
        // No checked entry: the job would wait for ever with empty bars.
        QMetaObject::invokeMethod(
            this, [this] { job_->OnClose(); }, Qt::QueuedConnection);
        return;
    }
    UpdateDisplay();
}

void CConverDlg::UpdateDisplay() {
    if (!job_) return;
    const JobDisplay& d = job_->Display();
    // The bars are set only when their value changed.
    if (fileBar_->value() != d.fileBar) fileBar_->setValue(d.fileBar);
    if (jobBar_->value() != d.jobBar) jobBar_->setValue(d.jobBar);
    labels_[kElapsed]->SetWindowText(QString::fromStdString(d.elapsed));
    labels_[kRemaining]->SetWindowText(QString::fromStdString(d.remaining));
    labels_[kJobElapsed]->SetWindowText(QString::fromStdString(d.jobElapsed));
    labels_[kJobRemaining]->SetWindowText(QString::fromStdString(d.jobRemaining));
    labels_[kConvertedLength]->SetWindowText(QString::fromStdString(d.converted));
    buttons_[kPause]->setVisible(d.pauseVisible);
    buttons_[kContinue]->setVisible(d.continueVisible);
}

void CConverDlg::OnPause() {
    if (!job_) return;
    job_->OnPause();
    UpdateDisplay();
}

void CConverDlg::OnContinue() {
    if (!job_) return;
    job_->OnContinue();
    UpdateDisplay();
}

// A damaged disc still converts, with glitches where it could not be read:
// the finish message says so rather than let the files look sound.
QStringList CConverDlg::DamageLines() const {
    QStringList lines;
    // The handle is chosen the same way as the constructor chose it for the graph.
    const DvdHandle dvd = options_.dvd ? *options_.dvd : OpenDvdHandle();
    if (const long stretches = graph_.DamagedStretches(); stretches > 0)
        lines << QString("%1 damaged stretch%2 of the disc skipped").arg(stretches).arg(stretches == 1 ? "" : "es");
    if (const LONGLONG bad = MyDVDGetBadSectorCount(dvd); bad > 0)
        lines << QString("%1 sectors could not be read and were replaced by zeroes").arg(bad);
    if (const LONGLONG scrambled = MyDVDGetScrambledSectorCount(dvd); scrambled > 0)
        lines << QString("%1 sectors were still encrypted; install libdvdcss to read this disc").arg(scrambled);
    return lines;
}

// The files of lost entries, as they lie on disk now that they are closed:
// what each still holds, or that it held nothing and is gone.
QStringList CConverDlg::LeftFileLines() const {
    QStringList lines;
    std::vector<std::string> seen;
    for (const EntryOutcome& o : job_->Outcomes()) {
        // Outcomes that succeeded or have no output are skipped. An output shared by several
        // outcomes is described only once.
        if (!o.failed || o.output.empty() ||
            std::find(seen.begin(), seen.end(), o.output) != seen.end())
            continue;
        seen.push_back(o.output);
        // SettleLeftFile may delete the file, so it must run only once per path; seen ensures
        // that.
        const std::string line = DescribeLeftFile(o.output, SettleLeftFile(o.output));
        if (!line.empty()) lines << QString::fromStdString(line);
    }
    return lines;
}

bool CConverDlg::ConfirmStop(std::string& partial) {
    // The last output path is the file being written, which is the one a stop would cut short.
    partial = job_->OutputPaths().empty() ? std::string() : job_->OutputPaths().back();
    const std::string question =
        partial.empty() ? std::string("Stop the conversion?")
                        : "Stop the conversion?\n" + partial + " will be left incomplete.";
    // The job goes on while the question is open and may end meanwhile.
    return AskYesNo(question) && !job_->Ended();
}

void CConverDlg::Abandon() {
    StopJob(false, false);
}

void CConverDlg::StopJob(bool closeButton, bool ask) {
    // With nothing left to stop, the dialog just closes as Rejected.
    if (!job_ || job_->Ended()) {
        done(Rejected);
        return;
    }
    // This value is used when ask is false; otherwise ConfirmStop sets partial again.
    std::string partial = job_->OutputPaths().empty() ? std::string() : job_->OutputPaths().back();
    if (ask && !ConfirmStop(partial)) return;
    // The close button and Cancel go to different job calls.
    if (closeButton)
        job_->OnClose();
    else
        job_->OnCancel();
    // A cut-short file plays like a finished one: say which it is and what it
    // holds; one that holds nothing goes.
    if (!partial.empty()) {
        const LeftFile left = SettleLeftFile(partial);
        // The notice appears only when the file existed. The full path is added only when the file
        // was kept.
        if (left.existed)
            MessageBox("The conversion was stopped.\n" + DescribeLeftFile(partial, left) + "." +
                       (left.removed ? std::string() : "\n" + partial));
    }
}

void CConverDlg::OnCancel() {
    StopJob(false, true);
}

void CConverDlg::OnCloseButton() {
    StopJob(true, true);
}

void CConverDlg::OnShowPreview() {
    if (job_) job_->OnShowPreview(checks_[kShowPreview]->isChecked());
    // The strip around the preview is repainted whichever way the box was set.
    update(ToQRect(kPreviewRepaintRect));
}

void CConverDlg::reject() {
    // Esc and the window manager's close: the job is cancelled as with the
    // Cancel button, so the partial file gets its trailer.
    OnCancel();
}

void CConverDlg::done(int result) {
    // The base dialog ends first, then the job releases this window.
    CSkinDialog::done(result);
    Destroy();
}

void CConverDlg::Destroy() {
    if (destroyed_) return;
    if (!job_) {
        destroyed_ = true;
        return;
    }
    // The graph lets go of this window (events, the preview) before the
    // window goes away.
    destroyed_ = true;
    // destroyed_ is set before OnDestroy, so paintEvent stops drawing and a second Destroy returns
    // at once.
    job_->OnDestroy();
}

void CConverDlg::paintEvent(QPaintEvent* e) {
    CSkinDialog::paintEvent(e);
    // Nothing is drawn after Destroy or while the preview box is unchecked.
    if (!job_ || destroyed_ || !checks_[kShowPreview]->isChecked()) return;
    QPainter p(this);
    // The clip keeps the graph's painting inside the preview well.
    p.setClipRect(ToQRect(kPreviewRect));
    QtDrawContext dc(p);
    graph_.RepaintPreview(GetSafeHwnd(), &dc);
}
