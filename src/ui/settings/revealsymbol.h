#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace lv {

// One symbol of the design's set, painted scaled about its centre and shifted
// sideways: the moving part of the onboarding reveal.
class RevealSymbol : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
    Q_PROPERTY(qreal shift READ shift WRITE setShift)

public:
    RevealSymbol(const QString& symbol, int size, QColor colour, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    qreal scale() const { return m_scale; }
    void setScale(qreal scale);
    qreal shift() const { return m_shift; }
    void setShift(qreal shift);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_size;
    QColor m_colour;
    qreal m_scale = 1;
    qreal m_shift = 0;
};

} // namespace lv
