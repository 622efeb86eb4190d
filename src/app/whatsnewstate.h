#pragma once

#include "model/whatsnew/releasenote.h"

#include <QObject>

#include <optional>

namespace lv {

struct BundleInfo;
class UserDefaults;

// Whether the What's New sheet is due and which notes it shows. Only the last
// seen version persists. Main thread.
class WhatsNewState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shouldShow READ shouldShow WRITE setShouldShow NOTIFY shouldShowChanged)

public:
    static constexpr auto kLastSeenVersionKey = "WhatsNew.lastSeenVersion";

    // The version is the bundle's short version, or "?".
    WhatsNewState(UserDefaults& userDefaults, const BundleInfo& bundle, QList<ReleaseNote> catalog,
                  QObject* parent = nullptr);
    WhatsNewState(UserDefaults& userDefaults, QString currentVersion, QList<ReleaseNote> catalog,
                  QObject* parent = nullptr);

    // The notes this build knows.
    static QList<ReleaseNote> builtInCatalog();

    bool shouldShow() const { return m_shouldShow; }
    void setShouldShow(bool shouldShow);
    const QString& currentVersion() const { return m_currentVersion; }
    const std::optional<QString>& lastSeenVersion() const { return m_lastSeenVersion; }
    const QList<ReleaseNote>& upgradeNotes() const { return m_upgradeNotes; }
    const QList<ReleaseNote>& catalog() const { return m_catalog; }

    // The running version's notes were seen: stored, and the sheet is no longer due.
    void markSeen();

signals:
    void shouldShowChanged();
    void lastSeenVersionChanged();
    void upgradeNotesChanged();

private:
    void setLastSeenVersion(std::optional<QString> version);
    void setUpgradeNotes(QList<ReleaseNote> notes);

    UserDefaults& m_userDefaults;
    QString m_currentVersion;
    QList<ReleaseNote> m_catalog;
    std::optional<QString> m_lastSeenVersion;
    QList<ReleaseNote> m_upgradeNotes;
    bool m_shouldShow = false;
};

} // namespace lv
