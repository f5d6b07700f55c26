// discreel: the desktop program. `discreel [DVD]` opens the main window and,
// when given, loads the DVD folder, ISO image or drive.
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <string>

#include "discreel_version.h"
#include "platform/win/paths.h"
#include "platform/win/qt/qt_message_sink.h"
#include "zo_rezive_app.h"

namespace {

// The icon the desktop shows for our windows: the installed sizes of the
// application icon, else the theme's.
QIcon AppIcon() {
    QIcon icon;
    for (int px : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string file = FindAppIcon(px);
        if (!file.empty()) icon.addFile(QString::fromStdString(file), QSize(px, px));
    }
    return icon.isNull() ? QIcon::fromTheme("discreel") : icon;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so they work without a display.
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("discreel %s\n", DISCREEL_VERSION);
        return 0;
    }
    if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        std::printf(
            "usage: discreel [DVD folder, ISO image or drive]\n"
            "       discreel --version\n");
        return 0;
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("discreel");
    // Message boxes take their title from here: the program's name as it is
    // written, not its command's.
    QApplication::setApplicationDisplayName("Discreel");
    QApplication::setApplicationVersion(DISCREEL_VERSION);
    QApplication::setDesktopFileName("discreel");
    QApplication::setWindowIcon(AppIcon());
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    QApplication::setFont(font);
    // Qt has taken its own options (-platform, -style, ...) out of argv by now.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: discreel [DVD folder, ISO image or drive]\n");
        return 2;
    }
    InstallQtMessageSink();
    InstallQtQuestionSink();
    CZoReziveApp app(argc == 2 ? std::string(argv[1]) : std::string());
    return app.InitInstance();
}
