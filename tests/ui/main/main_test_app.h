#pragma once
// The application the main window's tests run in: no loudspeaker needed, the
// preferences in a scratch home, the data files found from the build's bin/.
// `extraEnvironment` is set first (a screen's scale factor, say).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

inline QApplication& MainTestApp(const char* programName,
                                 const std::vector<std::pair<const char*, const char*>>& extraEnvironment = {}) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QApplication* app = [&] {
        for (const auto& [name, value] : extraEnvironment) setenv(name, value, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        static QTemporaryDir home;
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
        if (chdir(DISCREEL_BINARY_DIR "/bin") != 0) std::perror("chdir");
        auto* a = new QApplication(argc, argv);
        QFont f("DejaVu Sans");
        f.setPixelSize(11);
        QApplication::setFont(f);
        return a;
    }();
    return *app;
}

// Pumps until cond holds or the time is up.
template <class F>
bool WaitFor(F cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
