/*
 * Fades, shifts and scales a widget through a graphics effect while it comes or goes. setShown()
 * records the target, installs the effect if there is none and animates its progress; settle()
 * then removes the effect and sets the real visibility. The same settle() cuts a run short when
 * reduce motion comes on.
 */
#include "ui/design/appeartransitionmodifier.h"

#include "platform/system/accessibilitysettings.h"
#include "ui/design/lvmotion.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace lv {

// Draws the widget faded and moved down by what is left of the transition.
class AppearEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }

    QRectF boundingRectFor(const QRectF& rect) const override
    {
        // The picture moves down by at most kOffset and otherwise only shrinks, so room is needed
        // below alone.
        return rect.adjusted(0, 0, 0, AppearTransitionModifier::kOffset);
    }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        painter->setOpacity(m_progress);
        const QRectF shown(QPointF(offset), pixmap.deviceIndependentSize());
        painter->setTransform(AppearTransitionModifier::placement(shown, m_progress), true);
        painter->drawPixmap(QPointF(offset), pixmap);
        painter->restore();
    }

private:
    qreal m_progress = 1;
};

QTransform AppearTransitionModifier::placement(const QRectF& rect, qreal progress)
{
    const qreal left = 1 - progress;
    const qreal scale = kScale + (1 - kScale) * progress;
    const QPointF centre = rect.center();
    // The last call applies to points first: centre to origin, scale, then back with the shift.
    // For a 100 by 100 rect at the origin and progress 0.5, the scale is 0.98 and the shift 2, so
    // the top left corner lands on (1, 3).
    return QTransform()
        .translate(centre.x(), centre.y() + kOffset * left)
        .scale(scale, scale)
        .translate(-centre.x(), -centre.y());
}

AppearTransitionModifier::AppearTransitionModifier(QWidget* widget, const AccessibilitySettings& settings)
    : QObject(widget)
    , m_widget(widget)
    , m_settings(settings)
    , m_shown(!widget->isHidden())
{
    whenMotionReduced(m_settings, this, [this] { settle(); });
}

void AppearTransitionModifier::setShown(bool shown)
{
    if (shown == m_shown || !m_widget)
        return;
    m_shown = shown;
    if (m_settings.reduceMotion()) {
        settle();
        return;
    }
    // An effect still in place means a run was turned round: it keeps its progress, and the new
    // animation starts from there, say from 0.4 back to 1.
    if (!m_effect) {
        m_effect = new AppearEffect(m_widget);
        m_effect->setProgress(shown ? 0 : 1);
        m_widget->setGraphicsEffect(m_effect);
    }
    // Needed before fading in; when fading out the widget stays visible until settle() hides it.
    m_widget->show();
    auto* animation = m_animation.replace(new QVariantAnimation(this));
    animation->setDuration(LVMotion::fade().durationMs);
    animation->setEasingCurve(LVMotion::fade().curve);
    animation->setStartValue(m_effect->progress());
    animation->setEndValue(shown ? 1.0 : 0.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_effect)
            m_effect->setProgress(value.toReal());
    });
    connect(animation, &QAbstractAnimation::finished, this, &AppearTransitionModifier::settle);
    animation->start();
}

qreal AppearTransitionModifier::progress() const
{
    if (m_effect)
        return m_effect->progress();
    return m_shown ? 1 : 0;
}

void AppearTransitionModifier::settle()
{
    m_animation.end();
    if (!m_widget)
        return;
    // Qt deletes the effect here, which clears m_effect, so progress() falls back to m_shown.
    if (m_effect)
        m_widget->setGraphicsEffect(nullptr);
    m_widget->setVisible(m_shown);
}

} // namespace lv
