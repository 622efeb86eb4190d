#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace lv {

// One symbol of the icon set in a colour, centred. It can pulse (a bounce) and
// cross-fade from the symbol it showed before (a replace); the motion modifiers
// drive both.
class SymbolView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal bounceScale READ bounceScale WRITE setBounceScale)
    Q_PROPERTY(qreal replaceProgress READ replaceProgress WRITE setReplaceProgress)

public:
    explicit SymbolView(QWidget* parent = nullptr);
    SymbolView(const QString& symbol, int symbolSize, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    // Shows `symbol` at once.
    void setSymbol(const QString& symbol);
    // Shows `symbol` over the one before, which fades out as the replace progresses to 1.
    void beginReplace(const QString& symbol);
    // The symbol being faded out, empty when none.
    QString replacedSymbol() const { return m_replaced; }

    // Invalid: the palette's secondary colour.
    void setColour(const QColor& colour);
    void setSymbolSize(int size);
    int symbolSize() const { return m_size; }

    qreal bounceScale() const { return m_bounceScale; }
    void setBounceScale(qreal scale);
    qreal replaceProgress() const { return m_replaceProgress; }
    void setReplaceProgress(qreal progress);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_replaced;
    QColor m_colour;
    int m_size = 16;
    qreal m_bounceScale = 1;
    qreal m_replaceProgress = 1;
};

} // namespace lv
