/*
 * Shows import results as a grid of icon, label and value, with optional captions, on a rounded
 * background it paints itself. setRows compares the new rows with those shown and, when they
 * differ, empties the grid and builds new widgets.
 */
#include "ui/export/importsummarybox.h"

#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace lv {

namespace {

// Plain text keeps QLabel from reading markup in captions, which contain file and folder names.
QLabel* plainLabel(const QString& text, Typography::Style style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style));
    return label;
}

} // namespace

ImportSummaryBox::ImportSummaryBox(QWidget* parent)
    : QFrame(parent)
    , m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(12, 12, 12, 12);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    m_grid->setColumnMinimumWidth(0, 20);
    m_grid->setColumnStretch(1, 1);
}

void ImportSummaryBox::setRows(const QList<ImportPresentation::Row>& rows)
{
    // The sheet calls this on each refresh of a completed import, so equal rows leave the widgets
    // alone.
    if (rows == m_rows)
        return;
    clear();
    m_rows = rows;
    int line = 0;
    for (const ImportPresentation::Row& row : rows) {
        auto* icon = new SymbolView(row.icon, 16, this);
        m_grid->addWidget(icon, line, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->addWidget(plainLabel(row.label, Typography::Style::body, this), line, 1);
        QLabel* value = plainLabel(row.value, Typography::Style::body, this);
        QFont font = value->font();
        font.setWeight(QFont::Medium);
        value->setFont(font);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(value, line, 2);
        ++line;
        if (row.caption) {
            QLabel* caption = plainLabel(*row.caption, Typography::Style::caption, this);
            caption->setWordWrap(true);
            QPalette palette = caption->palette();
            palette.setColor(QPalette::WindowText, LvPalette::secondary(palette));
            caption->setPalette(palette);
            caption->setContentsMargins(0, 0, 0, 0);
            m_grid->addWidget(caption, line++, 1, 1, 2);
        }
    }
}

void ImportSummaryBox::clear()
{
    // takeAt returns null once the grid is empty. It gives up the layout item only; the widget is
    // still a child of this box and needs its own delete, or old labels would stay on screen.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void ImportSummaryBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, palette().color(QPalette::Base));
}

} // namespace lv
