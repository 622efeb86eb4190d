/*
 * Fades a snapshot of a widget's old look out over its new content. change() takes the snapshot,
 * applies the new content beneath it and animates the overlay's opacity; finish() removes both
 * animation and overlay, at the end, before the next fade or when reduce motion comes on.
 */
#include "ui/design/contentfademodifier.h"

#include "platform/system/accessibilitysettings.h"
#include "ui/design/lvmotion.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace lv {

namespace {

// What the widget showed before the change, fading out above it.
class FadeOverlay : public QWidget {
public:
    FadeOverlay(QWidget* parent, QPixmap snapshot)
        : QWidget(parent)
        , m_snapshot(std::move(snapshot))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
    }

    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_snapshot);
    }

private:
    QPixmap m_snapshot;
    qreal m_opacity = 1;
};

} // namespace

ContentFadeModifier::ContentFadeModifier(QWidget* widget, const AccessibilitySettings& settings)
    : QObject(widget)
    , m_widget(widget)
    , m_settings(settings)
{
    whenMotionReduced(m_settings, this, [this] { finish(); });
}

void ContentFadeModifier::change(const QVariant& value, const std::function<void()>& apply)
{
    const bool changed = value != m_value;
    m_value = value;
    // The value is stored even when nothing fades, so the next call compares with what was last
    // applied.
    if (!changed || m_settings.reduceMotion() || !m_widget || !m_widget->isVisible()) {
        apply();
        return;
    }
    // The order matters: a leftover overlay must go before grab(), or it would be in the picture,
    // and grab() must come before apply() to catch the old look.
    finish();
    auto* overlay = new FadeOverlay(m_widget, m_widget->grab());
    m_overlay = overlay;
    apply();
    overlay->show();
    overlay->raise();
    auto* animation = m_animation.replace(new QVariantAnimation(this));
    animation->setDuration(LVMotion::fade().durationMs);
    animation->setEasingCurve(LVMotion::fade().curve);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    // With the overlay as context, the connection ends when finish() deletes it.
    connect(animation, &QVariantAnimation::valueChanged, overlay,
            [overlay](const QVariant& opacity) { overlay->setOpacity(opacity.toReal()); });
    connect(animation, &QAbstractAnimation::finished, this, &ContentFadeModifier::finish);
    animation->start();
}

void ContentFadeModifier::finish()
{
    m_animation.end();
    delete m_overlay.data();
}

} // namespace lv
