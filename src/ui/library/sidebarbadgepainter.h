#pragma once

#include "ui/library/timelinerowpresentation.h"

#include <QRect>

class QPainter;
class QString;
class QStyleOptionViewItem;

namespace lv {

// Draws a sidebar row's badge (its symbol, or its text in the caption font) at the
// trailing edge of `row`; answers where the space before it ends. On the selection's
// colour the badge takes the selected text's colour, to stay legible.
int paintSidebarBadge(QPainter& painter, const TimelineRowBadge& badge, const QRect& row,
                      const QStyleOptionViewItem& option);

// Draws a row's title left in `rect`, vertically centred and elided at its right, in
// the painter's font and pen.
void paintSidebarTitle(QPainter& painter, const QRect& rect, const QString& title);

// The colour of a badge's tone in the palette.
QColor sidebarToneColour(TimelineRowBadge::Tone tone, const QPalette& palette);

} // namespace lv
