/*
 * Exercises the Qt window layer under GoogleTest, with one QApplication that App() creates lazily
 * and a global test environment deletes. PumpUntil drives that application's event loop, so work
 * queued from std::thread workers is handled on the GUI thread. The QtWindow tests attach a window
 * to a plain QWidget and check message order and dispatch, repaint coalescing, client-rect reads
 * from other threads, and timers by id. The draw-context test paints into an off-screen QImage.
 * The sink tests install the Qt question and message sinks, answer each modal box from a polling
 * QTimer, and then restore the previous sink.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <thread>
#include <vector>

#include "platform/win/qt/qt_draw_context.h"
#include "platform/win/qt/qt_message_sink.h"
#include "platform/win/qt/qt_window.h"

namespace {
// Held as a plain pointer rather than a function-local static so that TearDown can delete it
// before static destruction; it is null until the first App() call and again after TearDown.
QApplication* g_app = nullptr;

// Every test calls this first, so a test still gets an application when the environment's SetUp
// has not run; later calls return the same object.
QApplication& App() {
    // argc and argv are static because QApplication keeps references to them for its whole
    // lifetime; argv ends with a null entry, as a real argv does.
    static int argc = 1;
    static char name[] = "win_qt_tests";
    static char* argv[] = {name, nullptr};
    if (!g_app) g_app = new QApplication(argc, argv);
    return *g_app;
}

// The application must go before static destruction, which it does not survive.
struct AppEnvironment : ::testing::Environment {
    void SetUp() override { App(); }
    void TearDown() override {
        delete g_app;
        g_app = nullptr;
    }
};
// Registering at namespace scope makes GoogleTest run SetUp before the first test and TearDown
// after the last; GoogleTest takes ownership of the environment object.
[[maybe_unused]] const auto* const g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// Runs the event loop until pred holds or the time is up.
template <class Pred>
bool PumpUntil(Pred pred, int timeoutMs = 3000) {
    QElapsedTimer t;
    t.start();
    // pred is checked before any events are processed, so a predicate that already holds returns
    // true at once; each processEvents call is capped at 10 ms so the deadline is checked often. A
    // predicate that is always false, as used below, simply runs the loop for the given time.
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One delivered message as a handler saw it, with whether the handler ran on the thread that
// created the application.
struct Msg {
    UINT msg;
    WPARAM w;
    LPARAM l;
    bool onGuiThread;
};

// Counts paintEvent calls so a test can tell when, and how often, Qt repainted the widget.
class PaintCounter : public QWidget {
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};
}  // namespace

TEST(QtWindow, MessagesPostedFromOtherThreadsArriveInOrderOnTheGuiThread) {
    App();
    QWidget widget;
    QtWindow* win = QtWindow::Attach(&widget);
    // Attaching a second time must return the same QtWindow, and Find must locate it from the
    // widget.
    ASSERT_EQ(win, QtWindow::Attach(&widget)) << "one window per widget";
    ASSERT_EQ(win, QtWindow::Find(&widget));

    std::vector<Msg> got;
    const auto gui = QThread::currentThread();
    // 0x414 gets its own handler and 0x41A has none, so 0x41A goes to the default handler; both
    // handlers append to one vector so the interleaved order can be checked.
    win->OnMessage(0x414, [&](WPARAM w, LPARAM l) {
        got.push_back({0x414, w, l, QThread::currentThread() == gui});
    });
    win->SetDefaultHandler([&](UINT m, WPARAM w, LPARAM l) {
        got.push_back({m, w, l, QThread::currentThread() == gui});
    });

    std::thread producer([win] {
        // Even i posts 0x414 and odd i posts 0x41A, with wParam i and lParam -i; for example i = 3
        // must arrive as (0x41A, 3, -3).
        for (int i = 0; i < 100; ++i) PostMessage(win, i % 2 ? 0x41A : 0x414, WPARAM(i), -i);
    });
    // Joining first queues all 100 posts before any is handled; delivery then happens only inside
    // processEvents on this thread.
    producer.join();
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i].msg, i % 2 ? 0x41Au : 0x414u);
        EXPECT_EQ(got[i].w, WPARAM(i));
        EXPECT_EQ(got[i].l, LPARAM(-i));
        EXPECT_TRUE(got[i].onGuiThread);
    }

    // Removing a handler sends the message to the default handler.
    got.clear();
    // Passing nullptr clears the 0x414 handler, and SendMessage then reaches the default handler
    // without any event pumping, which is why got already holds one entry.
    win->OnMessage(0x414, nullptr);
    win->SendMessage(0x414, 7, 8);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].w, 7u);
}

TEST(QtWindow, InvalidateFromAnyThreadRepaintsAndClientRectFollowsTheSize) {
    App();
    PaintCounter widget;
    widget.resize(120, 80);
    QtWindow* win = QtWindow::Attach(&widget);
    // The client rect comes from the widget size before the widget is ever shown: origin 0,0, with
    // right and bottom equal to width and height.
    EXPECT_EQ(win->GetClientRect(), (RECT{0, 0, 120, 80}));
    widget.show();
    ASSERT_TRUE(PumpUntil([&] { return widget.paints > 0; }));

    widget.resize(200, 150);
    QCoreApplication::processEvents();
    RECT fromOtherThread;
    // The worker reads the rect after the resize and must see the new size of 200 by 150.
    std::thread([&] { fromOtherThread = win->GetClientRect(); }).join();
    EXPECT_EQ(fromOtherThread, (RECT{0, 0, 200, 150}));

    // Running the loop for 50 ms drains paints still pending from show and resize, so that before
    // counts only settled paints.
    PumpUntil([] { return false; }, 50);
    const int before = widget.paints;
    std::thread([win] {
        for (int i = 0; i < 50; ++i) win->Invalidate();
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return widget.paints > before; }));
    PumpUntil([] { return false; }, 100);
    // Fifty Invalidate calls from a worker must produce at least one extra paint and at most two.
    EXPECT_LE(widget.paints - before, 2) << "a burst of requests coalesces into one repaint";
}

TEST(QtWindow, TimersFireByIdUntilKilled) {
    App();
    QWidget widget;
    QtWindow* win = QtWindow::Attach(&widget);
    std::vector<WPARAM> ticks;
    // The timer id arrives as wParam, so ticks records which timer fired.
    win->OnMessage(WM_TIMER, [&](WPARAM id, LPARAM) { ticks.push_back(id); });
    ASSERT_TRUE(win->SetTimer(100, 10));
    ASSERT_TRUE(win->SetTimer(200, 15));
    ASSERT_TRUE(PumpUntil([&] {
        // Timer 100 at 10 ms and timer 200 at 15 ms must each fire several times within
        // PumpUntil's default of 3 s.
        return std::count(ticks.begin(), ticks.end(), 100u) >= 3 &&
               std::count(ticks.begin(), ticks.end(), 200u) >= 2;
    }));
    EXPECT_TRUE(win->KillTimer(100));
    // KillTimer returns false for an id that is no longer running.
    EXPECT_FALSE(win->KillTimer(100)) << "already gone";
    // Ticks already queued before the kill are processed and then discarded by the clear, so they
    // do not count against timer 100 below.
    QCoreApplication::processEvents();
    ticks.clear();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 100u), 0);
    EXPECT_GT(std::count(ticks.begin(), ticks.end(), 200u), 0);

    // A handler may kill its own timer, as a one-shot does.
    int shots = 0;
    // This replaces the recording handler. The new handler kills whichever timer fired it, from
    // inside its own dispatch.
    win->OnMessage(WM_TIMER, [&](WPARAM id, LPARAM) {
        ++shots;
        win->KillTimer(id);
    });
    // Timer 200 is stopped so that only timer 300 can tick; shots staying at 1 for a further 60 ms
    // shows the kill took effect from inside the handler.
    win->KillTimer(200);
    ASSERT_TRUE(win->SetTimer(300, 5));
    ASSERT_TRUE(PumpUntil([&] { return shots > 0; }));
    PumpUntil([] { return false; }, 60);
    EXPECT_EQ(shots, 1);
}

TEST(QtDrawContext, FillsAndDrawsBgrxPixelsOpaquelyAndScaled) {
    App();
    // The image starts fully transparent, so the checks also show that the draws wrote opaque
    // pixels.
    QImage target(40, 20, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    {
        QPainter p(&target);
        QtDrawContext dc(p);
        // Fills the left 20 by 20 half red, given as a COLORREF.
        dc.FillRect({0, 0, 20, 20}, RGB(255, 0, 0));
        // 2 x 1 picture: blue, then green; the fourth byte is 0 as video
        // converters leave it.
        const BYTE pixels[8] = {255, 0, 0, 0, 0, 255, 0, 0};
        // The 2 by 1 source, with an 8-byte stride, is stretched onto the 20 by 20 right half, so
        // each source pixel covers 10 columns: x 20 to 29 blue and x 30 to 39 green.
        dc.DrawBitmap({20, 0, 40, 20}, pixels, 2, 1, 8);
    }
    // qRgb carries alpha 255, so these equalities also prove that the zero fourth byte was not
    // used as transparency.
    EXPECT_EQ(target.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(22, 10), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(38, 10), qRgb(0, 255, 0));
}

// Enter on a question takes the answer that changes nothing, the last one.
TEST(QtQuestionSink, TheDefaultAnswerIsTheSafeOne) {
    App();
    // Installing returns the sink that was active; it is restored at the end so later tests are
    // unaffected.
    QuestionSink previous = InstallQtQuestionSink();
    QString defaultText;
    QTimer closer;
    // Fires every 20 ms while Ask sits in its modal loop and presses the box's default button, or
    // rejects the box if it has none.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (!box->defaultButton()) return box->reject();
        defaultText = box->defaultButton()->text();
        box->defaultButton()->click();  // what Enter presses
    });
    closer.start(20);
    // Ask returns the zero-based index of the chosen answer, so 2 is the third answer, Cancel.
    EXPECT_EQ(Ask("These files exist already", {"Overwrite", "Number the new files", "Cancel"}), 2);
    EXPECT_EQ(defaultText, "Cancel");
    // The default answer of a yes/no question must come back as false.
    EXPECT_FALSE(AskYesNo("A conversion is running. Stop it and quit?"));
    SetQuestionSink(previous);
}

TEST(QtMessageSink, ShowsAModalBoxWithOkAndQueuesBoxesFromOtherThreads) {
    App();
    // Installing returns the sink that was active, restored at the end.
    MessageSink previous = InstallQtMessageSink();
    std::vector<QString> seen;
    // Whenever a box is up, note its text and press its only button.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.push_back(box->text());
        // It looks like what it is: a warning, under the program's name.
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->windowTitle(), QApplication::applicationDisplayName());
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
        box->buttons().first()->click();
    });
    closer.start(20);

    // On the GUI thread MessageBox blocks in the modal box until the closer clicks Ok, so seen
    // already holds one entry when it returns.
    MessageBox("Open DVD error");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Open DVD error");

    // From a worker the call returns at once; the box shows on the GUI thread.
    std::thread([] { MessageBox("CLSID_DVDSource error"); }).join();
    // The worker's box is queued to the GUI thread and is shown only while events are pumped here.
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "CLSID_DVDSource error");
    SetMessageSink(previous);
}
