/*
 * Helpers shared by the skin controls: a control id kept as a dynamic Qt property, messages posted
 * to a control's parent through its QtWindow wrapper, and a copy of the background part lying
 * under a control.
 */
#include "skin_control.h"

#include <QPainter>
#include <QVariant>
#include <QWidget>

#include "platform/win/qt/qt_window.h"
#include "skin_files.h"

namespace {
constexpr const char* kIdProperty = "discreelCtrlId";
}

void SetDlgCtrlID(QWidget* control, int id) {
    // A null control is ignored.
    if (control) control->setProperty(kIdProperty, id);
}

int GetDlgCtrlID(const QWidget* control) {
    if (!control) return 0;
    QVariant v = control->property(kIdProperty);
    // 0 both for a null control and for one that was never given an id.
    return v.isValid() ? v.toInt() : 0;
}

void PostToParent(const QWidget* control, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A control without a parent widget has nowhere to post, so the message is dropped.
    if (!control || !control->parentWidget()) return;
    QtWindow::Attach(control->parentWidget())->PostMessage(msg, wParam, lParam);
}

QImage CopyUnder(const QImage* background, const QRect& rect) {
    if (!background || background->isNull() || rect.isEmpty()) return {};
    // Pixel for pixel at the background's own ratio.
    const QRect pixels = SkinPixels(*background, rect);
    QImage out(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRect(QPoint(0, 0), pixels.size()), *background, pixels);
    }
    // The copy carries the background's ratio so it draws at the rectangle's size in window units.
    out.setDevicePixelRatio(background->devicePixelRatio());
    return out;
}
