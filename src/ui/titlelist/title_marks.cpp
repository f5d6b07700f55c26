/*
 * Draws three small marks with QPainter and puts them on the title list. MarkKindOf turns a
 * title's verdict into a kind, and TitleMarkIcon maps that kind to a picture that is drawn only
 * once. MarkTitles walks the list's entries and gives each one an icon and a tooltip made of the
 * mark and its reason.
 */
#include "ui/titlelist/title_marks.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "pipelines/clip.h"

namespace {

// Every picture starts fully transparent, so only what is drawn shows over the row.
QImage Blank() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage Star() {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF star;
    // Ten points alternate between outer radius 7.5 and inner radius 3.2, 36 degrees apart,
    // starting at the top (a = -pi/2); for example, i=0 gives (8, 1), the star's tip.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 3.2 : 7.5, a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(8 + r * std::cos(a), 8.5 + r * std::sin(a));
    }
    p.setPen(QPen(QColor(150, 100, 0), 1));
    p.setBrush(QColor(255, 200, 30));
    p.drawPolygon(star);
    return image;
}

QImage Pages() {
    QImage image = Blank();
    QPainter p(&image);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(5, 1, 9, 11);
    p.drawRect(2, 4, 9, 11);
    p.drawLine(4, 8, 9, 8);
    p.drawLine(4, 11, 9, 11);
    return image;
}

QImage Warning() {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(140, 20, 0), 1));
    p.setBrush(QColor(235, 80, 30));
    p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 14.5), QPointF(1, 14.5)}));
    // With antialiasing off, the exclamation bar and dot sit on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(7, 5, 2, 5);
    p.drawRect(7, 11, 2, 2);
    return image;
}

}  // namespace

TitleMarkKind MarkKindOf(const TitleAnalysis& analysis, int title) {
    const TitleVerdict* v = analysis.Of(title);
    if (!v) return TitleMarkKind::None;
    // The checks run in this order, so a verdict that is both main and a copy shows as Main.
    if (v->Main) return TitleMarkKind::Main;
    if (v->DuplicateOf) return TitleMarkKind::Duplicate;
    if (v->DecoyOf) return TitleMarkKind::Decoy;
    return TitleMarkKind::None;
}

const QImage& TitleMarkIcon(TitleMarkKind kind) {
    // The images are built once, on the first call, and the returned references stay valid for the
    // rest of the run.
    static const QImage none, star = Star(), pages = Pages(), warning = Warning();
    switch (kind) {
        case TitleMarkKind::Main: return star;
        case TitleMarkKind::Duplicate: return pages;
        case TitleMarkKind::Decoy: return warning;
        default: return none;
    }
}

HTREEITEM MarkTitles(CColumnTreeCtrl* list, const TitleAnalysis& analysis) {
    HTREEITEM root = list->GetRootItem(), main = nullptr;
    // Only the root's direct children are visited; with no root, nothing is marked and null is
    // returned.
    for (HTREEITEM e = root ? list->GetChildItem(root) : nullptr; e; e = list->GetNextSiblingItem(e)) {
        const ConversionItem* item = list->GetItemData(e);
        if (!item) continue;
        const int t = item->TitleIndex;
        const TitleMarkKind kind = MarkKindOf(analysis, t);
        const QString tip = QString::fromStdString(TitleMark(analysis, t) + "\n" + TitleMarkReason(analysis, t));
        list->SetItemIcon(e, TitleMarkIcon(kind), tip);
        // If several entries are Main, the last one found is returned.
        if (kind == TitleMarkKind::Main) main = e;
    }
    return main;
}
