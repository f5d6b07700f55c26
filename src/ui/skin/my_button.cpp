/*
 * Draws a push button from a horizontal strip of four equal frames, showing the quarter picked by
 * the remembered frame_ index. SetImage loads the strip, sizes the button to one frame and keeps a
 * copy of the dialog background under it; paintEvent lays that copy down first and then the chosen
 * quarter. Mouse move and leave switch between hover and normal, SetChecked latches the button,
 * and paintEvent itself writes the pressed or disabled frame into frame_, so that frame stays
 * until leave, SetChecked or re-enabling resets it.
 */
#include "my_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "skin_control.h"
#include "skin_files.h"

CMyButton::CMyButton(QWidget* parent) : QPushButton(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
}

bool CMyButton::SetImage(const std::string& path, int x, int y, int /*width*/, int /*height*/,
                         const QImage* background) {
    QImage image = LoadSkinImage(path, devicePixelRatioF());
    if (image.isNull()) return false;
    image_ = image;
    // One frame is a quarter of the strip in window units: a 160 x 26 strip at ratio 1 and a 320 x
    // 52 @2x strip both give a 40 x 26 button.
    const QSize frame(FrameWidth(), SkinSize(image_).height());
    // The copy is cut with the same rectangle the button takes, so drawing it at (0, 0) lines it
    // up with the dialog behind.
    background_ = CopyUnder(background, QRect(QPoint(x, y), frame));
    setGeometry(x, y, frame.width(), frame.height());
    update();
    return true;
}

int CMyButton::FrameWidth() const {
    // Integer division drops any remainder: a 162-wide strip gives 40-wide frames.
    return SkinSize(image_).width() / 4;
}

void CMyButton::SetChecked(int flag) {
    // Any nonzero flag latches, and while latched and enabled paintEvent overwrites frame_ with
    // the pressed frame; 0 clears the latch and goes back to normal.
    frame_ = flag == 1 ? kHover : kNormal;
    latched_ = flag != 0;
    update();
}

void CMyButton::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    if (isEnabled()) {
        // Written into frame_ rather than used once, so the pressed frame is still shown after
        // release until the mouse leaves.
        if (isDown() || latched_) frame_ = kPressed;
    } else {
        frame_ = kDisabled;
    }
    const int fw = FrameWidth();
    const int fh = SkinSize(image_).height();
    QPainter p(this);
    if (!background_.isNull()) {
        // Source mode copies the background pixels, alpha included, instead of blending them;
        // SourceOver afterwards lets the frame's transparent parts show that background.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, background_);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // The source is frame index times frame width, turned into pixels: the pressed frame (2) with
    // 40-wide frames starts at x 80, or 160 in a @2x strip.
    p.drawImage(QRect(0, 0, fw, fh), image_, SkinPixels(image_, QRect(frame_ * fw, 0, fw, fh)));
}

void CMyButton::mouseMoveEvent(QMouseEvent* e) {
    // The first move over the button arms hover tracking; hovering shows frame 1
    // at once, and the frame is kept until the mouse leaves.
    if (!tracking_) {
        tracking_ = true;
        frame_ = kHover;
        update();
    }
    QPushButton::mouseMoveEvent(e);
}

void CMyButton::leaveEvent(QEvent* e) {
    tracking_ = false;
    frame_ = kNormal;
    update();
    QPushButton::leaveEvent(e);
}

void CMyButton::changeEvent(QEvent* e) {
    // A button enabled again would otherwise keep its remembered disabled frame
    // until the mouse passed over it.
    if (e->type() == QEvent::EnabledChange && isEnabled() && frame_ == kDisabled) {
        // The mouse may still be over the button, in which case hover is restored rather than
        // normal.
        frame_ = tracking_ ? kHover : kNormal;
        update();
    }
    QPushButton::changeEvent(e);
}

bool CMyButton::hitButton(const QPoint& pos) const {
    // Any point of the button's rectangle counts as a hit, transparent corners of the frame
    // included.
    return rect().contains(pos);
}
