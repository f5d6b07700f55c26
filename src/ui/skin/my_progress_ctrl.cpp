/*
 * Draws a progress bar on white with a tiled image over the filled share of its width and the
 * rounded percentage centred on top. SetImage loads the tile and makes the bar as high as it;
 * Retile builds a bar-sized image of repeated tiles, rebuilt on every resize, and paintEvent
 * copies only its left part. Percent feeds both the fill width and the text, so the two agree.
 */
#include "my_progress_ctrl.h"

#include <QPainter>
#include <algorithm>

#include "skin_files.h"

CMyProgressCtrl::CMyProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
}

bool CMyProgressCtrl::SetImage(const std::string& path) {
    QImage image = LoadSkinImage(path, devicePixelRatioF());
    if (image.isNull()) return false;
    tile_ = image;
    // Only the height follows the tile; the width is kept.
    resize(width(), SkinSize(tile_).height());
    Retile();
    update();
    return true;
}

void CMyProgressCtrl::Retile() {
    if (tile_.isNull() || width() <= 0 || height() <= 0) {
        tiled_ = QImage();
        return;
    }
    // At the tile's pixel ratio, so a sharp tile stays sharp.
    const qreal ratio = tile_.devicePixelRatio();
    // The pixel size is the bar's size times the tile's ratio, so a @2x tile gets twice the pixels
    // each way.
    tiled_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    tiled_.setDevicePixelRatio(ratio);
    tiled_.fill(Qt::transparent);
    QPainter p(&tiled_);
    const int step = std::max(1, SkinSize(tile_).width());
    // Tiles repeat at the tile's width and the last one is cut at the image edge; step is at least
    // 1 so a zero-width tile cannot stall the loop.
    for (int x = 0; x < width(); x += step) p.drawImage(x, 0, tile_);
}

void CMyProgressCtrl::resizeEvent(QResizeEvent* e) {
    QProgressBar::resizeEvent(e);
    Retile();
}

float CMyProgressCtrl::Percent() const {
    const int lower = minimum(), upper = maximum();
    if (upper == lower) return 0.f;
    // A bar that was never set holds minimum - 1; it shows empty, not "-0%".
    const int pos = std::max(value(), lower);
    // Example: range 0 to 200 with value 50 gives 25.
    return float(pos - lower) * 100.f / float(upper - lower);
}

QString CMyProgressCtrl::PercentText() const {
    // Adding 0.5 before truncating rounds halves up: 24.5 shows as "25%".
    return QString::asprintf("%d%%", static_cast<int>(Percent() + 0.5f));
}

void CMyProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const float pct = Percent();
    // Example: a 405-wide bar at 25% fills 101.25, truncated to 101 columns; the clamp keeps
    // out-of-range values inside the bar.
    const int filled = std::clamp(static_cast<int>(float(width()) * pct / 100.f), 0, width());
    if (!tiled_.isNull() && filled > 0)
        p.drawImage(QRect(0, 0, filled, height()), tiled_,
                    SkinPixels(tiled_, QRect(0, 0, filled, height())));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, PercentText());
}
