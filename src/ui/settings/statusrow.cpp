/*
 * Lays out a symbol beside two stacked labels and ties an optional ticker to the row's visibility.
 * Showing the row redraws it and starts the ticker, each tick calls the subclass's redraw, and
 * hiding stops it. A subclass draws by calling setSymbol and setLines.
 */
#include "ui/settings/statusrow.h"

#include "ui/design/symbolview.h"
#include "ui/settings/settingsform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

StatusRow::StatusRow(const QString& symbol, Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent)
    : QWidget(parent)
    , m_now(std::move(now))
    , m_ticker(std::move(ticker))
    , m_symbol(new SymbolView(symbol, 16, this))
    , m_text(new QLabel(this))
    , m_caption(SettingsForm::caption({}, this))
{
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    lines->addWidget(m_text);
    lines->addWidget(m_caption);
    layout->addLayout(lines, 1);
    // Only connected, not called: redraw is pure virtual here, so a subclass does the first
    // drawing in its own constructor.
    if (m_ticker)
        connect(m_ticker.get(), &RowTicker::ticked, this, &StatusRow::redraw);
}

QString StatusRow::text() const
{
    return m_text->text();
}

QString StatusRow::captionText() const
{
    return m_caption->isHidden() ? QString() : m_caption->text();
}

void StatusRow::setSymbol(const QString& symbol, const QColor& colour)
{
    m_symbol->setSymbol(symbol);
    m_symbol->setColour(colour);
}

void StatusRow::setLines(const QString& text, const std::optional<QString>& caption)
{
    m_text->setText(text);
    // An empty line would push a lone caption below the symbol's centre.
    m_text->setHidden(text.isEmpty());
    m_caption->setText(caption.value_or(QString()));
    // No value hides the caption; a present but empty string keeps its line.
    m_caption->setHidden(!caption);
}

void StatusRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_ticker) {
        // No ticks came while the row was hidden, so its texts may be out of date before the first
        // new one.
        redraw();
        m_ticker->start();
    }
}

void StatusRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_ticker)
        m_ticker->stop();
}

} // namespace lv
