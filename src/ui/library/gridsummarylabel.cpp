/*
 * Turns a month summary or a loading state into a line of text, an optional symbol and a tone, and
 * shows it as a small widget. The static builders of Presentation only compute values; present()
 * keeps the latest one and passes just the changed parts on to showText() or showSymbolAndTone().
 * Both of these read m_presentation, so it has to be set before they run.
 */
#include "ui/library/gridsummarylabel.h"

#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include <utility>

namespace lv {

namespace {

constexpr int kSymbolSize = 14;

QColor toneColour(GridSummaryLabel::Presentation::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case GridSummaryLabel::Presentation::Tone::orange:
        return LvPalette::orange();
    case GridSummaryLabel::Presentation::Tone::green:
        return LvPalette::green();
    // Unlike orange and green, this tone depends on the palette passed in, so it is resolved after
    // the switch.
    case GridSummaryLabel::Presentation::Tone::secondary:
        break;
    }
    return LvPalette::secondary(palette);
}

} // namespace

GridSummaryLabel::Presentation GridSummaryLabel::Presentation::loading(qint64 count)
{
    return {QString::number(count) + QStringLiteral(" photos"), {}, Tone::secondary};
}

GridSummaryLabel::Presentation GridSummaryLabel::Presentation::loadingHistory()
{
    return {QStringLiteral("Loading export history\u2026"), QStringLiteral("clock"), Tone::secondary};
}

GridSummaryLabel::Presentation GridSummaryLabel::Presentation::of(const MonthStatusSummary& summary)
{
    const QString total = QString::number(summary.totalCount);
    switch (summary.status) {
    case MonthExportStatus::notExported:
        // The zero is written out and exportedCount is not read: a month of 12 gives "0/12
        // exported", while a partial one with 3 done gives "3/12 exported".
        return {QStringLiteral("0/%1 exported").arg(total), QStringLiteral("circle"), Tone::secondary};
    case MonthExportStatus::partial:
        return {QStringLiteral("%1/%2 exported").arg(summary.exportedCount).arg(total),
                QStringLiteral("circle.lefthalf.filled"), Tone::orange};
    case MonthExportStatus::complete:
        break;
    }
    return {QStringLiteral("%1/%2 exported").arg(summary.exportedCount).arg(total),
            QStringLiteral("checkmark.circle.fill"), Tone::green};
}

GridSummaryLabel::GridSummaryLabel(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new SymbolView(QString(), kSymbolSize, this))
    , m_text(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_symbol);
    layout->addWidget(m_text);
    layout->addStretch();
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(Typography::font(Typography::Style::subheadline));
    // Both show functions are called directly: present() would skip the symbol and tone here, as
    // they equal those of a default Presentation.
    m_presentation = Presentation::loading(0);
    showSymbolAndTone();
    showText();
}

void GridSummaryLabel::present(const Presentation& presentation)
{
    // A record change moves the count alone: the symbol and the colours stay as they are.
    const Presentation shown = std::exchange(m_presentation, presentation);
    if (presentation.symbol != shown.symbol || presentation.tone != shown.tone)
        showSymbolAndTone();
    if (presentation.text != shown.text)
        showText();
}

void GridSummaryLabel::showText()
{
    // Held at its text's size, the label asks the pane for no new layout while a
    // changed count keeps the text's width.
    m_text->setText(m_presentation.text);
    const QSize size = m_text->sizeHint();
    if (m_text->minimumSize() != size || m_text->maximumSize() != size)
        m_text->setFixedSize(size);
}

void GridSummaryLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The label's fixed size was measured with the former font or style, so the text is measured
    // again; otherwise it could be cut off.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        showText();
}

void GridSummaryLabel::showSymbolAndTone()
{
    // A hidden widget takes no room in the layout, so text without a symbol starts at the left
    // edge.
    m_symbol->setVisible(!m_presentation.symbol.isEmpty());
    m_symbol->setSymbol(m_presentation.symbol);
    const QColor colour = toneColour(m_presentation.tone, palette());
    m_symbol->setColour(colour);
    // Starts from the label's own palette so that only the text colour differs.
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::WindowText, colour);
    m_text->setPalette(textPalette);
}

QString GridSummaryLabel::text() const
{
    return m_text->text();
}

} // namespace lv
