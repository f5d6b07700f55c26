/*
 * Builds a multi-column tree on QTreeWidget with a handle-style API. Entries are QTreeWidgetItem
 * pointers, inserted from tab-separated text whose pieces go to successive columns, and located
 * with TVHT-style hit-test flags. Each entry's check state lives in a private data role of column
 * 0 and is drawn from one of four cached images; toggling it pushes the new state down the subtree
 * and settles the ancestors as checked, unchecked or partial. The geometry helpers lay column 0
 * out left to right as expander button, check box, icon and label, and the delegate's painting,
 * drawBranches, HitTest and the mouse handlers all read that same layout, so moving one rectangle
 * changes both what is drawn and what a click hits. Column titles and formats are kept in titles_
 * and formats_ alongside the header, and resizing_ stops the first-column minimum from firing
 * while the header is rebuilt.
 */
#include "column_tree_ctrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {
// Both roles are stored on column 0 of every entry: the check state as an int, and the
// ConversionItem address as an integer.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;
// Side of each state image. CheckBoxRect reserves the same 16 pixels and centres them in the row.
constexpr int kStateImageSize = 16;
// Floor on the row height. sizeHint returns the larger of 18 and the font height plus 4, so a
// 12-pixel font still gives 18-pixel rows and a 16-pixel font gives 20.
constexpr int kRowHeight = 18;

// Draws the image for one state index; kStateNone yields an all-transparent 16 by 16 image.
QImage MakeStateImage(int index) {
    QImage img(kStateImageSize, kStateImageSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (index == kStateNone) return img;
    QPainter p(&img);
    // The box: 13 x 13 with a dark frame and a white well, as classic tree
    // check boxes are drawn.
    const QRect box(1, 1, 13, 13);
    p.fillRect(box, Qt::white);
    p.setPen(QColor(28, 81, 128));
    // A one-pixel pen's drawRect covers one pixel more than its rectangle, so the frame is shrunk
    // by one to stay on the 13 by 13 box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    if (index == kStatePartial) {
        // The partial mark is a solid 7 by 7 square three pixels inside the frame.
        p.fillRect(QRect(4, 4, 7, 7), QColor(33, 161, 33));
    } else if (index == kStateChecked) {
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(33, 161, 33), 2.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        // Three points make a tick of two strokes, drawn antialiased with round ends.
        const QPointF tick[] = {{4.0, 7.5}, {6.5, 10.0}, {11.0, 4.5}};
        p.drawPolyline(tick, 3);
    }
    return img;
}

// Used for both the cell and the branch backgrounds, so a disabled tree is filled with the button
// colour throughout.
QColor WindowColor(const QWidget* w) {
    return w->isEnabled() ? w->palette().color(QPalette::Base)
                          : w->palette().color(QPalette::Button);
}

// Any format other than right or centre, including unknown values, aligns left.
Qt::Alignment AlignmentOf(int format) {
    switch (format) {
        case LVCFMT_RIGHT:
            return Qt::AlignRight;
        case LVCFMT_CENTER:
            return Qt::AlignHCenter;
        default:
            return Qt::AlignLeft;
    }
}

// Top-level entries have depth 0; each parent above an entry adds one.
int Depth(const QTreeWidgetItem* item) {
    int d = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++d;
    return d;
}

// A dotted line of the tree's connecting lines: every other pixel.
void DottedLine(QPainter* p, int x1, int y1, int x2, int y2) {
    if (x1 == x2) {
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
            if ((x1 + y) % 2 == 0) p->drawPoint(x1, y);
    } else {
        for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
            if ((x + y1) % 2 == 0) p->drawPoint(x, y1);
    }
}
}  // namespace

// Drawn behind selected labels with white text, and behind whole cells of the other columns when
// full-row selection is on.
const QColor CColumnTreeCtrl::kSelectionColor(49, 106, 197);

// Draws one cell of an entry: the column's piece of text over the window
// colour, the grid lines, and in column 0 the check box and the label.
class CColumnTreeDelegate : public QStyledItemDelegate {
  public:
    // Parented to the tree, so Qt deletes the delegate along with it. tree_ answers every geometry
    // and state query during painting.
    explicit CColumnTreeDelegate(CColumnTreeCtrl* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        return QSize(s.width(), std::max(kRowHeight, option.fontMetrics.height() + 4));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        HTREEITEM item = tree_->itemFromIndex(index);
        // A cell whose index maps to no entry is left unpainted.
        if (!item) return;
        const int column = index.column();
        const QRect cell = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const bool fullRow = tree_->FullRowSelect();
        p->save();
        // The cell is cleared to the window colour before anything else is drawn; the selection
        // fill is then laid over part or all of it.
        p->fillRect(cell, WindowColor(tree_));
        const QString text = item->text(column);
        QColor textColor = tree_->palette().color(QPalette::Text);
        if (column == 0) {
            // The box, icon and label rectangles are recomputed on each paint from the entry's
            // depth and the current width of column 0.
            const QRect label = tree_->LabelRect(item);
            const int state = tree_->GetCheckState(item);
            if (state != kStateNone) {
                const QRect box = tree_->CheckBoxRect(item);
                p->drawImage(box.topLeft(), CColumnTreeCtrl::StateImage(state));
            }
            if (const QRect icon = tree_->IconRect(item); icon.isValid())
                p->drawImage(icon.topLeft(), tree_->GetItemIcon(item));
            if (selected) {
                QRect fill = label;
                // Without full-row selection only the label is filled. With it, the fill runs on
                // to the right end of column 0, and the other columns fill their whole cells
                // further down.
                if (fullRow) fill.setRight(cell.right());
                p->fillRect(fill, CColumnTreeCtrl::kSelectionColor);
                textColor = Qt::white;
            }
            // The frame is drawn only while the tree itself has focus, so the current entry shows
            // no frame once focus leaves.
            if ((option.state & QStyle::State_HasFocus) && tree_->hasFocus()) {
                // The classic dotted focus rectangle, inside the label.
                QPen pen(selected ? QColor(Qt::white) : tree_->palette().color(QPalette::Text), 1,
                         Qt::DotLine);
                p->setPen(pen);
                // Trimmed by one pixel on the right and two at the bottom, so the dotted frame
                // stays inside the label and clear of the row's bottom grid line.
                p->drawRect(label.adjusted(0, 0, -1, -2));
            }
            p->setPen(textColor);
            // Text that does not fit ends in an ellipsis instead of being clipped.
            const QRect textRect = label.adjusted(1, 0, -1, 0);
            p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        } else {
            if (selected && fullRow) {
                p->fillRect(cell, CColumnTreeCtrl::kSelectionColor);
                textColor = Qt::white;
            } else if (!fullRow && tree_->isEnabled()) {
                textColor = tree_->palette().color(QPalette::WindowText);
            }
            // Two insets are applied: one pixel all round, then kTextPadding on the left, 1 at top
            // and bottom and 2 on the right. A cell 100 wide leaves 96 - kTextPadding pixels for
            // the text.
            const QRect textRect =
                cell.adjusted(1, 1, -1, -1).adjusted(CColumnTreeCtrl::kTextPadding, 1, -2, -1);
            p->setPen(textColor);
            p->drawText(
                textRect,
                AlignmentOf(tree_->GetColumnFormat(column)) | Qt::AlignVCenter | Qt::TextSingleLine,
                option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        }
        // Grid: a sunken line at the right edge of the column, and one along
        // the bottom of the row.
        const int x =
            tree_->header()->sectionViewportPosition(column) + tree_->GetColumnWidth(column) - 1;
        // x is the column's last pixel in viewport coordinates. A column starting at 0 and 120
        // wide gives x 119, with the Mid line at 118 and the Light line at 119.
        p->setPen(tree_->palette().color(QPalette::Mid));
        p->drawLine(x - 1, cell.top(), x - 1, cell.bottom());
        p->setPen(tree_->palette().color(QPalette::Light));
        p->drawLine(x, cell.top(), x, cell.bottom());
        p->setPen(tree_->palette().color(QPalette::Midlight));
        p->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        p->restore();
    }

  private:
    CColumnTreeCtrl* tree_;
};

CColumnTreeCtrl::CColumnTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    // The delegate draws every cell; the tree itself draws only the branch area, in drawBranches.
    setItemDelegate(new CColumnTreeDelegate(this));
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Single selection of whole rows, which GetSelectedItem relies on: at most one entry is ever
    // selected.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The focus rectangle is the delegate's, inside the label.
    setAllColumnsShowFocus(false);
    setExpandsOnDoubleClick(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(15);
    // The indentation is also the width of the expander button and of each branch level in
    // drawBranches.
    setIndentation(13);
    // The tree shows no tooltips of its own (a cut-off text ends in an ellipsis).
    setMouseTracking(false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    // Sections cannot be moved, so logical and visual column order stay the same, which HitTest's
    // left-to-right walk over the widths depends on.
    header()->setSectionsMovable(false);
    // Any column may be shrunk to one pixel; only column 0 is held back, by OnSectionResized.
    header()->setMinimumSectionSize(1);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header(), &QHeaderView::sectionResized, this, &CColumnTreeCtrl::OnSectionResized);
    // The tree starts with one untitled column and a hidden header until InsertColumn supplies
    // titles.
    setColumnCount(1);
    setHeaderLabels({QString()});
    header()->hide();
}

CColumnTreeCtrl::~CColumnTreeCtrl() = default;

// The four images are built once, on the first call. Any index outside 0..3 is clamped, so 7
// returns the image for 3 and -1 the image for 0.
const QImage& CColumnTreeCtrl::StateImage(int index) {
    static const QImage images[4] = {MakeStateImage(0), MakeStateImage(1), MakeStateImage(2),
                                     MakeStateImage(3)};
    return images[std::clamp(index, 0, 3)];
}

// ------------------------------------------------------------------ columns

void CColumnTreeCtrl::ApplyHeader() {
    // QTreeWidget keeps at least one column, so with no titles a single blank column is set and
    // the header is hidden. Each stored format also sets the alignment of its header title.
    QStringList labels;
    for (const QString& t : titles_) labels << t;
    setColumnCount(std::max<int>(1, int(titles_.size())));
    setHeaderLabels(labels.isEmpty() ? QStringList{QString()} : labels);
    header()->setVisible(!titles_.empty());
    for (int i = 0; i < int(formats_.size()); ++i)
        headerItem()->setTextAlignment(i, AlignmentOf(formats_[size_t(i)]) | Qt::AlignVCenter);
}

// index is clamped into 0..count, so with three columns an index of 7 appends at 3. The current
// widths are read first and applied again after the header is rebuilt. The new column takes width,
// or the header's default section size when width is negative.
int CColumnTreeCtrl::InsertColumn(int index, const QString& text, int format, int width) {
    const int count = GetColumnCount();
    index = std::clamp(index, 0, count);
    std::vector<int> widths;
    for (int i = 0; i < count; ++i) widths.push_back(GetColumnWidth(i));
    widths.insert(widths.begin() + index, width >= 0 ? width : header()->defaultSectionSize());
    formats_.insert(formats_.begin() + index, format);
    titles_.insert(titles_.begin() + index, text);
    // Entries keep their pieces under the columns they were written for.
    QTreeWidgetItemIterator it(this);
    // With no columns yet, entries keep their text unchanged, and it becomes the new first
    // column's.
    const bool firstColumn = count == 0;
    for (; *it; ++it) {
        if (firstColumn) continue;
        // Shifts each entry's pieces one place right, working from the end so that nothing is
        // overwritten before it is copied. With two columns and index 1, piece 1 moves to 2 and
        // piece 1 is cleared.
        for (int c = count; c > index; --c) (*it)->setText(c, (*it)->text(c - 1));
        (*it)->setText(index, QString());
    }
    // resizing_ stays set while the sections are resized, so OnSectionResized does not correct
    // column 0 in the middle of the rebuild.
    resizing_ = true;
    ApplyHeader();
    for (int i = 0; i < int(widths.size()); ++i) header()->resizeSection(i, widths[size_t(i)]);
    resizing_ = false;
    viewport()->update();
    return index;
}

// An index outside the columns returns false and changes nothing.
bool CColumnTreeCtrl::DeleteColumn(int index) {
    const int count = GetColumnCount();
    if (index < 0 || index >= count) return false;
    std::vector<int> widths;
    for (int i = 0; i < count; ++i)
        if (i != index) widths.push_back(GetColumnWidth(i));
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it) {
        // Pieces to the right of the removed column move one place left and the last one is
        // cleared, so each text stays under the column it belongs to.
        for (int c = index; c + 1 < count; ++c) (*it)->setText(c, (*it)->text(c + 1));
        (*it)->setText(count - 1, QString());
    }
    formats_.erase(formats_.begin() + index);
    titles_.erase(titles_.begin() + index);
    resizing_ = true;
    ApplyHeader();
    for (int i = 0; i < int(widths.size()); ++i) header()->resizeSection(i, widths[size_t(i)]);
    resizing_ = false;
    viewport()->update();
    return true;
}

// Out-of-range columns read as width 0, so loops that sum widths need no extra check.
int CColumnTreeCtrl::GetColumnWidth(int column) const {
    if (column < 0 || column >= GetColumnCount()) return 0;
    return header()->sectionSize(column);
}

// Out-of-range columns report LVCFMT_LEFT.
int CColumnTreeCtrl::GetColumnFormat(int column) const {
    if (column < 0 || column >= GetColumnCount()) return LVCFMT_LEFT;
    return formats_[size_t(column)];
}

// Sum of all column widths; HitTest treats any point to its right as outside every entry.
int CColumnTreeCtrl::TotalColumnWidth() const {
    int total = 0;
    for (int i = 0; i < GetColumnCount(); ++i) total += GetColumnWidth(i);
    return total;
}

void CColumnTreeCtrl::OnSectionResized(int logical, int, int newSize) {
    // Corrects only column 0, and only when it is made narrower than kMinFirstColumnWidth. Other
    // columns, and changes made during InsertColumn or DeleteColumn, pass through.
    if (resizing_ || logical != 0 || newSize >= kMinFirstColumnWidth) return;
    // The first column holds the names; narrower than this they would be
    // nothing but ellipses.
    resizing_ = true;
    // resizeSection emits sectionResized again; the flag makes that nested call return at once.
    header()->resizeSection(0, kMinFirstColumnWidth);
    resizing_ = false;
}

// ------------------------------------------------------------------ entries

HTREEITEM CColumnTreeCtrl::InsertItem(const QString& text, HTREEITEM parent, HTREEITEM after) {
    // Entries are enabled and selectable but not editable, and Qt does not check them itself: this
    // class draws and toggles the box.
    auto* item = new QTreeWidgetItem();
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    const QStringList pieces = text.split('\t');
    const int columns = std::max(1, GetColumnCount());
    // Pieces past the last column are dropped, so with two columns "a\tb\tc" fills in "a" and "b".
    // With no columns, piece 0 is still kept.
    for (int c = 0; c < columns && c < pieces.size(); ++c) item->setText(c, pieces[c]);
    // Every new entry starts with a visible, unchecked box.
    item->setData(0, kStateRole, kStateUnchecked);
    if (parent) {
        // after is used only when it is a child of the same parent, or a top-level entry for a
        // top-level insert. Otherwise the entry is appended at the end.
        const int at = after && after->parent() == parent ? parent->indexOfChild(after) + 1
                                                          : parent->childCount();
        parent->insertChild(at, item);
    } else {
        const int at =
            after && !after->parent() ? indexOfTopLevelItem(after) + 1 : topLevelItemCount();
        insertTopLevelItem(at, item);
    }
    return item;
}

void CColumnTreeCtrl::DeleteItem(HTREEITEM item) {
    // Deleting a QTreeWidgetItem removes it from the tree together with all its children; the
    // ConversionItem stored on it is not deleted.
    delete item;
}

void CColumnTreeCtrl::DeleteAllItems() {
    clear();
}

HTREEITEM CColumnTreeCtrl::GetRootItem() const {
    return topLevelItemCount() ? topLevelItem(0) : nullptr;
}

// A null entry returns the first top-level entry, so a walk can start from null.
HTREEITEM CColumnTreeCtrl::GetChildItem(HTREEITEM item) const {
    if (!item) return GetRootItem();
    return item->childCount() ? item->child(0) : nullptr;
}

HTREEITEM CColumnTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    if (!item) return nullptr;
    if (QTreeWidgetItem* p = item->parent()) {
        const int i = p->indexOfChild(item) + 1;
        return i < p->childCount() ? p->child(i) : nullptr;
    }
    // indexOfTopLevelItem gives -1 for an entry that is not top-level, which makes i 0, and the i
    // > 0 test rejects it.
    const int i = indexOfTopLevelItem(item) + 1;
    return i > 0 && i < topLevelItemCount() ? topLevelItem(i) : nullptr;
}

HTREEITEM CColumnTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
    if (!item) return nullptr;
    if (QTreeWidgetItem* p = item->parent()) {
        const int i = p->indexOfChild(item) - 1;
        return i >= 0 ? p->child(i) : nullptr;
    }
    // The same -1 case becomes -2 here and yields null.
    const int i = indexOfTopLevelItem(item) - 1;
    return i >= 0 ? topLevelItem(i) : nullptr;
}

HTREEITEM CColumnTreeCtrl::GetParentItem(HTREEITEM item) const {
    return item ? item->parent() : nullptr;
}

bool CColumnTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    return item && item->childCount() > 0;
}

// With single selection the list holds at most one entry.
HTREEITEM CColumnTreeCtrl::GetSelectedItem() const {
    const auto selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

// setCurrentItem both selects the entry and makes it current, and the delegate's focus frame
// follows the current entry.
void CColumnTreeCtrl::SelectItem(HTREEITEM item) {
    if (!item) {
        clearSelection();
        return;
    }
    setCurrentItem(item);
}

void CColumnTreeCtrl::Expand(HTREEITEM item, bool expand) {
    if (item) item->setExpanded(expand);
}

int CColumnTreeCtrl::GetCount() const {
    int n = 0;
    // Counts every entry at every depth, collapsed or not. The const_cast is needed because the
    // iterator takes a non-const tree.
    for (QTreeWidgetItemIterator it(const_cast<CColumnTreeCtrl*>(this)); *it; ++it) ++n;
    return n;
}

QString CColumnTreeCtrl::GetItemText(HTREEITEM item) const {
    if (!item) return {};
    QString text;
    // Every piece is followed by a tab, the last one too, so "a" and "b" give "a\tb\t". InsertItem
    // reads this back, dropping the empty piece after the final tab.
    for (int c = 0; c < std::max(1, GetColumnCount()); ++c) text += item->text(c) + '\t';
    return text;
}

QString CColumnTreeCtrl::GetItemText(HTREEITEM item, int column) const {
    // With no columns, column 0 can still be read.
    if (!item || column < 0 || column >= std::max(1, GetColumnCount())) return {};
    return item->text(column);
}

bool CColumnTreeCtrl::SetItemText(HTREEITEM item, int column, const QString& text) {
    if (!item || column < 0 || column >= std::max(1, GetColumnCount())) return false;
    // A piece may not carry a tab: it would split into two columns.
    QString piece = text;
    piece.replace('\t', ' ');
    item->setText(column, piece);
    return true;
}

void CColumnTreeCtrl::SetItemData(HTREEITEM item, ConversionItem* data) {
    // Only the address is stored, as an integer; the tree never owns or frees the object.
    if (item) item->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
}

ConversionItem* CColumnTreeCtrl::GetItemData(HTREEITEM item) const {
    if (!item) return nullptr;
    return reinterpret_cast<ConversionItem*>(item->data(0, kDataRole).value<quintptr>());
}

// ------------------------------------------------------------------ check boxes

int CColumnTreeCtrl::GetCheckState(HTREEITEM item) const {
    if (!item) return kStateNone;
    // The class's own role wins; Qt's check role is read only for entries that never had the own
    // role set.
    const QVariant v = item->data(0, kStateRole);
    if (v.isValid()) return v.toInt();
    // An entry whose box was set through QTreeWidgetItem::setCheckState.
    const QVariant qt = item->data(0, Qt::CheckStateRole);
    // No check data in either role means the entry has no box.
    if (!qt.isValid()) return kStateNone;
    switch (qt.value<Qt::CheckState>()) {
        case Qt::Checked:
            return kStateChecked;
        case Qt::PartiallyChecked:
            return kStatePartial;
        default:
            return kStateUnchecked;
    }
}

void CColumnTreeCtrl::SetCheckState(HTREEITEM item, int state) {
    if (!item) return;
    // States are clamped into 0..3, the range StateImage draws.
    item->setData(0, kStateRole, std::clamp(state, 0, 3));
    // Qt's own check state would draw a second box.
    if (item->data(0, Qt::CheckStateRole).isValid())
        item->setData(0, Qt::CheckStateRole, QVariant());
}

// Sets every descendant that has a box to state. Entries without a box keep kStateNone, but their
// children are still visited.
void CColumnTreeCtrl::CheckSubtree(HTREEITEM item, int state) {
    if (!item) return;
    for (int i = 0; i < item->childCount(); ++i) {
        HTREEITEM child = item->child(i);
        if (GetCheckState(child) != kStateNone) SetCheckState(child, state);
        CheckSubtree(child, state);
    }
}

// Settles the parent from its children. If any sibling with a box differs from state, the parent
// and every ancestor with a box become partial and the walk stops. Otherwise the parent takes
// state (or is skipped when it has no box), and the same test repeats one level up. For example,
// with one child checked and one unchecked, checking the second leaves no difference, so the
// parent becomes checked. ToggleCheck passes only checked or unchecked, so a partial sibling
// always counts as different.
void CColumnTreeCtrl::UpdateAncestors(HTREEITEM item, int state) {
    QTreeWidgetItem* parent = item->parent();
    if (!parent) return;
    // The siblings after the entry first, then those before it.
    const int at = parent->indexOfChild(item);
    std::vector<int> order;
    for (int i = at + 1; i < parent->childCount(); ++i) order.push_back(i);
    for (int i = at - 1; i >= 0; --i) order.push_back(i);
    for (int i : order) {
        const int s = GetCheckState(parent->child(i));
        if (s != kStateNone && s != state) {
            for (QTreeWidgetItem* a = parent; a; a = a->parent())
                if (GetCheckState(a) != kStateNone) SetCheckState(a, kStatePartial);
            return;
        }
    }
    if (GetCheckState(parent) != kStateNone) SetCheckState(parent, state);
    UpdateAncestors(parent, state);
}

// Unchecked turns checked; checked and partial both turn unchecked. Null entries and entries
// without a box return kStateNone and emit nothing. The entry is set first, then its subtree, then
// its ancestors, so UpdateAncestors compares the siblings against the final state.
int CColumnTreeCtrl::ToggleCheck(HTREEITEM item) {
    const int old = GetCheckState(item);
    if (!item || old == kStateNone) return kStateNone;
    const int state = old == kStateUnchecked ? kStateChecked : kStateUnchecked;
    SetCheckState(item, state);
    CheckSubtree(item, state);
    UpdateAncestors(item, state);
    viewport()->update();
    emit CheckChanged(item, state);
    return state;
}

void CColumnTreeCtrl::SetFullRowSelect(bool on) {
    // Read by the delegate's selection fill and by InsideEntry's hit area.
    fullRow_ = on;
    viewport()->update();
}

// ------------------------------------------------------------------ geometry

QRect CColumnTreeCtrl::ButtonRect(HTREEITEM item) const {
    // The expander takes one indentation step at the entry's depth. With indentation 13 and column
    // 0 at 0, a depth-2 entry's button spans x 26..38, or 13..25 when the root is not decorated.
    // The result is invalid for entries with no visible rectangle.
    if (!item) return {};
    const QRect cell = visualItemRect(item);
    if (!cell.isValid()) return {};
    const int left = header()->sectionViewportPosition(0) + Depth(item) * indentation() +
                     (rootIsDecorated() ? 0 : -indentation());
    return QRect(left, cell.top(), indentation(), cell.height());
}

QRect CColumnTreeCtrl::CheckBoxRect(HTREEITEM item) const {
    if (!item || GetCheckState(item) == kStateNone) return {};
    const QRect cell = visualItemRect(item);
    if (!cell.isValid()) return {};
    const QRect button = ButtonRect(item);
    // The box follows the button directly and is centred vertically, so in an 18-pixel row its top
    // lies one pixel below the row's top.
    return QRect(button.right() + 1, cell.top() + (cell.height() - kStateImageSize) / 2,
                 kStateImageSize, kStateImageSize);
}

// The label's width is the text width plus 4, cut so that it ends 4 pixels before column 0's right
// edge, and never negative.
int CColumnTreeCtrl::LabelWidth(HTREEITEM item, int labelLeft) const {
    const int firstColumnEnd = header()->sectionViewportPosition(0) + GetColumnWidth(0);
    const int wanted = fontMetrics().horizontalAdvance(item->text(0)) + 4;
    return std::max(0, std::min(wanted, firstColumnEnd - 4 - labelLeft));
}

QRect CColumnTreeCtrl::LabelRect(HTREEITEM item) const {
    if (!item) return {};
    const QRect cell = visualItemRect(item);
    if (!cell.isValid()) return {};
    const QRect icon = IconRect(item);
    const QRect box = CheckBoxRect(item);
    // The label starts 2 pixels after the icon, or else 2 after the box, or else right after the
    // button.
    const int left = icon.isValid() ? icon.right() + 2 : box.isValid() ? box.right() + 2 : ButtonRect(item).right() + 1;
    return QRect(left, cell.top(), LabelWidth(item, left), cell.height());
}

QRect CColumnTreeCtrl::IconRect(HTREEITEM item) const {
    // Entries without an icon have no icon rectangle, so their label moves left, next to the box.
    if (!item || GetItemIcon(item).isNull()) return {};
    const QRect cell = visualItemRect(item);
    if (!cell.isValid()) return {};
    const QRect box = CheckBoxRect(item);
    // A 16 by 16 slot, 2 pixels after the box or right after the button, centred in the row.
    const int left = box.isValid() ? box.right() + 2 : ButtonRect(item).right() + 1;
    return QRect(left, cell.top() + (cell.height() - 16) / 2, 16, 16);
}

void CColumnTreeCtrl::SetItemIcon(HTREEITEM item, const QImage& icon, const QString& tip) {
    if (!item) return;
    // A null icon removes both the decoration and the tooltips; otherwise the tip is set on every
    // column.
    item->setData(0, Qt::DecorationRole, icon.isNull() ? QVariant() : QVariant(icon));
    for (int c = 0; c < std::max(1, GetColumnCount()); ++c) item->setToolTip(c, icon.isNull() ? QString() : tip);
    viewport()->update();
}

QImage CColumnTreeCtrl::GetItemIcon(HTREEITEM item) const {
    return item ? item->data(0, Qt::DecorationRole).value<QImage>() : QImage();
}

bool CColumnTreeCtrl::InsideEntry(HTREEITEM item, QPoint p) const {
    if (!item) return false;
    // The button counts only for entries with children, matching drawBranches, which draws a box
    // only for them.
    if (item->childCount() && ButtonRect(item).contains(p)) return true;
    if (CheckBoxRect(item).contains(p)) return true;
    const QRect label = LabelRect(item);
    // With full-row selection, any point right of the label's start within the row's height is
    // inside. Otherwise only the text width plus 6 pixels from the label's start is inside.
    if (fullRow_) return p.x() >= label.left() && p.y() >= label.top() && p.y() <= label.bottom();
    const int textEnd = label.left() + fontMetrics().horizontalAdvance(item->text(0)) + 6;
    return p.x() >= label.left() && p.x() < textEnd && p.y() >= label.top() &&
           p.y() <= label.bottom();
}

// point is in the control's coordinates and is mapped into the viewport first. Areas are tried in
// order: button, box, indent, then label or right of it. Only the last case works out the column;
// the others report column 0. Points outside the viewport or right of the last column give
// TVHT_NOWHERE, column -1 and null.
HTREEITEM CColumnTreeCtrl::HitTest(QPoint point, unsigned* flags, int* column) const {
    unsigned f = TVHT_NOWHERE;
    int col = -1;
    HTREEITEM hit = nullptr;
    const QPoint p = viewport()->mapFrom(this, point);
    if (viewport()->rect().contains(p)) {
        HTREEITEM item = itemAt(p);
        // Content x: the point shifted by the horizontal scroll offset.
        const int x = p.x() + horizontalOffset();
        if (item && x < TotalColumnWidth()) {
            hit = item;
            if (item->childCount() && ButtonRect(item).contains(p)) {
                f = TVHT_ONITEMBUTTON;
                col = 0;
            } else if (CheckBoxRect(item).contains(p)) {
                f = TVHT_ONITEMSTATEICON;
                col = 0;
            } else if (p.x() < LabelRect(item).left()) {
                f = TVHT_ONITEMINDENT;
                col = 0;
            } else {
                f = LabelRect(item).contains(p) ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
                int left = 0;
                // Walks the columns left to right over the content x; this matches the screen
                // because sections cannot be moved.
                for (int c = 0; c < GetColumnCount(); ++c) {
                    if (x >= left && x < left + GetColumnWidth(c)) {
                        col = c;
                        break;
                    }
                    left += GetColumnWidth(c);
                }
                if (col < 0) col = 0;
            }
        }
    }
    if (flags) *flags = f;
    if (column) *column = col;
    return hit;
}

// ------------------------------------------------------------------ mouse and keys

void CColumnTreeCtrl::mousePressEvent(QMouseEvent* e) {
    // Item views receive mouse events in viewport coordinates, the same space that itemAt and the
    // geometry helpers use.
    const QPoint p = e->position().toPoint();
    HTREEITEM item = itemAt(p);
    if (!item || !InsideEntry(item, p)) {
        // A press between entries neither selects nor deselects.
        setFocus(Qt::MouseFocusReason);
        return;
    }
    // The box toggles before the base handling runs. A press with any button anywhere on an entry
    // makes it current.
    if (e->button() == Qt::LeftButton && CheckBoxRect(item).contains(p)) ToggleCheck(item);
    setCurrentItem(item);
    QTreeWidget::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) {
        // HitTest expects control coordinates, so the point is mapped out of the viewport first;
        // Clicked also carries this control-relative point.
        const QPoint inControl = viewport()->mapTo(this, p);
        int column = 0;
        HitTest(inControl, nullptr, &column);
        emit Clicked(item, column, inControl);
    }
}

void CColumnTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    HTREEITEM item = itemAt(p);
    if (!item || !InsideEntry(item, p)) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    // A double click on the box is two toggles, not an expansion.
    if (CheckBoxRect(item).contains(p)) {
        if (e->button() == Qt::LeftButton) ToggleCheck(item);
        // Returning here skips setCurrentItem, the base handling and DoubleClicked.
        return;
    }
    setCurrentItem(item);
    // The base handling expands or collapses the entry on a double click before DoubleClicked is
    // emitted.
    QTreeWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) {
        int column = 0;
        HitTest(viewport()->mapTo(this, p), nullptr, &column);
        emit DoubleClicked(item, column);
    }
}

void CColumnTreeCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    HTREEITEM item = itemAt(p);
    // Moves over empty space or beside an entry's text are swallowed, so the base handling sees
    // only moves inside entries.
    if (!item || !InsideEntry(item, p)) return;
    QTreeWidget::mouseMoveEvent(e);
}

bool CColumnTreeCtrl::event(QEvent* e) {
    // Space checks the entry here, even where the window binds it to play.
    if (e->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
        // Accepting the override makes Qt deliver Space to keyPressEvent as an ordinary key
        // instead of firing a shortcut bound to it.
        e->accept();
        return true;
    }
    return QTreeWidget::event(e);
}

void CColumnTreeCtrl::keyPressEvent(QKeyEvent* e) {
    // The viewport repaints on every key, so the focus frame follows the current entry.
    viewport()->update();
    if (e->key() == Qt::Key_Space) {
        // Space toggles the current entry's box, as a click on it would.
        if (HTREEITEM item = currentItem(); item && GetCheckState(item) != kStateNone) {
            ToggleCheck(item);
            // Space on an entry without a box, or with no current entry, falls through to
            // QTreeWidget.
            return;
        }
    }
    QTreeWidget::keyPressEvent(e);
}

// ------------------------------------------------------------------ painting

void CColumnTreeCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
}

void CColumnTreeCtrl::drawBranches(QPainter* painter, const QRect& rect,
                                   const QModelIndex& index) const {
    // The whole branch area is cleared to the window colour, and Qt's own branch indicators are
    // not drawn.
    painter->fillRect(rect, WindowColor(this));
    HTREEITEM item = itemFromIndex(index);
    if (!item) return;
    const int indent = indentation();
    const int depth = Depth(item);
    // One column for each ancestor level, plus one for top-level entries when the root is
    // decorated.
    const int levels = depth + (rootIsDecorated() ? 1 : 0);
    const int right = rect.right() + 1;
    const int cy = rect.top() + rect.height() / 2;
    painter->save();
    painter->setPen(palette().color(QPalette::Mid));
    // chain[l] is the entry's ancestor at depth l (the entry itself last).
    std::vector<QTreeWidgetItem*> chain(size_t(depth) + 1);
    // chain is filled from the entry upward, each node at its own depth, so chain[0] is the
    // top-level ancestor.
    for (QTreeWidgetItem* n = item; n; n = n->parent()) chain[size_t(Depth(n))] = n;
    // Without root decoration the top level has no column, so chain is read from index 1.
    const int skip = rootIsDecorated() ? 0 : 1;
    for (int level = 0; level < levels; ++level) {
        QTreeWidgetItem* node = chain[size_t(level + skip)];
        // Levels are laid out backwards from the right edge of the area. With right 39, three
        // levels and indentation 13, levels 0, 1 and 2 start at x 0, 13 and 26, with centres at 6,
        // 19 and 32.
        const int x0 = right - (levels - level) * indent;
        const int cx = x0 + indent / 2;
        const bool hasNext = GetNextSiblingItem(node) != nullptr;
        if (node != item) {
            // An ancestor's line goes on past this row to its next sibling.
            if (hasNext) DottedLine(painter, cx, rect.top(), cx, rect.bottom());
            continue;
        }
        // The line comes down into the entry's centre only when something is above it, either a
        // parent or an earlier sibling, so the first top-level entry's line starts at its centre.
        const bool hasAbove = node->parent() || GetPrevSiblingItem(node);
        if (hasAbove) DottedLine(painter, cx, rect.top(), cx, cy);
        if (hasNext) DottedLine(painter, cx, cy, cx, rect.bottom());
        // The horizontal stub runs from the centre line to 2 pixels before the level's right end;
        // in the example above, from 32 to 37.
        DottedLine(painter, cx, cy, x0 + indent - 2, cy);
        if (item->childCount()) {
            // An 8 by 8 box around the centre. The minus stroke is always drawn, and the vertical
            // stroke only when the entry is collapsed, making a plus.
            const QRect box(cx - 4, cy - 4, 8, 8);
            painter->fillRect(box, WindowColor(this));
            painter->setPen(palette().color(QPalette::Dark));
            painter->drawRect(box);
            painter->setPen(palette().color(QPalette::Text));
            painter->drawLine(cx - 2, cy, cx + 2, cy);
            if (!item->isExpanded()) painter->drawLine(cx, cy - 2, cx, cy + 2);
        }
    }
    painter->restore();
}
