/*
 * Draws a capsule with two segments and keeps it in step with the section held by the selection
 * state. Clicks and arrow keys write the section to that state, whose signal leads to follow();
 * this sets the check marks and gives the motion its new target. The motion drives the
 * indicatorPosition property, and each new position repaints the capsule behind the transparent
 * buttons.
 */
#include "ui/library/librarysectionswitch.h"

#include "ui/design/lvmotion.h"
#include "ui/design/lvpalette.h"
#include "ui/design/motionmodifier.h"
#include "ui/design/typography.h"
#include "ui/library/libraryselectionstate.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace lv {

namespace {

// Shared by the layout, the painting and indicatorTarget(), so that buttons and indicator line up.
constexpr int kPadding = 2;

qreal positionOf(LibrarySection section)
{
    return section == LibrarySection::collections ? 1.0 : 0.0;
}

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    // A radius of half the height makes both ends full semicircles: 17 for the 34 pixel capsule.
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(path, colour);
}

} // namespace

LibrarySectionSwitch::LibrarySectionSwitch(LibrarySelectionState& state, const AccessibilitySettings& accessibility,
                                           QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_timeline(new QPushButton(QStringLiteral("Timeline"), this))
    , m_collections(new QPushButton(QStringLiteral("Collections"), this))
    , m_motion(new MotionModifier(this, "indicatorPosition", LVMotion::snappy(), accessibility))
{
    setFixedSize(kSize);
    setAccessibleName(QStringLiteral("Library section"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);
    QFont font = Typography::font(Typography::Style::subheadline);
    font.setWeight(QFont::DemiBold);
    for (QPushButton* button : {m_timeline, m_collections}) {
        button->setFlat(true);
        button->setFont(font);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The buttons lie over what paintEvent() draws, so their own background must let it
        // through.
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        // Key presses go to the focused button, not to the switch, so both buttons are watched.
        button->installEventFilter(this);
        layout->addWidget(button);
    }
    for (LibrarySection section : allLibrarySections()) {
        connect(button(section), &QPushButton::clicked, this, [this, section] {
            // For the section already chosen this returns without a signal, so follow() wouldn't
            // run by itself.
            m_state.setSection(section);
            // A press on the chosen segment would otherwise uncheck it.
            follow();
        });
    }
    connect(&m_state, &LibrarySelectionState::sectionChanged, this, &LibrarySectionSwitch::follow);
    // Set directly because the motion was made while this still held 0.
    m_indicator = positionOf(m_state.section());
    m_motion->setValue(m_indicator);
    follow();
}

QPushButton* LibrarySectionSwitch::button(LibrarySection section) const
{
    return section == LibrarySection::collections ? m_collections : m_timeline;
}

void LibrarySectionSwitch::setIndicatorPosition(qreal position)
{
    m_indicator = position;
    update();
}

QRect LibrarySectionSwitch::indicatorTarget() const
{
    const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const int half = inner.width() / 2;
    const bool trailing = m_state.section() == LibrarySection::collections;
    // A right-to-left layout swaps the sides. At 220 by 34 the inner width is 216 and a half is
    // 108, so the left place starts at x 2 and the right one at x 110.
    const bool right = trailing != (layoutDirection() == Qt::RightToLeft);
    return QRect(inner.left() + (right ? inner.width() - half : 0), inner.top(), half, inner.height());
}

bool LibrarySectionSwitch::isAnimating() const
{
    return m_motion->isAnimating();
}

void LibrarySectionSwitch::moveSection(Qt::Key key)
{
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return;
    // An arrow names an end and doesn't toggle: Right in a left-to-right layout gives Collections
    // however often it is pressed.
    const bool towardsTrailing = (key == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft);
    const LibrarySection section = towardsTrailing ? LibrarySection::collections : LibrarySection::timeline;
    m_state.setSection(section);
    button(section)->setFocus(Qt::TabFocusReason);
}

void LibrarySectionSwitch::follow()
{
    const LibrarySection section = m_state.section();
    // The buttons aren't mutually exclusive by themselves, so both are set each time.
    m_timeline->setChecked(section == LibrarySection::timeline);
    m_collections->setChecked(section == LibrarySection::collections);
    m_motion->setValue(positionOf(section));
}

void LibrarySectionSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = LvPalette::primary(palette());
    fillCapsule(painter, rect(), LvPalette::withOpacity(primary, 0.08));
    const QRectF inner = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const qreal half = inner.width() / 2;
    // Mirrors the position for right-to-left. With a half of 108, position 0.25 lies 27 pixels
    // from the inner left edge, or 81 when mirrored.
    const qreal travel = layoutDirection() == Qt::RightToLeft ? 1.0 - m_indicator : m_indicator;
    fillCapsule(painter, QRectF(inner.left() + travel * half, inner.top(), half, inner.height()),
                LvPalette::withOpacity(primary, 0.15));
}

bool LibrarySectionSwitch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Up and down are consumed as well, though moveSection() ignores them, because QPushButton
        // would move the focus on them.
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
            moveSection(Qt::Key(key));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lv
