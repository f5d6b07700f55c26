/*
 * A label that paints a copied piece of the dialog background and then its text in the palette's
 * WindowText colour. It takes no mouse events, so presses reach the dialog beneath. CopyBackground
 * cuts at the current geometry, so the label is placed before it is called.
 */
#include "my_static.h"

#include <QPainter>

#include "skin_control.h"

CMyStatic::CMyStatic(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CMyStatic::CMyStatic(const QString& text, QWidget* parent) : CMyStatic(parent) {
    text_ = text;
}

void CMyStatic::CopyBackground(const QImage* background) {
    background_ = CopyUnder(background, geometry());
    update();
}

void CMyStatic::SetWindowText(const QString& text) {
    text_ = text;
    update();
}

void CMyStatic::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void CMyStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, background_);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.setPen(palette().color(QPalette::WindowText));
    // A label with room for several lines wraps a long note at word breaks; a
    // one-line caption stays on its line.
    const bool roomForLines = height() >= 2 * p.fontMetrics().lineSpacing();
    p.drawText(rect(), alignment_ | (roomForLines ? Qt::TextWordWrap : 0), text_);
}
