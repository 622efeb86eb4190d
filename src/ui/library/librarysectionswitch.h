#pragma once

#include "model/selection/librarysection.h"

#include <QWidget>

class QPushButton;

namespace lv {

class AccessibilitySettings;
class LibrarySelectionState;
class MotionModifier;

// The toolbar's two segments, "Timeline" and "Collections", over the window's
// selection state. The left and right arrows choose a segment by the layout
// direction and keyboard focus follows; the indicator slides with the snappy
// motion, or jumps under reduce motion. Main thread.
class LibrarySectionSwitch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal indicatorPosition READ indicatorPosition WRITE setIndicatorPosition)

public:
    static constexpr QSize kSize{220, 34};

    LibrarySectionSwitch(LibrarySelectionState& state, const AccessibilitySettings& accessibility,
                         QWidget* parent = nullptr);

    QPushButton* button(LibrarySection section) const;
    // 0 at the leading end (Timeline), 1 at the trailing end (Collections).
    qreal indicatorPosition() const { return m_indicator; }
    void setIndicatorPosition(qreal position);
    // The indicator's rectangle once it has settled, in layout order.
    QRect indicatorTarget() const;
    bool isAnimating() const;
    // Up and down change nothing.
    void moveSection(Qt::Key key);

    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    LibrarySelectionState& m_state;
    QPushButton* m_timeline;
    QPushButton* m_collections;
    // Before the modifier, which reads it when made.
    qreal m_indicator = 0;
    MotionModifier* m_motion;
};

} // namespace lv
