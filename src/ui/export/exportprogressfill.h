#pragma once

#include <QProgressBar>

namespace lv {

class AccessibilitySettings;
class MotionModifier;

// The strip's capsule fill: a quaternary track with the accent fill over its leading
// part, moving on the standard spring (at once under reduce motion). To assistive
// technologies it is a determinate progress indicator.
class ExportProgressFill : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(qreal shownFraction READ shownFraction WRITE setShownFraction)

public:
    static constexpr int kHeight = 6;
    static constexpr int kMaximumWidth = 240;

    explicit ExportProgressFill(const AccessibilitySettings& settings, QWidget* parent = nullptr);

    // Clamped to 0…1.
    void setFraction(double fraction);
    double fraction() const { return value() / double(maximum()); }
    qreal shownFraction() const { return m_shownFraction; }
    void setShownFraction(qreal fraction);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_shownFraction = 0;
    MotionModifier* m_motion;
};

} // namespace lv
