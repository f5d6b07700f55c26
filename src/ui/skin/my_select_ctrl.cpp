/*
 * A trim selector: two handles drawn from one image over a copied strip of the dialog background.
 * Handle positions start_ and end_ are fractions 0 to 1 of the travel, the width minus a handle. A
 * press picks the handle under the pointer, each move recomputes that handle's fraction so the two
 * cannot cross, and posts WM_SELECT_MOVED to the parent with the dragged handle's value in
 * min_..max_ and -1 for the other; release ends the drag. SetSel and GetSel deal in fractions,
 * SetRange only in the posted values.
 */
#include "my_select_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "skin_control.h"
#include "skin_files.h"

CMySelectCtrl::CMySelectCtrl(QWidget* parent) : QWidget(parent) {}

bool CMySelectCtrl::SetImage(const std::string& path, const QImage* background) {
    QImage image = LoadSkinImage(path, devicePixelRatioF());
    if (image.isNull()) return false;
    handle_ = image;
    // Cut at the control's current geometry, so the control must be placed before this call.
    background_ = CopyUnder(background, geometry());
    // A new image puts the handles back at both ends.
    start_ = 0.f;
    end_ = 1.f;
    update();
    return true;
}

void CMySelectCtrl::SetRange(int minimum, int maximum) {
    min_ = minimum;
    max_ = maximum;
}

void CMySelectCtrl::GetRange(int& minimum, int& maximum) const {
    minimum = min_;
    maximum = max_;
}

void CMySelectCtrl::SetSel(float start, float end) {
    // A negative argument leaves that handle where it is.
    if (start >= 0.f) start_ = start;
    if (end >= 0.f) end_ = end;
    update();
}

void CMySelectCtrl::GetSel(float& start, float& end) const {
    start = start_;
    end = end_;
}

QRect CMySelectCtrl::HandleRect(float fraction) const {
    const int iw = SkinSize(handle_).width();
    // Example: a 766-wide control with an 18-wide handle at fraction 0.5 puts the handle at x 374.
    const int x = static_cast<int>(float(width() - iw) * fraction);
    return QRect(x, 0, iw, height());
}

QRect CMySelectCtrl::StartHandleRect() const {
    return HandleRect(start_);
}
QRect CMySelectCtrl::EndHandleRect() const {
    return HandleRect(end_);
}

int CMySelectCtrl::ValueOf(float fraction) const {
    // Truncated toward zero: range 0 to 1000 at fraction 0.3337 gives 333.
    return min_ + static_cast<int>(float(max_ - min_) * fraction);
}

void CMySelectCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, background_);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (handle_.isNull()) return;
    p.drawImage(StartHandleRect().topLeft(), handle_);
    p.drawImage(EndHandleRect().topLeft(), handle_);
}

void CMySelectCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || handle_.isNull()) return QWidget::mousePressEvent(e);
    const QPoint pt = e->position().toPoint();
    const QRect s = StartHandleRect(), en = EndHandleRect();
    const bool onStart = s.contains(pt), onEnd = en.contains(pt);
    if (onStart && onEnd) {
        // Overlapping handles: take the one that can still move, or the one on
        // the side of the click; always taking the start handle would leave two
        // handles parked at the left end stuck together for good.
        const int iw = SkinSize(handle_).width();
        if (s.left() <= 0)
            drag_ = 2;
        else if (en.left() >= width() - iw)
            drag_ = 1;
        else
            drag_ = pt.x() >= (s.center().x() + en.center().x() + 1) / 2 ? 2 : 1;
    } else if (onStart) {
        drag_ = 1;
    } else if (onEnd) {
        drag_ = 2;
    }
}

void CMySelectCtrl::mouseMoveEvent(QMouseEvent* e) {
    if (drag_ == 0) return QWidget::mouseMoveEvent(e);
    const int w = width();
    const int half = SkinSize(handle_).width() / 2;
    const int span = w - 2 * half;
    // A control narrower than one handle has no travel and ignores the drag.
    if (span <= 0) return;
    // The pointer's x stands for the handle's centre, so x - half is the handle's left edge.
    int x = static_cast<int>(e->position().x());
    if (drag_ == 1) {
        x = std::max(x, half);
        // Stopping the centre half a handle left of the end handle's left edge makes the two
        // handles touch without overlapping. Example: width 766, handle 18, span 748; x 383 gives
        // start (383 - 9) / 748 = 0.5.
        x = std::min(x, EndHandleRect().left() - half);
        start_ = std::clamp(float(x - half) / float(span), 0.f, 1.f);
    } else {
        x = std::min(x, w - half);
        // The end handle's left edge stays at least one column right of the start handle's right
        // edge.
        x = std::max(x, StartHandleRect().right() + 1 + half);
        end_ = std::clamp(float(x - half) / float(span), 0.f, 1.f);
    }
    update();
    // Only the dragged handle is posted: the other one's value, rounded to the
    // range, would move a mark the user set more finely than that.
    PostToParent(this, WM_SELECT_MOVED, static_cast<WPARAM>(drag_ == 1 ? ValueOf(start_) : -1),
                 drag_ == 2 ? ValueOf(end_) : -1);
}

void CMySelectCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // Release only ends the drag; no message is posted for it.
    drag_ = 0;
}
