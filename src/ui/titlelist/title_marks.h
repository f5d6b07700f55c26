#pragma once
// The marks of the title list: which entry is the disc's main feature, which
// repeats another title and which is a decoy scrambling another's cells. Each
// marked entry shows a small picture before its name and says why in its
// tooltip.
#include <QImage>

#include "dvd/title_analysis.h"
#include "ui/titlelist/column_tree_ctrl.h"

enum class TitleMarkKind { None, Main, Duplicate, Decoy };

TitleMarkKind MarkKindOf(const TitleAnalysis& analysis, int title);
// A 16 x 16 picture: a gold star (main feature), two stacked pages (a copy),
// a warning triangle (a decoy); a null image for None.
const QImage& TitleMarkIcon(TitleMarkKind kind);
// Marks every entry under the list's root by its ConversionItem's title and
// returns the main feature's entry (null when the list does not show it).
HTREEITEM MarkTitles(CColumnTreeCtrl* list, const TitleAnalysis& analysis);
