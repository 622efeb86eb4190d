/*
 * Draws a capsule progress track whose filled part glides towards the latest fraction.
 * setFraction() feeds two values: the integer value of the bar, which fraction() reads back,
 * changes at once, while the motion modifier moves shownFraction, the one paintEvent() draws from.
 */
#include "ui/export/exportprogressfill.h"

#include "ui/design/lvmotion.h"
#include "ui/design/lvpalette.h"
#include "ui/design/motionmodifier.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lv {

namespace {
constexpr int kSteps = 1000;
} // namespace

ExportProgressFill::ExportProgressFill(const AccessibilitySettings& settings, QWidget* parent)
    : QProgressBar(parent)
    , m_motion(new MotionModifier(this, "shownFraction", LVMotion::standard(), settings))
{
    setRange(0, kSteps);
    setValue(0);
    setTextVisible(false);
    setFixedHeight(kHeight);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_motion->setValue(0.0);
}

void ExportProgressFill::setFraction(double fraction)
{
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // Rounded to the nearest of kSteps: 0.3337 is stored as 334 and reads back as 0.334, while the
    // motion gets the unrounded number.
    setValue(int(std::lround(clamped * kSteps)));
    m_motion->setValue(clamped);
}

void ExportProgressFill::setShownFraction(qreal fraction)
{
    m_shownFraction = fraction;
    update();
}

QSize ExportProgressFill::sizeHint() const
{
    return {kMaximumWidth, kHeight};
}

QSize ExportProgressFill::minimumSizeHint() const
{
    return {48, kHeight};
}

void ExportProgressFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    // Without the clip, a fill narrower than the strip's height would stick out past the rounded
    // left end.
    painter.setClipPath(capsule);
    painter.fillPath(capsule, LvPalette::quaternary(palette()));
    // Clamped again because setShownFraction() stores what it is given, and a spring can overshoot
    // its target.
    const qreal filled = track.width() * std::clamp(m_shownFraction, 0.0, 1.0);
    if (filled <= 0)
        return;
    QPainterPath fill;
    fill.addRoundedRect(QRectF(track.left(), track.top(), filled, track.height()), radius, radius);
    painter.fillPath(fill, LvPalette::accent(palette()));
}

} // namespace lv
