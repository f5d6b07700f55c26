// Draws every skin image of the program into one folder, and the application
// icon into a hicolor icon tree when a second folder is given:
//   make_skin <skin folder> [<icon theme folder>]
// The images in data/skin are this program's output, committed, so the look
// can be changed here and redrawn in one go (target skin_images). Sizes follow
// the places the dialogs put their controls at; see ui/skin/skin_layout.h for
// the places the dialogs leave open. Every PNG is drawn a second time at twice
// the size, the same drawing through a painter scaled by 2, as NAME@2x.png for
// screens of a higher pixel ratio; the stills (.bmp, .jpg) have only one size.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <functional>

#include "../skin_layout.h"

namespace {

// ---- Palette ---------------------------------------------------------------

const QColor kInk(0x1E, 0x25, 0x2F);    // text and glyphs
const QColor kMuted(0x5B, 0x65, 0x72);  // secondary text
const QColor kDisabledInk(0xA4, 0xAB, 0xB4);
const QColor kBody(0xE9, 0xEC, 0xF0);   // dialog body
const QColor kPanel(0xF7, 0xF8, 0xFA);  // cards and pages
const QColor kLine(0xC3, 0xCA, 0xD3);   // borders
const QColor kOuter(0x8E, 0x97, 0xA3);  // dialog outline
const QColor kAccent(0x2F, 0x7B, 0xEA);
const QColor kAccentHover(0x4A, 0x8F, 0xF2);
const QColor kAccentDown(0x1F, 0x5F, 0xC4);
const QColor kVideo(0x12, 0x14, 0x18);
const QColor kPrefsPage(208, 211, 217);  // the preferences labels' fill
const QColor kConvBody(137, 139, 142);   // the progress dialog labels' brush
const QColor kDanger(0xE5, 0x48, 0x4D);

// Each value is also a frame index: MakeButton draws frame s at x = s * width, so this order fixes
// the left-to-right order of the four frames in every button strip.
enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

// The size is set in pixels rather than points, so text takes the same number of drawing units on
// any screen; the @2x pass doubles it through the image's pixel ratio.
QFont Font(int pixels, bool bold = false) {
    QFont f("DejaVu Sans");
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Device pixels per drawing unit of the images being drawn: 1, then 2 for
// the @2x set. An image of that pixel ratio scales every painter on it.
int g_scale = 1;

// A w x h image in drawing units.
QImage NewImage(int w, int h, QColor fill = Qt::transparent) {
    // The buffer has w * g_scale by h * g_scale device pixels, and the pixel ratio lets painters
    // keep working in w x h units. For example, NewImage(40, 26) in the second pass is 80 x 52
    // pixels, yet a painter on it still draws a 40 x 26 frame.
    QImage img(w * g_scale, h * g_scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(g_scale);
    img.fill(fill);
    return img;
}

// Render hints belong to one painter, so every drawing function calls this right after it opens
// its QPainter. The preferences pages and the progress tiles skip it because they paint only
// axis-aligned rectangles.
void Smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// g_out is set once in main and is the folder for every skin image. g_written counts each file
// written, icons included, for the closing report.
QString g_out;
int g_written = 0;

void Save(const QImage& img, QString name) {
    // The extension is tested on the name as given, before any @2x suffix is added, so the format
    // choice below matches the first pass.
    const QString lower = name.toLower();
    if (g_scale != 1) {
        // In the second pass only PNGs are kept. The stills are still drawn, but they are dropped
        // here without a word.
        if (!lower.endsWith(".png")) return;
        name.insert(name.size() - 4, QString("@%1x").arg(g_scale));
    }
    const QString path = g_out + "/" + name;
    bool ok;
    // JPEG and BMP have no alpha, so the image is first converted to an opaque format. JPEG uses
    // quality 92, and PNG keeps the premultiplied alpha.
    if (lower.endsWith(".jpg"))
        ok = img.convertToFormat(QImage::Format_RGB32).save(path, "JPEG", 92);
    else if (lower.endsWith(".bmp"))
        ok = img.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
    else
        ok = img.save(path, "PNG");
    // One failed write ends the whole run with status 1. Files written before it stay on disk.
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    ++g_written;
}

// ---- Glyphs ----------------------------------------------------------------
// Each glyph draws inside box with the pen/brush colour c.

using Glyph = std::function<void(QPainter&, QRectF box, QColor c)>;

// Like most glyphs, this one scales with s, the shorter side of the box, so a wide box still gives
// a square glyph. In a 40 x 26 Icon button s is 16.12, and the triangle comes out about 11.3 wide
// and 12.3 tall.
void GlyphPlay(QPainter& p, QRectF b, QColor c) {
    QPainterPath t;
    const double s = std::min(b.width(), b.height());
    const QPointF o = b.center();
    t.moveTo(o + QPointF(-s * 0.30, -s * 0.38));
    t.lineTo(o + QPointF(s * 0.40, 0));
    t.lineTo(o + QPointF(-s * 0.30, s * 0.38));
    t.closeSubpath();
    p.fillPath(t, c);
}

// The two bars are each 0.22s wide with a 0.20s gap between them, so together they span 0.64s and
// sit centred.
void GlyphPause(QPainter& p, QRectF b, QColor c) {
    const double s = std::min(b.width(), b.height());
    const QPointF o = b.center();
    p.fillRect(QRectF(o.x() - s * 0.32, o.y() - s * 0.36, s * 0.22, s * 0.72), c);
    p.fillRect(QRectF(o.x() + s * 0.10, o.y() - s * 0.36, s * 0.22, s * 0.72), c);
}

void GlyphStop(QPainter& p, QRectF b, QColor c) {
    // The square's side is two thirds of the box. Its corner radius stays at 1.5 units whatever
    // the size.
    const double s = std::min(b.width(), b.height()) * 0.66;
    QPainterPath r;
    r.addRoundedRect(QRectF(b.center().x() - s / 2, b.center().y() - s / 2, s, s), 1.5, 1.5);
    p.fillPath(r, c);
}

// Bar and triangle: skip to the previous (dir -1) or next (dir +1) title.
void GlyphSkip(QPainter& p, QRectF b, QColor c, int dir) {
    // Multiplying by dir mirrors the drawing. With dir +1 the triangle's tip is at +0.30s and the
    // bar runs from +0.30s to +0.42s. With dir -1 the tip is at -0.30s and the bar runs from
    // -0.42s to -0.30s.
    const double s = std::min(b.width(), b.height());
    const QPointF o = b.center();
    QPainterPath t;
    t.moveTo(o + QPointF(dir * s * 0.30, 0));
    t.lineTo(o + QPointF(-dir * s * 0.22, -s * 0.34));
    t.lineTo(o + QPointF(-dir * s * 0.22, s * 0.34));
    t.closeSubpath();
    p.fillPath(t, c);
    const double bx = dir > 0 ? o.x() + s * 0.30 : o.x() - s * 0.42;
    p.fillRect(QRectF(bx, o.y() - s * 0.34, s * 0.12, s * 0.68), c);
}

void GlyphCamera(QPainter& p, QRectF b, QColor c) {
    const double s = std::min(b.width(), b.height());
    const QPointF o = b.center();
    QPainterPath body;
    // The viewfinder bump is added as a second rectangle on top of the rounded body. The lens is
    // then cut out of both, leaving a ring-shaped gap around the dot drawn next.
    body.addRoundedRect(QRectF(o.x() - s * 0.48, o.y() - s * 0.28, s * 0.96, s * 0.66), 2.5, 2.5);
    body.addRect(QRectF(o.x() - s * 0.18, o.y() - s * 0.42, s * 0.36, s * 0.16));
    QPainterPath lens;
    lens.addEllipse(QPointF(o.x(), o.y() + s * 0.05), s * 0.20, s * 0.20);
    p.fillPath(body.subtracted(lens), c);
    // This leaves the painter's brush set to c and its pen off. DrawFrame resets the pen before it
    // draws any text.
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(o.x(), o.y() + s * 0.05), s * 0.10, s * 0.10);
}

void GlyphFolder(QPainter& p, QRectF b, QColor c) {
    const double s = std::min(b.width(), b.height());
    const QPointF o = b.center();
    // The folder is 1.04s wide, slightly wider than the box. Anything that spills outside the
    // frame is cut off by MakeButton's clip.
    const double l = o.x() - s * 0.52, t = o.y() - s * 0.40, w = s * 1.04, h = s * 0.80;
    // Back of the folder with its tab, then the front flap opened forward.
    QPainterPath back;
    back.moveTo(l, t + h);
    back.lineTo(l, t + 1);
    back.lineTo(l + w * 0.36, t + 1);
    back.lineTo(l + w * 0.46, t + h * 0.20);
    back.lineTo(l + w - 1, t + h * 0.20);
    back.lineTo(l + w - 1, t + h * 0.38);
    // The back is only stroked, and it stays open on the right so the filled front flap can
    // overlap it. This pen is also left on the painter.
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(l, t + h);
    front.lineTo(l + w * 0.16, t + h * 0.42);
    front.lineTo(l + w + 1, t + h * 0.42);
    front.lineTo(l + w * 0.84, t + h);
    front.closeSubpath();
    p.fillPath(front, c);
}

// A bracket with a little triangle: mark the in (dir -1) or out (+1) point.
void GlyphMark(QPainter& p, QRectF b, QColor c, int dir) {
    const double s = std::min(b.width(), b.height());
    const QPointF o = b.center();
    // The stroke width scales with s, so the bracket keeps its weight at every size. The square
    // caps and miter joins keep its corners sharp.
    QPen pen(c, s * 0.12, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The bracket stands at dir * 0.30s and its arms point back toward the centre. The triangle's
    // tip lands at o.x + dir * 0.14s and its base at o.x - dir * 0.28s, so it always points at the
    // bracket.
    const double bx = o.x() + dir * s * 0.30;
    QPainterPath br;
    br.moveTo(bx - dir * s * 0.14, o.y() - s * 0.40);
    br.lineTo(bx, o.y() - s * 0.40);
    br.lineTo(bx, o.y() + s * 0.40);
    br.lineTo(bx - dir * s * 0.14, o.y() + s * 0.40);
    p.drawPath(br);
    QPainterPath t;
    const double tx = o.x() - dir * s * 0.08;
    t.moveTo(tx + dir * s * 0.22, o.y());
    t.lineTo(tx - dir * s * 0.20, o.y() - s * 0.26);
    t.lineTo(tx - dir * s * 0.20, o.y() + s * 0.26);
    t.closeSubpath();
    p.fillPath(t, c);
}

// Back to the start of the trimmed range: bar, then two triangles.
void GlyphToStart(QPainter& p, QRectF b, QColor c) {
    const double s = std::min(b.width(), b.height());
    const QPointF o = b.center();
    // The bar spans -0.46s to -0.35s.
    p.fillRect(QRectF(o.x() - s * 0.46, o.y() - s * 0.34, s * 0.11, s * 0.68), c);
    // The first triangle has its tip at -0.34s and its base at -0.02s. The second has its tip at
    // +0.04s and its base at +0.36s. Both point left and nearly touch, just right of the bar.
    for (double dx : {-0.02, 0.36}) {
        QPainterPath t;
        t.moveTo(o.x() + (dx - 0.32) * s, o.y());
        t.lineTo(o.x() + dx * s, o.y() - s * 0.32);
        t.lineTo(o.x() + dx * s, o.y() + s * 0.32);
        t.closeSubpath();
        p.fillPath(t, c);
    }
}

// Unlike the glyphs above, this 9 x 2 bar and the 8 x 8 cross below have fixed sizes in units and
// do not scale with the box.
void GlyphMinimise(QPainter& p, QRectF b, QColor c) {
    p.fillRect(QRectF(b.center().x() - 4.5, b.center().y() + 1, 9, 2), c);
}

void GlyphClose(QPainter& p, QRectF b, QColor c) {
    // Round caps soften the ends of the two strokes. The pen stays set after this, as with the
    // other stroked glyphs.
    QPen pen(c, 1.8, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QPointF o = b.center();
    p.drawLine(o + QPointF(-4, -4), o + QPointF(4, 4));
    p.drawLine(o + QPointF(4, -4), o + QPointF(-4, 4));
}

// Toolbar icons, drawn in a 30 x 30 box.
void IconDisc(QPainter& p, QRectF b, QColor c) {
    // The ring is 0.86r with a hole of 0.22r. Over it, a translucent white arc sweeps 70 degrees
    // from 30 degrees; Qt counts these angles in sixteenths of a degree, anticlockwise from three
    // o'clock.
    const QPointF o = b.center();
    const double r = std::min(b.width(), b.height()) / 2;
    QPainterPath d;
    d.addEllipse(o, r * 0.86, r * 0.86);
    QPainterPath hole;
    hole.addEllipse(o, r * 0.22, r * 0.22);
    p.fillPath(d.subtracted(hole), c);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(o.x() - r * 0.55, o.y() - r * 0.55, r * 1.1, r * 1.1), 30 * 16, 70 * 16);
}

// The disc is shrunk by 4 units on the right and bottom to make room for the badge. The badge
// centre sits 7 units in from that corner with a radius of 7.5, so in a 30 x 30 box it covers most
// of the lower right quarter.
void IconAdd(QPainter& p, QRectF b, QColor c) {
    IconDisc(p, b.adjusted(0, 0, -4, -4), c);
    const QPointF o(b.right() - 7, b.bottom() - 7);
    p.setPen(Qt::NoPen);
    // The badge keeps the accent colour whatever c is, so it stays blue even in the disabled
    // frame.
    p.setBrush(kAccent);
    p.drawEllipse(o, 7.5, 7.5);
    p.fillRect(QRectF(o.x() - 4, o.y() - 1, 8, 2), Qt::white);
    p.fillRect(QRectF(o.x() - 1, o.y() - 4, 2, 8), Qt::white);
}

void IconEffect(QPainter& p, QRectF b, QColor c) {
    // A sun for brightness and colour.
    const QPointF o = b.center();
    const double r = std::min(b.width(), b.height()) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(o, r * 0.42, r * 0.42);
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
    // There are eight rays, 45 degrees apart, each running from 0.62r to 0.92r. That leaves a gap
    // between the rays and the 0.42r disc.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(o + QPointF(std::cos(a), std::sin(a)) * r * 0.62,
                   o + QPointF(std::cos(a), std::sin(a)) * r * 0.92);
    }
}

void IconCrop(QPainter& p, QRectF b, QColor c) {
    // Everything is inset 4 units, so in the toolbar's 30 x 30 box both L shapes fit within a
    // 22-unit square. The two Ls are offset 6 units from each other, like the two halves of a crop
    // frame.
    const double l = b.left() + 4, t = b.top() + 4, r = b.right() - 4, bo = b.bottom() - 4;
    QPen pen(c, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath a;
    a.moveTo(l + 6, t);
    a.lineTo(l + 6, bo - 6);
    a.lineTo(r, bo - 6);
    QPainterPath d;
    d.moveTo(l, t + 6);
    d.lineTo(r - 6, t + 6);
    d.lineTo(r - 6, bo);
    p.drawPath(a);
    p.drawPath(d);
}

void IconTrim(QPainter& p, QRectF b, QColor c) {
    // A film strip with the kept part between two markers.
    const QRectF strip(b.left() + 1, b.center().y() - 7, b.width() - 2, 14);
    // The sprocket holes are added as subpaths of the strip itself. Under a path's default
    // odd-even fill they come out as holes rather than filled squares.
    QPainterPath s;
    s.addRoundedRect(strip, 2, 2);
    // Six holes, 4.7 units apart, along each edge. The first hole starts 2.5 units in from the
    // strip's left end.
    for (int i = 0; i < 6; ++i) {
        s.addRect(QRectF(strip.left() + 2.5 + i * 4.7, strip.top() + 2, 2.4, 2.4));
        s.addRect(QRectF(strip.left() + 2.5 + i * 4.7, strip.bottom() - 4.4, 2.4, 2.4));
    }
    p.fillPath(s, c);
    // The two markers always use the accent colour. Each is 2.5 units wide and reaches 5 units
    // above and below the strip.
    p.fillRect(QRectF(strip.left() + 8, strip.top() - 5, 2.5, strip.height() + 10), kAccent);
    p.fillRect(QRectF(strip.right() - 10.5, strip.top() - 5, 2.5, strip.height() + 10), kAccent);
}

void IconGear(QPainter& p, QRectF b, QColor c) {
    const QPointF o = b.center();
    const double r = std::min(b.width(), b.height()) / 2;
    QPainterPath g;
    g.addEllipse(o, r * 0.66, r * 0.66);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // One tooth is built around the origin, pointing up from -0.96r to -0.46r, so that the
        // transform can rotate it about the gear's centre before moving it there.
        tooth.addRoundedRect(QRectF(-r * 0.16, -r * 0.96, r * 0.32, r * 0.5), 1, 1);
        QTransform t;
        t.translate(o.x(), o.y());
        t.rotate(i * 45);
        // Each of the eight teeth, 45 degrees apart, is merged into one outline so the hole can be
        // cut through the whole gear at once.
        g = g.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(o, r * 0.28, r * 0.28);
    p.fillPath(g.subtracted(hole), c);
}

// ---- Button strips ---------------------------------------------------------

enum class Kind { Primary, Secondary, Toolbar, Menu, Window, Tab, Icon };

// The colours of one frame: fill, border and the ink used for the glyph and label.
struct Look {
    QColor fill, border, ink;
};

// The colours of one frame of a button of a kind.
Look LookOf(Kind kind, State s) {
    // Secondary and Icon share one set of colours, as do Toolbar and Menu. Toolbar and Menu stay
    // transparent at rest and when disabled, so only their hover and pressed frames show a
    // background.
    switch (kind) {
        case Kind::Primary:
            switch (s) {
                case kNormal:
                    return {kAccent, kAccentDown, Qt::white};
                case kHover:
                    return {kAccentHover, kAccent, Qt::white};
                case kPressed:
                    return {kAccentDown, kAccentDown.darker(120), Qt::white};
                case kDisabled:
                    return {QColor(0xB8, 0xC6, 0xDA), QColor(0xA9, 0xB7, 0xCB),
                            QColor(0xF1, 0xF4, 0xF8)};
            }
            break;
        case Kind::Secondary:
        case Kind::Icon:
            switch (s) {
                case kNormal:
                    return {Qt::white, kLine, kInk};
                case kHover:
                    return {QColor(0xEE, 0xF4, 0xFE), kAccent, kAccentDown};
                case kPressed:
                    return {QColor(0xD6, 0xE4, 0xFA), kAccentDown, kAccentDown};
                case kDisabled:
                    return {QColor(0xF2, 0xF3, 0xF5), QColor(0xD6, 0xDA, 0xE0), kDisabledInk};
            }
            break;
        case Kind::Toolbar:
        case Kind::Menu:
            switch (s) {
                case kNormal:
                    return {Qt::transparent, Qt::transparent, kInk};
                case kHover:
                    return {QColor(255, 255, 255, 210), kLine, kInk};
                case kPressed:
                    return {QColor(0xD6, 0xE4, 0xFA), kAccent, kAccentDown};
                case kDisabled:
                    return {Qt::transparent, Qt::transparent, kDisabledInk};
            }
            break;
        case Kind::Window:
            switch (s) {
                case kNormal:
                    return {Qt::transparent, Qt::transparent, kMuted};
                case kHover:
                    return {QColor(0xD5, 0xDB, 0xE3), Qt::transparent, kInk};
                case kPressed:
                    return {QColor(0xBE, 0xC6, 0xD0), Qt::transparent, kInk};
                case kDisabled:
                    return {Qt::transparent, Qt::transparent, kDisabledInk};
            }
            break;
        case Kind::Tab:
            switch (s) {
                case kNormal:
                    return {QColor(0xDC, 0xE1, 0xE7), kLine, kMuted};
                case kHover:
                    return {QColor(0xE9, 0xEE, 0xF5), kAccentHover, kInk};
                case kPressed:
                    return {kPanel, kLine, kInk};  // the current page
                case kDisabled:
                    return {QColor(0xE4, 0xE7, 0xEB), QColor(0xD6, 0xDA, 0xE0), kDisabledInk};
            }
            break;
    }
    // This is reached only for a value outside the enums. It returns three invalid, default-built
    // colours.
    return {};
}

// Brace-initialised by position in MakeButtons, so the order of these fields is part of every call
// there.
struct ButtonSpec {
    QString file;
    // w is the width of one frame; the saved strip is 4 * w wide.
    int w, h;  // one frame
    Kind kind;
    QString label = {};
    Glyph glyph = {};
    int fontPx = 11;
    // Used only by Tab, and only in the pressed frame, which stands for the current page.
    QColor tabFill = kPanel;  // the page colour a current tab joins
};

void DrawFrame(QPainter& p, const ButtonSpec& b, State s, QRectF r) {
    Look look = LookOf(b.kind, s);
    // Giving the current tab its page's colour lets it merge into the panel below it.
    if (b.kind == Kind::Tab && s == kPressed) look.fill = b.tabFill;
    const bool down = s == kPressed;
    // Moving the box half a unit inside the frame centres the 1-unit strokes on pixels, which
    // keeps them crisp at scale 1.
    QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
    switch (b.kind) {
        case Kind::Primary:
        case Kind::Secondary:
        case Kind::Icon: {
            // The radius is a third of the height, capped at 6. Every height drawn here (19, 25,
            // 27 and 95 after the inset) reaches the cap.
            const double radius = std::min(6.0, box.height() / 3);
            QPainterPath path;
            path.addRoundedRect(box, radius, radius);
            // The shadow is the same shape moved 1 unit down. The body drawn over it leaves only a
            // 1-unit lower edge showing. Disabled and pressed frames get no shadow, so they look
            // flat or pushed in.
            if (s != kDisabled && !down) {
                // A soft lower edge gives the button a little depth.
                QPainterPath shadow;
                shadow.addRoundedRect(box.translated(0, 1), radius, radius);
                p.fillPath(shadow, QColor(0, 0, 0, 28));
            }
            QLinearGradient g(box.topLeft(), box.bottomLeft());
            // lighter(106) makes a faint gradient from top to bottom. Pressed frames use
            // lighter(100), which keeps the colour as it is, so the button looks flat.
            g.setColorAt(0, look.fill.lighter(down ? 100 : 106));
            g.setColorAt(1, look.fill);
            p.fillPath(path, g);
            p.setPen(QPen(look.border, 1));
            p.drawPath(path);
            break;
        }
        case Kind::Toolbar:
        case Kind::Menu: {
            // Only the hover and pressed frames have a visible fill, so the other frames keep just
            // their ink.
            if (look.fill.alpha() > 0) {
                QPainterPath path;
                path.addRoundedRect(box.adjusted(1, 1, -1, -1), 6, 6);
                p.fillPath(path, look.fill);
                p.setPen(QPen(look.border, 1));
                p.drawPath(path);
            }
            break;
        }
        case Kind::Window: {
            if (look.fill.alpha() > 0) {
                QColor f = look.fill;
                // The close button is picked out by its file name. Renaming the file would give it
                // the grey hover of the minimise button.
                if (b.file == "close.png" && s != kDisabled)
                    f = down ? kDanger.darker(115) : kDanger;
                p.setPen(Qt::NoPen);
                p.setBrush(f);
                p.drawEllipse(box.adjusted(1, 1, -1, -1));
                // This runs only where a fill is painted, that is on hover and press. At rest the
                // close cross keeps the muted ink of the minimise button.
                if (b.file == "close.png") look.ink = Qt::white;
            }
            break;
        }
        case Kind::Tab: {
            QPainterPath path;
            const double rad = 6;
            // The outline is left open at the bottom and runs half a unit below the box, so the
            // tab's sides reach the frame's bottom edge with no line along it.
            path.moveTo(box.left(), box.bottom() + 0.5);
            path.lineTo(box.left(), box.top() + rad);
            path.quadTo(box.left(), box.top(), box.left() + rad, box.top());
            path.lineTo(box.right() - rad, box.top());
            path.quadTo(box.right(), box.top(), box.right(), box.top() + rad);
            path.lineTo(box.right(), box.bottom() + 0.5);
            p.fillPath(path, look.fill);
            p.setPen(QPen(look.border, 1));
            p.drawPath(path);
            // The current tab gets an accent bar along its top. The other tabs get a kLine row
            // across the bottom of the frame, so they seem to sit behind the page.
            if (s == kPressed) {
                QPainterPath bar;
                bar.addRoundedRect(QRectF(box.left() + 1, box.top(), box.width() - 2, 3), 1.5, 1.5);
                p.fillPath(bar, kAccent);
            } else {
                // Tabs that are not current sit behind the page: a line closes them.
                p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), kLine);
            }
            break;
        }
    }

    // Content: glyph and/or label, nudged down a pixel while pressed.
    const QPointF nudge = down && b.kind != Kind::Tab ? QPointF(0, 1) : QPointF(0, 0);
    // The nudge moves pressed content 1 unit down for every kind except tabs, where the pressed
    // frame means "current" rather than pushed.
    p.setPen(look.ink);
    // Labels are bold on Primary and Toolbar buttons, on the current tab, and at 15 px or larger.
    const bool bold = b.kind == Kind::Primary || b.kind == Kind::Toolbar ||
                      (b.kind == Kind::Tab && s == kPressed) || b.fontPx >= 15;
    p.setFont(Font(b.fontPx, bold));
    if (b.kind == Kind::Toolbar) {
        // In a 60-unit toolbar tile the icon occupies units 7 to 37 from the top and the label
        // band 39 to 55.
        const QRectF iconBox(r.center().x() - 15, r.top() + 7, 30, 30);
        b.glyph(p, iconBox.translated(nudge), look.ink);
        // The glyph may have changed the pen (GlyphClose, GlyphCamera, GlyphFolder and GlyphMark
        // do), so the ink is set again before the label.
        p.setPen(look.ink);
        p.drawText(QRectF(r.left(), r.top() + 39, r.width(), 16).translated(nudge), Qt::AlignCenter,
                   b.label);
    } else if (b.glyph && b.label.isEmpty()) {
        // An icon-only glyph gets 62% of the shorter side: 26 * 0.62 = 16.12 units in a 40 x 26
        // button. Window buttons use the full 20 units, because their glyphs have fixed sizes
        // anyway.
        const double side = std::min(r.width(), r.height()) * (b.kind == Kind::Window ? 1.0 : 0.62);
        b.glyph(p,
                QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side)
                    .translated(nudge),
                look.ink);
    } else if (b.glyph) {
        // Big button: glyph in a circle above the label.
        const QPointF c(r.center().x(), r.top() + r.height() * 0.38);
        // In the 120 x 96 Start button the circle's centre is 36.48 units down, its radius is 21,
        // and the label band starts at 63.36.
        p.setPen(Qt::NoPen);
        // The disc is almost opaque white, and faint in the disabled frame so the button looks
        // greyed out.
        p.setBrush(QColor(255, 255, 255, s == kDisabled ? 90 : 235));
        p.drawEllipse(c + nudge, 21, 21);
        // The box is 26 units, smaller than the 42-unit disc, and shifted 1.5 units right so the
        // play triangle, whose mass lies left of centre, looks centred. The glyph is drawn in the
        // accent colour, or in the disabled fill when disabled.
        b.glyph(p, QRectF(c.x() - 13, c.y() - 13, 26, 26).translated(nudge + QPointF(1.5, 0)),
                s == kDisabled ? LookOf(b.kind, s).fill : kAccent);
        // The glyph call above may have left its own pen, so the label ink is set again.
        p.setPen(look.ink);
        p.drawText(QRectF(r.left(), r.top() + r.height() * 0.66, r.width(), 24).translated(nudge),
                   Qt::AlignCenter, b.label);
    } else {
        // A label-only button centres its text in the whole frame.
        p.drawText(r.translated(nudge), Qt::AlignCenter, b.label);
    }
}

void MakeButton(const ButtonSpec& b) {
    // One image holds the four state frames side by side, each b.w wide.
    QImage img = NewImage(b.w * 4, b.h);
    QPainter p(&img);
    Smooth(p);
    // Each frame is clipped to its own rectangle, so shadows, tab lines and wide glyphs cannot
    // spill into a neighbour. save and restore clear the clip, pen, brush and font between frames.
    for (int s = 0; s < 4; ++s) {
        p.save();
        QRectF frame(s * b.w, 0, b.w, b.h);
        p.setClipRect(frame);
        DrawFrame(p, b, static_cast<State>(s), frame);
        p.restore();
    }
    p.end();
    Save(img, b.file);
}

// These wrap the two-direction glyphs as Glyphs with dir fixed, since a ButtonSpec holds only the
// three-argument signature.
Glyph Skip(int dir) {
    return [dir](QPainter& p, QRectF b, QColor c) { GlyphSkip(p, b, c, dir); };
}
Glyph Mark(int dir) {
    return [dir](QPainter& p, QRectF b, QColor c) { GlyphMark(p, b, c, dir); };
}

void MakeButtons() {
    // Menu row of the main window; widths run up to the next menu's place.
    const std::pair<const char*, const char*> menus[] = {{"file.png", "File"},
                                                         {"edit.png", "Edit"},
                                                         {"clip.png", "Clip"},
                                                         {"option.png", "Option"},
                                                         {"help.png", "Help"}};
    // These widths go with the five menus above in the same order, and the loop's count of 5
    // relies on both arrays having that length.
    const int menuW[] = {54, 56, 61, 73, 64};
    for (int i = 0; i < 5; ++i)
        MakeButton({menus[i].first, menuW[i], 32, Kind::Menu, menus[i].second, {}, 12});

    // The empty label sends these through DrawFrame's glyph-only branch at full size.
    MakeButton({"min.png", 20, 20, Kind::Window, "", GlyphMinimise});
    MakeButton({"close.png", 20, 20, Kind::Window, "", GlyphClose});

    // Main toolbar: 108 x 60 tiles at 114-pixel steps.
    MakeButton({"addfile.png", 108, 60, Kind::Toolbar, "Add File", IconAdd});
    MakeButton({"effect.png", 108, 60, Kind::Toolbar, "Effect", IconEffect});
    MakeButton({"crop.png", 108, 60, Kind::Toolbar, "Crop", IconCrop});
    MakeButton({"trim.png", 108, 60, Kind::Toolbar, "Trim", IconTrim});
    MakeButton({"Preferences.png", 108, 60, Kind::Toolbar, "Preferences", IconGear});

    // Main window, lower panel.
    MakeButton({"settings.png", 100, 28, Kind::Secondary, "Settings...", {}, 12});
    MakeButton({"browse.png", 100, 28, Kind::Secondary, "Browse...", {}, 12});
    MakeButton({"openfolder.png", 100, 28, Kind::Secondary, "Open Folder", {}, 12});
    MakeButton({"star.png", 120, 96, Kind::Primary, "Start", GlyphPlay, 17});

    // Transport buttons (main window and clip editor).
    MakeButton({"play.png", 40, 26, Kind::Icon, "", GlyphPlay});
    MakeButton({"pause.png", 40, 26, Kind::Icon, "", GlyphPause});
    MakeButton({"stop.png", 40, 26, Kind::Icon, "", GlyphStop});
    MakeButton({"back.png", 40, 26, Kind::Icon, "", Skip(-1)});
    MakeButton({"next.png", 40, 26, Kind::Icon, "", Skip(1)});
    MakeButton({"snap.png", 40, 26, Kind::Icon, "", GlyphCamera});
    MakeButton({"open.png", 40, 26, Kind::Icon, "", GlyphFolder});
    MakeButton({"nextframe.png", 40, 26, Kind::Icon, "", GlyphToStart});
    MakeButton({"makein.png", 40, 26, Kind::Icon, "", Mark(-1)});
    MakeButton({"makeout.png", 40, 26, Kind::Icon, "", Mark(1)});

    // Dialog buttons, 72 x 20.
    MakeButton({"ok2.png", 72, 20, Kind::Primary, "OK"});
    MakeButton({"cancel.png", 72, 20, Kind::Secondary, "Cancel"});
    MakeButton({"default.png", 72, 20, Kind::Secondary, "Default"});
    MakeButton({"reset.png", 72, 20, Kind::Secondary, "Reset"});
    MakeButton({"autocrop.png", 72, 20, Kind::Secondary, "Auto"});
    MakeButton({"Pause2.png", 72, 20, Kind::Secondary, "Pause"});
    MakeButton({"continue2.png", 72, 20, Kind::Primary, "Continue"});
    MakeButton({"ok.png", 50, 20, Kind::Secondary, "Set"});
    MakeButton({"browse2.png", 76, 20, Kind::Secondary, "Browse..."});
    MakeButton({"open2.png", 76, 20, Kind::Secondary, "Open"});

    // Page tabs: the current one (latched, frame 2) takes its page's colour.
    MakeButton({"crop2.png", 54, 28, Kind::Tab, "Crop", {}, 11, kPanel});
    MakeButton({"trim2.png", 54, 28, Kind::Tab, "Trim", {}, 11, kPanel});
    MakeButton({"effect2.png", 54, 28, Kind::Tab, "Effect", {}, 11, kPanel});
    MakeButton({"general.png", 72, 38, Kind::Tab, "General", {}, 12, kPrefsPage});
    MakeButton({"options.png", 72, 38, Kind::Tab, "Options", {}, 12, kPrefsPage});
}

// ---- Sliders, selector, progress -------------------------------------------

QImage Track(int w, int h, QColor groove, QColor edge) {
    // The image is fully transparent apart from the groove, so whatever is behind it shows
    // through.
    QImage img = NewImage(w, h);
    QPainter p(&img);
    Smooth(p);
    QPainterPath g;
    const double gh = 5;
    // The groove is 5 units tall and centred: in a 14-unit image it runs from 4.5 to 9.5. A radius
    // of half its height gives round ends. The 1-unit side inset keeps the stroke inside the
    // image.
    g.addRoundedRect(QRectF(1, (h - gh) / 2, w - 2, gh), gh / 2, gh / 2);
    p.fillPath(g, groove);
    p.setPen(QPen(edge, 1));
    p.drawPath(g);
    return img;
}

void MakeSliders() {
    const QColor groove(0xC9, 0xD0, 0xD9), grooveEdge(0xB3, 0xBC, 0xC7);
    struct S {
        const char* back;
        const char* fill;
        int w;
    };
    // Each entry names a grey back image and an accent image, drawn at the same size and position
    // so one can be laid over the other.
    const S sliders[] = {{"sliderbk_main1.png", "sliderbk_main2.png", 296},
                         {"sliderbk_crop1.png", "sliderbk_crop2.png", 748},
                         {"sliderbk1.png", "sliderbk2.png", 140}};
    // All the tracks are 14 units high, the same height as the thumb and the handles below.
    for (const S& s : sliders) {
        Save(Track(s.w, 14, groove, grooveEdge), s.back);
        Save(Track(s.w, 14, kAccent, kAccentDown), s.fill);
    }
    // Effect sliders use one image for back and band: the knob shows the value.
    Save(Track(140, 14, groove, grooveEdge), "bg2-2.png");

    {
        // A shadow disc shifted 0.6 units down, then a white disc with a 2-unit accent ring, then
        // an accent dot at the centre.
        QImage t = NewImage(14, 14);
        QPainter p(&t);
        Smooth(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(QRectF(1, 1.6, 12, 12));
        p.setBrush(Qt::white);
        p.setPen(QPen(kAccent, 2));
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(7, 7), 2.2, 2.2);
        p.end();
        Save(t, "thumb.png");
    }
    {
        // The shadow is the same rounded shape moved 0.6 units down and drawn first, so only its
        // lower edge shows. The short bar in the middle is centred at x = 5.
        QImage k = NewImage(10, 14);
        QPainter p(&k);
        Smooth(p);
        QPainterPath r;
        r.addRoundedRect(QRectF(1, 0.5, 8, 13), 2.5, 2.5);
        p.fillPath(r.translated(0, 0.6), QColor(0, 0, 0, 40));
        p.fillPath(r, Qt::white);
        p.setPen(QPen(kAccent, 1.5));
        p.drawPath(r);
        p.fillRect(QRectF(4.3, 4, 1.4, 6), kAccent);
        p.end();
        Save(k, "kuang-2.png");
    }
    {
        // Trim handle: a marker whose centre line sits on the band's end.
        QImage h = NewImage(18, 14);
        // The marker's point is at x = 9, the centre of the 18-unit image. The white line from 8.3
        // to 9.7 is centred on the same x.
        QPainter p(&h);
        Smooth(p);
        QPainterPath m;
        m.moveTo(9, 0.5);
        m.lineTo(16.5, 6);
        m.lineTo(16.5, 13.5);
        m.lineTo(1.5, 13.5);
        m.lineTo(1.5, 6);
        m.closeSubpath();
        p.fillPath(m, QColor(0xF2, 0x8C, 0x28));
        p.setPen(QPen(QColor(0xC4, 0x6A, 0x12), 1));
        p.drawPath(m);
        p.fillRect(QRectF(8.3, 5, 1.4, 7), Qt::white);
        p.end();
        Save(h, "select.png");
    }
    // Progress tiles: 16 wide so the diagonal stripes join across tiles.
    auto tile = [](QColor light, QColor dark, const char* name) {
        // The stripes are set per device pixel, so the period is given in device pixels as well.
        // At scale 2 the tile is 32 pixels and the period is 32, so each stripe is 8 units wide in
        // both passes.
        QImage t = NewImage(16, 16);
        const int period = 16 * g_scale;
        // Pixels share a colour when x + y does, which gives diagonal stripes. Because the width
        // equals the period, the pixel after the last column continues the pattern exactly as the
        // tile's first column starts it, so tiles laid side by side join.
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x)
                t.setPixelColor(x, y, ((x + y) % period) < period / 2 ? light : dark);
        // The sheen is painted in drawing units: the pixel ratio stretches the 16-unit gradient
        // over the whole tile at either scale.
        QPainter p(&t);
        QLinearGradient g(0, 0, 0, 16);
        g.setColorAt(0, QColor(255, 255, 255, 70));
        g.setColorAt(0.5, QColor(255, 255, 255, 0));
        g.setColorAt(1, QColor(0, 0, 0, 25));
        p.fillRect(QRect(0, 0, 16, 16), g);
        p.end();
        Save(t, name);
    };
    tile(QColor(0x8C, 0xBE, 0xFF), QColor(0x76, 0xB0, 0xFB), "progress1.png");
    tile(QColor(0x86, 0xD9, 0x9E), QColor(0x6F, 0xCC, 0x8B), "progress2.png");
}

// ---- Backgrounds -----------------------------------------------------------

// Body, header band and outline of a dialog clipped to 20 x 20 corners.
QImage DialogBase(int w, int h, int headerH, QColor body = kBody) {
    // The body colour fills the image opaquely. The sheen, header line and outline are painted
    // over it in that order.
    QImage img = NewImage(w, h, body);
    QPainter p(&img);
    Smooth(p);
    // The header goes from white at the top to grey at headerH. With headerH 0 this rectangle is
    // empty and no sheen is drawn.
    QLinearGradient g(0, 0, 0, headerH);
    g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    g.setColorAt(1, QColor(0xE2, 0xE7, 0xED));
    p.fillRect(QRect(0, 0, w, headerH), g);
    // The 3-unit accent stripe along the top comes after the header sheen so that it stays on top
    // of it.
    p.fillRect(QRect(0, 0, w, 3), kAccent);
    p.fillRect(QRect(0, headerH, w, 1), kLine);
    p.setPen(QPen(kOuter, 1));
    p.setBrush(Qt::NoBrush);
    // The outline is drawn half a unit in, so its 1-unit stroke falls on whole pixels along every
    // edge.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 10, 10);
    return img;
}

// A dialog background saved as `file`: the base, with what `draw` paints over it.
void MakeDialog(const QString& file, int w, int h, int headerH,
                const std::function<void(QPainter&)>& draw, QColor body = kBody) {
    // draw runs after the base is complete, so anything it paints covers the header and body.
    QImage img = DialogBase(w, h, headerH, body);
    QPainter p(&img);
    Smooth(p);
    // The callbacks draw in dialog coordinates, with (0, 0) at the dialog's top left corner.
    draw(p);
    p.end();
    Save(img, file);
}

// Drawn in the same order as the buttons: a faint shadow 1 unit down, then the fill, then a 1-unit
// kLine border half a unit inside r.
void Card(QPainter& p, QRectF r, QColor fill = kPanel, double radius = 8) {
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path.translated(0, 1), QColor(0, 0, 0, 18));
    p.fillPath(path, fill);
    p.setPen(QPen(kLine, 1));
    p.drawPath(path);
}

// A dark video well whose inside is exactly r.
void VideoWell(QPainter& p, QRect r) {
    // Two 1-unit rings, grey outside and near-black inside, surround r. Each smaller fill covers
    // the middle of the one before. For r = (14, 70, 380, 284), the outer ring spans 12 to 396
    // across.
    p.fillRect(r.adjusted(-2, -2, 2, 2), QColor(0x6E, 0x77, 0x83));
    p.fillRect(r.adjusted(-1, -1, 1, 1), QColor(0x2A, 0x2E, 0x35));
    p.fillRect(r, kVideo);
}

// The point is the text's baseline origin, not the top of the text box.
void Caption(QPainter& p, QPointF at, const QString& text, QColor c = kMuted, int px = 11,
             bool bold = true) {
    p.setPen(c);
    p.setFont(Font(px, bold));
    p.drawText(at, text);
}

void Logo(QPainter& p, QPointF centre, double r) {
    // The gradient's centre is moved up and left of the disc, so the light falls from the upper
    // left.
    QRadialGradient g(centre - QPointF(r * 0.3, r * 0.3), r * 1.3);
    g.setColorAt(0, QColor(0x7F, 0xB2, 0xFF));
    g.setColorAt(1, kAccentDown);
    QPainterPath d;
    d.addEllipse(centre, r, r);
    QPainterPath hole;
    hole.addEllipse(centre, r * 0.2, r * 0.2);
    // The ring keeps a hole of 0.2r.
    p.fillPath(d.subtracted(hole), g);
    p.setPen(QPen(QColor(255, 255, 255, 120), r * 0.06));
    p.setBrush(Qt::NoBrush);
    // The highlight arc starts at 20 degrees and sweeps 80 degrees, counted in sixteenths of a
    // degree.
    p.drawArc(QRectF(centre.x() - r * 0.62, centre.y() - r * 0.62, r * 1.24, r * 1.24), 20 * 16,
              80 * 16);
    // A play mark: the disc becomes video.
    QPainterPath t;
    // The play triangle spans 0.42r to 1.00r across and 0.30r to 0.98r down from the centre, so it
    // sticks out of the disc's lower right. With the icons' r of 0.47 px it still fits inside the
    // image: for 32 px the triangle reaches 16 + 15.04 = 31.04.
    t.moveTo(centre + QPointF(r * 0.42, r * 0.30));
    t.lineTo(centre + QPointF(r * 0.42, r * 0.98));
    t.lineTo(centre + QPointF(r * 1.00, r * 0.64));
    t.closeSubpath();
    p.fillPath(t, QColor(0xF2, 0x8C, 0x28));
}

void MakeMain() {
    using namespace skin_layout;
    // The dialog is 820 x 545 units. The menu row sits in the 34-unit header, and the toolbar band
    // below it runs from y 35 to y 102.
    const int w = 820, h = 545;
    MakeDialog("maindlg.png", w, h, 34, [&](QPainter& p) {
        // Toolbar band under the menu row.
        p.fillRect(QRect(1, 35, w - 2, 67), QColor(0xF3, 0xF5, 0xF8));
        // The line under the toolbar band spans the full width, matching the header line at y 34.
        p.fillRect(QRect(0, 102, w, 1), kLine);
        // Upper card: video with its seek slider and transport row; the title list.
        Card(p, QRectF(kMainUpperCard));
        // The well, the list and the cards take their places from skin_layout, so the drawing and
        // the dialogs' controls use the same rectangles.
        VideoWell(p, kMainVideo);
        // The list gets a 1-unit kLine frame and a white inside.
        const QRect list = kMainTitleList;
        p.fillRect(list.adjusted(-1, -1, 1, 1), kLine);
        p.fillRect(list, Qt::white);
        // Lower card: track, profile and output rows, their buttons, and Start.
        Card(p, QRectF(kMainLowerCard));
    });
}

void MakeStills() {
    {
        // Shown in the video area while nothing plays.
        QImage img = NewImage(296, 209, kVideo);
        // This still has no alpha, so it is saved as BMP. In the @2x pass it is drawn again, and
        // Save then drops it.
        QPainter p(&img);
        Smooth(p);
        // The gradient lightens the area around the logo and fades to the video colour at the
        // edges.
        QRadialGradient g(QPointF(148, 95), 170);
        g.setColorAt(0, QColor(0x2A, 0x31, 0x3B));
        g.setColorAt(1, kVideo);
        p.fillRect(QRect(0, 0, 296, 209), g);
        Logo(p, QPointF(140, 88), 34);
        p.setPen(QColor(0xB8, 0xC1, 0xCC));
        p.setFont(Font(13));
        // The 20-unit text band starts at y 146, below the logo, which reaches down to y 122.
        p.drawText(QRectF(0, 146, 296, 20), Qt::AlignCenter, "Select a title and press Play");
        p.end();
        Save(img, "video.bmp");
    }
    {
        // Shown over the title list before a DVD is loaded.
        QImage img = NewImage(454, 238, Qt::white);
        // A 454 x 238 white still.
        QPainter p(&img);
        Smooth(p);
        Logo(p, QPointF(52, 50), 24);
        p.setPen(kInk);
        p.setFont(Font(20, true));
        p.drawText(QPointF(96, 50), "Getting started");
        p.setFont(Font(12));
        p.setPen(kMuted);
        p.drawText(QPointF(96, 70), "Convert the titles of a DVD into video files.");
        const char* steps[] = {"Click Add File and load a DVD, a DVD folder or an ISO image.",
                               "Check the titles to convert; pick audio and subtitle tracks.",
                               "Choose a profile and an output folder, then press Start."};
        // The three steps are 38 units apart, at y 110, 148 and 186. Each has a numbered accent
        // circle of radius 11 at x 40, with the text starting at x 62.
        for (int i = 0; i < 3; ++i) {
            const double y = 110 + i * 38;
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawEllipse(QPointF(40, y), 11, 11);
            p.setPen(Qt::white);
            p.setFont(Font(12, true));
            // A 22-unit square centred on the circle centres the step number inside it.
            p.drawText(QRectF(29, y - 11, 22, 22), Qt::AlignCenter, QString::number(i + 1));
            p.setPen(kInk);
            p.setFont(Font(12));
            p.drawText(QRectF(62, y - 11, 380, 22), Qt::AlignVCenter | Qt::AlignLeft, steps[i]);
        }
        p.end();
        Save(img, "getting started.bmp");
    }
    {
        // Splash: light above, with the rights line drawn at (40, 215) in
        // black; a dark band below for the yellow version line at (160, 232).
        const int w = 420, h = 260;
        // Saved as JPEG, so the white fill and the opaque bands leave nothing transparent.
        QImage img = NewImage(w, h, Qt::white);
        QPainter p(&img);
        Smooth(p);
        // The light gradient covers y 0 to 230. The dark band fills the last 30 units, from 230 to
        // 260.
        QLinearGradient g(0, 0, 0, 230);
        g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        g.setColorAt(1, QColor(0xDD, 0xE8, 0xF7));
        p.fillRect(QRect(0, 0, w, 230), g);
        p.fillRect(QRect(0, 230, w, 30), QColor(0x1C, 0x23, 0x2D));
        p.fillRect(QRect(0, 0, w, 4), kAccent);
        // The title text starts at x 164, just right of the logo; the disc's right edge is at 142.
        Logo(p, QPointF(92, 104), 50);
        p.setPen(kInk);
        p.setFont(Font(36, true));
        p.drawText(QPointF(164, 112), "Discreel");
        p.setPen(kMuted);
        p.setFont(Font(14));
        p.drawText(QPointF(166, 136), "DVD to video converter");
        p.setPen(QPen(kLine, 1));
        p.drawLine(QPointF(40, 196), QPointF(380, 196));
        p.end();
        // A .jpg, so Save writes it in the first pass only.
        Save(img, "starup.jpg");
    }
}

void MakeConverting() {
    const int w = 485, h = 550;
    // This dialog is drawn on kConvBody rather than the usual body colour; the colour is passed as
    // MakeDialog's last argument.
    MakeDialog("convertingbk.png", w, h, 36, [&](QPainter& p) {
        // The preview well takes its place from skin_layout.
        VideoWell(p, skin_layout::kConvPreview);
        // Quiet grooves under the two progress bars' places.
        for (QRect r : {skin_layout::kConvFileProgress, skin_layout::kConvJobProgress})
            p.fillRect(r.adjusted(-1, -1, 1, 1), QColor(0x6F, 0x72, 0x76));
        // A separator 16 units in from each side, above the area at the bottom of the dialog.
        p.fillRect(QRect(16, 505, w - 32, 1), QColor(0x9E, 0xA1, 0xA5));
    }, kConvBody);
}

void MakeCropDialog() {
    // The two wells are each 380 x 284, side by side with a 12-unit gap: the first ends at x 394
    // and the second starts at 406.
    MakeDialog("cropbk.png", 800, 600, 34, [](QPainter& p) {
        Caption(p, QPointF(16, 62), "ORIGINAL");
        Caption(p, QPointF(408, 62), "OUTPUT PREVIEW");
        VideoWell(p, QRect(14, 70, 380, 284));
        VideoWell(p, QRect(406, 70, 380, 284));
        // Time read-out beside the volume slider.
        p.fillRect(QRect(440, 413, 120, 23), QColor(73, 73, 73));
        // Speaker glyph before the volume slider at (627, 414).
        {
            // The speaker's box runs from x 604 to 608 and its cone widens to x 613, spanning y
            // 413 to 428.
            QPainterPath s;
            s.moveTo(604, 418);
            s.lineTo(608, 418);
            s.lineTo(613, 413);
            s.lineTo(613, 428);
            s.lineTo(608, 423);
            s.lineTo(604, 423);
            s.closeSubpath();
            p.fillPath(s, kMuted);
            p.setPen(QPen(kMuted, 1.4));
            p.setBrush(Qt::NoBrush);
            // A 120-degree arc centred on three o'clock, drawn as the sound wave right of the
            // cone.
            p.drawArc(QRectF(610, 415, 8, 11), -60 * 16, 120 * 16);
        }
        // The settings page under the tabs.
        const QRect page = skin_layout::kCropPagePanel;
        // A card with a 6-unit radius, under the tabs.
        Card(p, QRectF(page), kPanel, 6);
    });
}

void MakePreferences() {
    // The 535 x 305 page area starts at (20, 88), which matches the size of the page images below.
    // A 1-unit kLine frame surrounds it.
    MakeDialog("ProferencesDlg.png", 575, 440, 36, [](QPainter& p) {
        // The page frame; the page images are drawn at (20, 88) inside it.
        p.fillRect(QRect(19, 87, 537, 307), kLine);
        p.fillRect(QRect(20, 88, 535, 305), kPrefsPage);
    });

    // Pages: flat in the labels' colour, with quiet rules between sections.
    auto page = [](const char* name, std::initializer_list<int> rulesAt) {
        // The page is filled with the same kPrefsPage colour as the frame's inside, so only the
        // rules stand out.
        QImage img = NewImage(535, 305, kPrefsPage);
        QPainter p(&img);
        // Each rule is a dark row with a light row under it, which reads as a groove.
        for (int y : rulesAt) {
            // The rules are 475 units long, starting 30 units in.
            p.fillRect(QRect(30, y, 475, 1), QColor(0xB7, 0xBC, 0xC5));
            p.fillRect(QRect(30, y + 1, 475, 1), QColor(0xE4, 0xE7, 0xEC));
        }
        p.end();
        Save(img, name);
    };
    // Sections start at 90 ("OutPut"), 218 ("Converting Done") and 296 ("CPU
    // Usage") in the dialog, that is at 2, 130 and 208 on the page.
    page("generalbk.png", {120, 198});
    // Each rule sits 10 units above the section it starts: 120 and 198 for the general page's
    // sections at 130 and 208, and 124 on the options page.
    page("optionsbk.png", {124});
}

void MakeSettings() {
    MakeDialog("setdlgbk.png", 580, 440, 36, [](QPainter& p) {
        // The three cards are stacked with 10-unit gaps: the first ends at 162 and the second
        // starts at 172.
        Card(p, QRectF(20, 52, 540, 110));   // Video
        Card(p, QRectF(20, 172, 540, 100));  // Audio
        Card(p, QRectF(20, 282, 540, 104));  // Help
    });
}

void MakeProperties() {
    MakeDialog("propertiesbk.png", 580, 430, 36, [](QPainter& p) {
        // The same layout with two 160-unit cards: the first ends at 212 and the second starts at
        // 222.
        Card(p, QRectF(20, 52, 540, 160));   // Video Information
        Card(p, QRectF(20, 222, 540, 160));  // Audio Infomation
    });
}

void MakeAbout() {
    MakeDialog("aboutdlg.png", 440, 350, 36, [](QPainter& p) {
        // The logo and text sit in the card's upper left. The rest of the card is left empty.
        Card(p, QRectF(20, 52, 400, 250));
        Logo(p, QPointF(66, 96), 26);
        p.setPen(kInk);
        p.setFont(Font(24, true));
        p.drawText(QPointF(108, 104), "Discreel");
        p.setPen(kMuted);
        p.setFont(Font(12));
        p.drawText(QPointF(110, 122), "DVD to video converter");
    });
}

void MakeFinished() {
    // The whole message is part of the picture; OK sits at (240, 140).
    MakeDialog("converterok_bg.png", 360, 180, 0, [](QPainter& p) {
        // headerH is 0, so the base has no sheen or header line. A green disc of radius 24 is
        // drawn with a white tick over it.
        const QPointF c(52, 74);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2E, 0xA0, 0x5A));
        p.drawEllipse(c, 24, 24);
        // Round caps and joins give the thick tick soft ends and a soft corner.
        p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        // The tick goes down right to (-3, 9) from the centre, then up to (12, -8).
        tick.moveTo(c + QPointF(-11, 1));
        tick.lineTo(c + QPointF(-3, 9));
        tick.lineTo(c + QPointF(12, -8));
        p.drawPath(tick);
        p.setPen(kInk);
        p.setFont(Font(17, true));
        p.drawText(QPointF(92, 70), "Conversion completed");
        p.setPen(kMuted);
        p.setFont(Font(12));
        p.drawText(QPointF(93, 92), "The files are in the output folder.");
    });
}

// The application icon: the About dialog's disc and play mark alone, at every
// size the desktop's hicolor theme asks for, drawn afresh at each size rather
// than scaled, so the small ones stay crisp. Also the program's window icon.
bool MakeIcons(const QString& iconRoot) {
    // Each size is drawn afresh at its own pixel size rather than scaled down from a large one.
    for (int px : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Builds the path <root>/hicolor/<px>x<px>/apps, for example .../hicolor/48x48/apps.
        const QString dir = QString("%1/hicolor/%2x%2/apps").arg(iconRoot).arg(px);
        // mkpath creates any missing parents and also succeeds when the folder already exists.
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
            return false;
        }
        // This relies on g_scale being 1, which main sets, so each image is exactly px pixels
        // square.
        QImage img = NewImage(px, px);
        QPainter p(&img);
        Smooth(p);
        // A radius of 0.47 of the size leaves a thin margin: a 16-pixel icon gets r = 7.52.
        Logo(p, QPointF(px / 2.0, px / 2.0), px * 0.47);
        p.end();
        // Every size gets the same file name, discreel.png; only the folder tells the sizes apart.
        if (!img.save(dir + "/discreel.png", "PNG")) {
            std::fprintf(stderr, "cannot write %s/discreel.png\n", qPrintable(dir));
            return false;
        }
        // The first failure returns false and ends the loop. Sizes written before it stay on disk.
        ++g_written;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The fonts and text drawing need a QGuiApplication to exist before anything is painted.
    QGuiApplication app(argc, argv);
    // Status 2 means wrong usage, and status 1 means a folder or file could not be written.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_skin <skin folder> [<icon theme folder>]\n");
        return 2;
    }
    // The argument is converted with the local 8-bit encoding, so folder names with non-ASCII
    // characters survive.
    g_out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_out)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Both passes run the same drawing code. g_scale alone changes the image sizes, and Save alone
    // decides which files the second pass writes.
    for (int scale : {1, 2}) {
        g_scale = scale;
        MakeButtons();
        MakeSliders();
        MakeMain();
        MakeStills();
        MakeConverting();
        MakeCropDialog();
        MakePreferences();
        MakeSettings();
        MakeProperties();
        MakeAbout();
        MakeFinished();
    }
    // The icon theme has a folder per size: each is drawn at its own.
    g_scale = 1;
    // Without the reset above, g_scale would still be 2 from the loop, and each icon would come
    // out at twice its folder's size.
    if (argc == 3 && !MakeIcons(QString::fromLocal8Bit(argv[2]))) return 1;
    // The count includes both passes and the icons.
    std::printf("%d images written to %s\n", g_written, argv[1]);
    return 0;
}
