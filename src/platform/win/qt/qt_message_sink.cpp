#include "qt_message_sink.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QMetaObject>
#include <QThread>
#include <cstdio>

namespace {
void ShowBox(const std::string& text) {
    // Every message box of the program tells of something that went wrong or
    // needs the user's attention; it shows so.
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}
}  // namespace

MessageSink InstallQtMessageSink() {
    return SetMessageSink([](const std::string& text) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !qobject_cast<QApplication*>(app)) {
            std::fprintf(stderr, "%s\n", text.c_str());
            return;
        }
        if (QThread::currentThread() == app->thread()) {
            ShowBox(text);
            return;
        }
        // From another thread the box is queued to the GUI thread and the caller
        // goes on: waiting for the user could deadlock a GUI thread that is
        // itself waiting for this thread (stopping a graph joins its threads).
        QMetaObject::invokeMethod(
            app, [text] { ShowBox(text); }, Qt::QueuedConnection);
    });
}

QuestionSink InstallQtQuestionSink() {
    return SetQuestionSink([](const std::string& text, const std::vector<std::string>& answers) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread())
            return -1;
        QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                        QString::fromStdString(text), QMessageBox::NoButton,
                        QApplication::activeWindow());
        std::vector<QAbstractButton*> buttons;
        for (const std::string& a : answers)
            buttons.push_back(box.addButton(QString::fromStdString(a), QMessageBox::AcceptRole));
        if (!buttons.empty()) {
            // The answers end with the one that changes nothing ("No",
            // "Cancel"): a stray Enter must not overwrite, delete or stop.
            box.setDefaultButton(static_cast<QPushButton*>(buttons.back()));
            box.setEscapeButton(buttons.back());
        }
        box.exec();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i]) return int(i);
        return -1;
    });
}
