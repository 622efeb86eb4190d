/*
 * Arranges a pane's ready-made widgets in one column: title, notes, a header line and the content,
 * with an optional layer on top.
 */
#include "ui/library/contentpanelayout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

void layOutContentPane(QWidget& pane, const ContentPaneParts& parts)
{
    auto* column = new QVBoxLayout();
    column->setContentsMargins(16, 8, 16, 0);
    column->setSpacing(12);
    column->addWidget(parts.title);
    for (QWidget* note : parts.underTitle)
        column->addWidget(note);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    if (parts.symbol)
        header->addWidget(parts.symbol);
    // The summary takes the spare width, which pushes the button to the trailing edge.
    header->addWidget(parts.summary, 1);
    header->addWidget(parts.button);
    column->addLayout(header);
    for (QWidget* content : parts.content)
        column->addWidget(content, 1);
    auto* layers = new QGridLayout(&pane);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addLayout(column, 0, 0);
    // Sharing grid cell 0,0 with the column puts the overlay over it, centred, without moving the
    // content.
    if (parts.overlay)
        layers->addLayout(parts.overlay, 0, 0, Qt::AlignCenter);
}

QLabel* contentPaneTitle(QWidget* parent, Typography::Style style)
{
    // Plain text keeps markup in a title from being interpreted.
    auto* title = new QLabel(parent);
    title->setTextFormat(Qt::PlainText);
    QFont font = Typography::font(style);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

} // namespace lv
