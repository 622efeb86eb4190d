#pragma once

#include "model/autoexport/autosyncretrystate.h"
#include "model/autoexport/autosyncstate.h"

#include <QToolButton>

#include <functional>

namespace lv {

class AutoSyncClock;
class UserDefaults;

// The toolbar's compact Auto Export status: the state's symbol in its colour and
// its short text; a click opens the settings window on the Auto Export tab.
class AutoSyncStatusPill : public QToolButton {
    Q_OBJECT

public:
    struct Services {
        UserDefaults* defaults = nullptr;
        // For the seconds until a scheduled run; required.
        AutoSyncClock* clock = nullptr;
        std::function<void()> openSettings;
        // When set, used instead of openSettings.
        std::function<void()> settingsOpener;
    };

    explicit AutoSyncStatusPill(Services services, QWidget* parent = nullptr);

    void setState(const AutoSyncState& state);
    // The current destination's retry entries: idle over ones that wait for the
    // user, the pill calls for attention.
    void setRetries(const AutoSyncRetryState& retries);
    const AutoSyncState& state() const { return m_state; }
    bool callsForAttention() const;
    QString symbol() const { return m_symbol; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void open();

    Services m_services;
    AutoSyncState m_state;
    AutoSyncRetryState m_retries;
    QString m_symbol;
};

} // namespace lv
