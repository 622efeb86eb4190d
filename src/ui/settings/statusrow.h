#pragma once

#include "platform/core/date.h"
#include "ui/settings/rowticker.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace lv {

class SymbolView;

// The frame of the Auto Export status rows: a symbol, a line and an optional
// caption below it. A row given a ticker redraws on each tick while it is shown.
class StatusRow : public QWidget {
    Q_OBJECT

public:
    using Now = std::function<Date()>;

    QString text() const;
    // Empty while hidden.
    QString captionText() const;

protected:
    StatusRow(const QString& symbol, Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent);

    void setSymbol(const QString& symbol, const QColor& colour);
    void setLines(const QString& text, const std::optional<QString>& caption);
    Date now() const { return m_now(); }
    // Draws the row's texts; called when built and on every tick.
    virtual void redraw() = 0;

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Now m_now;
    std::unique_ptr<RowTicker> m_ticker;
    SymbolView* m_symbol = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace lv
