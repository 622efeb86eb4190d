#pragma once

#include <QObject>

namespace lv {

// The updater as the menu and the settings see it. Both properties notify only
// when their value changes. Main thread.
class AppUpdating : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)

public:
    using QObject::QObject;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
    // Starts a check the user asked for.
    virtual void checkForUpdates() = 0;
    // Whether the automatic-check switch changes anything; when not, the settings show it disabled.
    virtual bool offersAutomaticChecks() const = 0;

signals:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

protected:
    void storeCanCheckForUpdates(bool canCheck);
    void storeAutomaticallyChecksForUpdates(bool checks);
    // Sets the mirror at construction, before anyone observes it.
    void initializeAutomaticallyChecksForUpdates(bool checks) { m_automaticallyChecksForUpdates = checks; }

private:
    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = false;
};

} // namespace lv
