/*
 * Keeps tile scales in m_scales and moves them with at most one QVariantAnimation per index.
 * setHovered() sends the old tile back to 1 and the new one to the hover scale through animate(),
 * and changed() follows each new value. A tile missing from m_scales is at 1. When motion is
 * reduced, settleAll() drops the animations and leaves just the hovered tile scaled.
 */
#include "ui/design/covertilehover.h"

#include "platform/system/accessibilitysettings.h"
#include "ui/design/animationslot.h"
#include "ui/design/covertilepainter.h"
#include "ui/design/lvmotion.h"

#include <QVariantAnimation>

namespace lv {

CoverTileHover::CoverTileHover(const AccessibilitySettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    whenMotionReduced(m_settings, this, [this] { settleAll(); });
}

void CoverTileHover::setHovered(const QModelIndex& index)
{
    const QPersistentModelIndex hovered(index);
    if (hovered == m_hovered)
        return;
    if (m_hovered.isValid())
        animate(m_hovered, 1);
    m_hovered = hovered;
    if (m_hovered.isValid())
        animate(m_hovered, CoverTilePainter::kHoverScale);
}

qreal CoverTileHover::scale(const QModelIndex& index) const
{
    return m_scales.value(QPersistentModelIndex(index), 1);
}

bool CoverTileHover::isAnimating() const
{
    return !m_animations.isEmpty();
}

void CoverTileHover::animate(const QPersistentModelIndex& index, qreal target)
{
    // Deleting a running animation does not emit finished(), so the old handler cannot remove the
    // new entry. The scale reached so far stays in m_scales and the next run starts there, without
    // a jump.
    delete m_animations.take(index);
    if (m_settings.reduceMotion()) {
        m_scales.insert(index, target);
        emit changed();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(LVMotion::snappy().durationMs);
    animation->setEasingCurve(LVMotion::snappy().curve);
    animation->setStartValue(scale(index));
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, index](const QVariant& value) {
        m_scales.insert(index, value.toReal());
        emit changed();
    });
    connect(animation, &QAbstractAnimation::finished, this, [this, index, animation, target] {
        m_animations.remove(index);
        // Deferred, because this runs inside the animation's own signal.
        animation->deleteLater();
        if (target == 1)
            m_scales.remove(index);
    });
    m_animations.insert(index, animation);
    animation->start();
}

void CoverTileHover::settleAll()
{
    qDeleteAll(std::exchange(m_animations, {}));
    m_scales.clear();
    if (m_hovered.isValid())
        m_scales.insert(m_hovered, CoverTilePainter::kHoverScale);
    emit changed();
}

} // namespace lv
