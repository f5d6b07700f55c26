/*
 * A slider drawn from three images: a background, a fill band running from bandStart_ to
 * position_, and a thumb at thumb_. All three values are in min_..max_ and ColumnOf maps them to
 * columns. Press and move go through TrackTo, which sets the thumb from the pointer and posts
 * WM_SLIDER_DRAGGING with the control's id and value; release posts WM_SLIDER_RELEASED. While
 * dragging_ is set, SetPos, SetThumbPos and SetSelection are ignored, so updates from the program
 * do not pull the thumb away from the user; when follow_ is 1 position_ tracks the thumb.
 */
#include "my_slider_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "skin_control.h"
#include "skin_files.h"

CMySliderCtrl::CMySliderCtrl(QWidget* parent) : QWidget(parent) {}

bool CMySliderCtrl::SetImages(const std::string& background, const std::string& fill,
                              const std::string& thumb) {
    const qreal ratio = devicePixelRatioF();
    QImage t = LoadSkinImage(thumb, ratio);
    QImage b = LoadSkinImage(background, ratio);
    QImage f = LoadSkinImage(fill, ratio);
    // Each image replaces the old one only when it loaded, so a missing file keeps what was there.
    if (!t.isNull()) thumbImage_ = t;
    if (!b.isNull()) {
        // The background decides the control's size; without it neither the size nor the surfaces
        // change.
        resize(SkinSize(b));
        // The surfaces are the control's size, at the background's pixel
        // ratio; each picture sits at its natural size in the top-left corner.
        auto surface = [&](const QImage& src) {
            // b.size() is in pixels, and with b's ratio the surface covers exactly the control.
            QImage s(b.size(), QImage::Format_ARGB32_Premultiplied);
            s.setDevicePixelRatio(b.devicePixelRatio());
            s.fill(Qt::transparent);
            if (!src.isNull()) {
                QPainter p(&s);
                p.drawImage(0, 0, src);
            }
            return s;
        };
        background_ = surface(b);
        fill_ = surface(f);
    }
    update();
    // True only when all three loaded, although those that did load are already applied.
    return !t.isNull() && !b.isNull() && !f.isNull();
}

void CMySliderCtrl::SetRange(int minimum, int maximum) {
    min_ = minimum;
    max_ = maximum;
}

void CMySliderCtrl::GetRange(int& minimum, int& maximum) const {
    minimum = min_;
    maximum = max_;
}

void CMySliderCtrl::SetPos(int value) {
    // While the user drags, the program's position is dropped rather than queued.
    if (dragging_) return;
    position_ = value;
    if (follow_ == 1) thumb_ = value;
    update();
}

void CMySliderCtrl::SetThumbPos(int value) {
    if (dragging_) return;
    thumb_ = value;
    update();
}

void CMySliderCtrl::SetSelection(int start, int position) {
    if (dragging_) return;
    // A negative argument leaves that end unchanged.
    if (start >= 0) bandStart_ = start;
    if (position >= 0) position_ = position;
    update();
}

void CMySliderCtrl::GetSelection(int& start, int& position) const {
    start = bandStart_;
    position = position_;
}

int CMySliderCtrl::ColumnOf(int value, int span) const {
    // An empty range has no scale; everything sits at the left end instead of
    // dividing by zero.
    const std::int64_t r = std::int64_t(max_) - min_;
    if (r == 0 || span <= 0) return 0;
    // 64-bit so span times (value - min) cannot overflow. Example: range 0 to 1000, value 250,
    // span 296 gives column 74; values outside the range clamp to the ends.
    const std::int64_t x = std::int64_t(span) * (std::int64_t(value) - min_) / r;
    return static_cast<int>(std::clamp<std::int64_t>(x, 0, span));
}

void CMySliderCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    if (!background_.isNull()) p.drawImage(0, 0, background_);
    if (!fill_.isNull()) {
        const int x1 = ColumnOf(bandStart_, w);
        const int x2 = ColumnOf(position_, w);
        // Nothing is drawn when the position is at or left of the band's start.
        if (x2 > x1) {
            const QRect band(x1, 0, x2 - x1, SkinSize(fill_).height());
            // The fill surface is the control's size, so the band shows the fill's own columns
            // under it rather than a stretched fill.
            p.drawImage(band, fill_, SkinPixels(fill_, band));
        }
    }
    if (!thumbImage_.isNull()) {
        // The thumb travels the width minus its own width, so at the maximum it still ends inside
        // the control.
        const int x = ColumnOf(thumb_, std::max(0, w - SkinSize(thumbImage_).width()));
        p.drawImage(x, 0, thumbImage_);
    }
}

void CMySliderCtrl::TrackTo(int x) {
    const int w = width();
    const float r = float(max_) - float(min_);
    // Single precision, truncated, as the value has always been computed.
    const int value = w > 0 ? min_ + static_cast<int>(r * (float(x) / float(w))) : min_;
    thumb_ = value;
    PostToParent(this, WM_SLIDER_DRAGGING, static_cast<WPARAM>(GetDlgCtrlID(this)), value);
    if (follow_ == 1) position_ = value;
    update();
}

void CMySliderCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    dragging_ = true;  // Qt grabs the mouse for the widget until release
    TrackTo(static_cast<int>(e->position().x()));
}

void CMySliderCtrl::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return QWidget::mouseMoveEvent(e);
    // Moves clamp x to 0..width, so dragging past either end stops at the range's ends.
    TrackTo(std::clamp(static_cast<int>(e->position().x()), 0, width()));
}

void CMySliderCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    dragging_ = false;
    PostToParent(this, WM_SLIDER_RELEASED, static_cast<WPARAM>(GetDlgCtrlID(this)),
                 reinterpret_cast<LPARAM>(this));
}
