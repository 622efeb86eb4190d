/*
 * Shows the auto-sync state as a small tool button that opens the settings when clicked. New
 * states, new retry data and palette changes all lead to refresh(), which rebuilds icon, texts and
 * accessible name from the stored values. A call for attention takes precedence over the look of
 * the state itself.
 */
#include "ui/export/autosyncstatuspill.h"

#include "model/selection/settingstab.h"
#include "persistence/autoexport/autosyncclock.h"
#include "platform/core/userdefaults.h"
#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"
#include "ui/export/autosyncstatustexts.h"

#include <QEvent>

namespace lv {

namespace {

QColor colourOf(AutoSyncStatusTexts::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case AutoSyncStatusTexts::Tone::blue:
        return LvPalette::blue();
    case AutoSyncStatusTexts::Tone::orange:
        return LvPalette::orange();
    case AutoSyncStatusTexts::Tone::green:
        return LvPalette::green();
    case AutoSyncStatusTexts::Tone::secondary:
        break;
    }
    // The one tone that depends on the palette passed in.
    return LvPalette::secondary(palette);
}

} // namespace

AutoSyncStatusPill::AutoSyncStatusPill(Services services, QWidget* parent)
    : QToolButton(parent)
    , m_services(std::move(services))
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Scales the button's own font rather than the application's: 10 pt becomes 8 pt.
    setFont(Typography::font(Typography::Style::caption, font()));
    setIconSize(QSize(12, 12));
    setAccessibleDescription(QString::fromUtf8(AutoSyncStatusTexts::kPillAccessibilityHint));
    QPalette secondary = palette();
    secondary.setColor(QPalette::ButtonText, LvPalette::secondary(palette()));
    // setPalette() can send a PaletteChange at once and so reach refresh() from inside the
    // constructor; m_services is already set by then.
    setPalette(secondary);
    connect(this, &QToolButton::clicked, this, &AutoSyncStatusPill::open);
    refresh();
}

void AutoSyncStatusPill::setState(const AutoSyncState& state)
{
    m_state = state;
    refresh();
}

void AutoSyncStatusPill::setRetries(const AutoSyncRetryState& retries)
{
    m_retries = retries;
    refresh();
}

bool AutoSyncStatusPill::callsForAttention() const
{
    return AutoSyncStatusTexts::pillCallsForAttention(m_state, m_retries);
}

void AutoSyncStatusPill::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The icon is a pixmap with its colour painted in, so it doesn't follow a theme change until
    // it is drawn again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void AutoSyncStatusPill::refresh()
{
    // Both branches set the same five things: symbol, icon, text, tooltip and accessible name. One
    // left out of either branch would keep its value from the other look.
    if (callsForAttention()) {
        m_symbol = QString::fromLatin1(AutoSyncStatusTexts::kAttentionSymbol);
        setIcon(Icons::pixmap(m_symbol, iconSize().width(), LvPalette::orange(), devicePixelRatioF()));
        setText(QString::fromUtf8(AutoSyncStatusTexts::kAttentionShortText));
        setToolTip(QString::fromUtf8(AutoSyncStatusTexts::kAttentionHelp));
        setAccessibleName(QString::fromUtf8(AutoSyncStatusTexts::kAttentionAccessibilityLabel));
        return;
    }
    m_symbol = AutoSyncStatusTexts::pillSymbol(m_state);
    setIcon(Icons::pixmap(m_symbol, iconSize().width(), colourOf(AutoSyncStatusTexts::pillTone(m_state), palette()),
                          devicePixelRatioF()));
    setText(AutoSyncStatusTexts::pillShortText(m_state));
    // The help text is worked out for the present moment and then stays as it is until the next
    // refresh. The clock is used without a null check, so the services must supply one.
    setToolTip(AutoSyncStatusTexts::pillHelp(m_state, m_services.clock->now()));
    setAccessibleName(AutoSyncStatusTexts::pillAccessibilityLabel(m_state));
}

void AutoSyncStatusPill::open()
{
    // Stored before the settings open, so that code reading the key at that point finds the
    // auto-export tab selected.
    if (m_services.defaults)
        m_services.defaults->setValue(QString::fromLatin1(kSelectedSettingsTabKey), toRawValue(SettingsTab::autoExport));
    // settingsOpener wins when both callbacks are set; with neither, a click does no more than
    // store the tab.
    if (m_services.settingsOpener)
        m_services.settingsOpener();
    else if (m_services.openSettings)
        m_services.openSettings();
}

} // namespace lv
