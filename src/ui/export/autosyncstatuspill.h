#pragma once

#include "model/autosyncstate.h"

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
    const AutoSyncState& state() const { return m_state; }
    QString symbol() const { return m_symbol; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void open();

    Services m_services;
    AutoSyncState m_state;
    QString m_symbol;
};

} // namespace lv
