#include "msg_dlg.h"

#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include "ui/skin/my_button.h"
#include "ui/skin/skin_control.h"
#include "ui/skin/skin_files.h"

namespace {
const char kFailedTitle[] = "Conversion failed";
const char kDamagedTitle[] = "Finished with warnings";

const char* TitleOf(int kind) {
    return kind == CMsgDlg::kConversionFailed ? kFailedTitle : kDamagedTitle;
}
}  // namespace

CMsgDlg::CMsgDlg(QWidget* parent, int kind, const QString& detail)
    : CSkinDialog(parent), kind_(kind), detail_(detail), ok_(new CMyButton(this)) {
    setModal(true);
    // Without its picture the dialog would have no size at all; keep the one
    // the picture is drawn for, so OK can still be pressed.
    if (!LoadBackground("converterok_bg.png")) setFixedSize(360, 180);
    SetDlgCtrlID(ok_, kOkId);
    PlaceButton(ok_, "ok2.png", 240, 140);
    ok_->setDefault(true);
    connect(ok_, &CMyButton::clicked, this, &CMsgDlg::accept);
    if (kind_ != kConversionFinished) setToolTip(detail_);
}

QString CMsgDlg::Text() const {
    return kind_ == kConversionFinished ? QString() : QString(TitleOf(kind_)) + "\n" + detail_;
}

void CMsgDlg::paintEvent(QPaintEvent* e) {
    CSkinDialog::paintEvent(e);
    if (kind_ == kConversionFinished) return;
    // The picture says the conversion completed; its words and its tick are
    // covered with the body's own colour and what went wrong is written there.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QImage& bg = Background();
    const QColor body =
        bg.isNull()
            ? QColor(232, 234, 240)
            : bg.pixelColor(SkinPixels(bg, QRect(width() / 2, height() - 50, 1, 1)).topLeft());
    const QRect message(12, 24, width() - 24, 110);
    p.fillRect(message, body);
    p.setPen(Qt::NoPen);
    p.setBrush(kind_ == kConversionFailed ? QColor(200, 40, 40) : QColor(220, 140, 20));
    p.drawEllipse(QRect(28, 50, 48, 48));
    QFont mark = font();
    mark.setBold(true);
    mark.setPixelSize(32);
    p.setFont(mark);
    p.setPen(Qt::white);
    p.drawText(QRect(28, 50, 48, 48), Qt::AlignCenter, "!");
    QFont title = font();
    title.setBold(true);
    title.setPixelSize(18);
    p.setFont(title);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(92, 40, width() - 104, 26), Qt::AlignLeft | Qt::AlignVCenter, TitleOf(kind_));
    p.setPen(QColor(90, 90, 90));
    const DetailLayout layout = LayDetail();
    p.setFont(layout.font);
    QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.drawText(QRectF(DetailArea()), layout.text, wrap);
}

QRect CMsgDlg::DetailArea() const {
    // From under the title to the end of the covered message.
    return QRect(92, 68, width() - 104, 134 - 68);
}

CMsgDlg::DetailLayout CMsgDlg::LayDetail() const {
    // Words wrap between words; only a word wider than the area (a long path)
    // is broken. The text gets smaller until every line fits; what still does
    // not fit is cut at a line's end and said to be cut, and the tooltip holds
    // the whole text.
    QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QRect area = DetailArea();
    auto height = [&](const QFont& f, const QString& text) {
        QTextLayout layout(text, f);
        layout.setTextOption(wrap);
        qreal h = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(area.width());
            h += line.height();
        }
        layout.endLayout();
        return h;
    };
    DetailLayout out{font(), detail_};
    for (int px = 11; px >= 8; --px) {
        out.font.setPixelSize(px);
        if (height(out.font, detail_) <= area.height()) return out;
    }
    const QStringList lines = detail_.split('\n');
    for (int keep = lines.size() - 1; keep > 0; --keep) {
        out.text = QStringList(lines.mid(0, keep)).join('\n') +
                   QString("\n... and %1 more (point here to read all)").arg(lines.size() - keep);
        if (height(out.font, out.text) <= area.height()) return out;
    }
    return out;
}

bool CMsgDlg::DetailFits() const {
    return LayDetail().text == detail_;
}
