/*
 * Decides whether release notes are due by comparing the version last marked as seen with the
 * running one. The constructor reads the stored version once and derives the notes and the flag
 * from it. markSeen() stores the running version and then brings the three values in memory up to
 * date. Their setters signal only a real change.
 */
#include "app/whatsnewstate.h"

#include "app/bundleinfo.h"
#include "platform/core/userdefaults.h"

namespace lv {

namespace {

std::optional<QString> storedText(const UserDefaults& defaults, const QString& key)
{
    const QVariant value = defaults.value(key);
    // Checked by type because toString() would also turn a number into text; a missing key gives
    // an invalid QVariant and ends here too.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

WhatsNewState::WhatsNewState(UserDefaults& userDefaults, const BundleInfo& bundle, QList<ReleaseNote> catalog,
                             QObject* parent)
    : WhatsNewState(userDefaults, bundle.shortVersionOrUnknown(), std::move(catalog), parent)
{
}

// The later initializers read m_currentVersion, m_catalog and m_lastSeenVersion, so those must
// stay declared before m_upgradeNotes and m_shouldShow. The sheet is due with nothing stored or
// with 1.0.0 stored and 1.1.0 running, but not for equal versions or after a downgrade.
WhatsNewState::WhatsNewState(UserDefaults& userDefaults, QString currentVersion, QList<ReleaseNote> catalog,
                             QObject* parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_currentVersion(std::move(currentVersion))
    , m_catalog(std::move(catalog))
    , m_lastSeenVersion(storedText(userDefaults, QString::fromLatin1(kLastSeenVersionKey)))
    , m_upgradeNotes(ReleaseNote::notes(m_lastSeenVersion, m_currentVersion, m_catalog))
    , m_shouldShow(!m_lastSeenVersion || ReleaseNote::compareVersions(*m_lastSeenVersion, m_currentVersion) < 0)
{
}

QList<ReleaseNote> WhatsNewState::builtInCatalog()
{
    return {{
        QStringLiteral("1.0.0"),
        QStringLiteral("The first release of Lumvale: back up your photo library to ordinary folders on your "
                       "computer or an external drive."),
        {
            {QStringLiteral("Organized backups"),
             QStringLiteral("Export by year and month, by Favorites, or by album, into folders you can open in "
                            "your file manager.")},
            {QStringLiteral("Auto Export"),
             QStringLiteral("Turn on Auto Export in **Settings** and new photos are added to your backup "
                            "automatically.")},
            {QStringLiteral("Files are safe"),
             QStringLiteral("Lumvale never deletes, overwrites or moves files in your backup folder.")},
        },
        std::nullopt,
    }};
}

// Stores nothing: if the flag is cleared here without markSeen(), the next start works it out
// again from the old stored version.
void WhatsNewState::setShouldShow(bool shouldShow)
{
    if (m_shouldShow == shouldShow)
        return;
    m_shouldShow = shouldShow;
    emit shouldShowChanged();
}

void WhatsNewState::markSeen()
{
    m_userDefaults.setValue(QString::fromLatin1(kLastSeenVersionKey), m_currentVersion);
    setLastSeenVersion(m_currentVersion);
    setUpgradeNotes(ReleaseNote::notes(m_currentVersion, m_currentVersion, m_catalog));
    // Changed last, so a slot called directly by shouldShowChanged finds the version and notes
    // already updated.
    setShouldShow(false);
}

void WhatsNewState::setLastSeenVersion(std::optional<QString> version)
{
    if (m_lastSeenVersion == version)
        return;
    m_lastSeenVersion = std::move(version);
    emit lastSeenVersionChanged();
}

void WhatsNewState::setUpgradeNotes(QList<ReleaseNote> notes)
{
    if (m_upgradeNotes == notes)
        return;
    m_upgradeNotes = std::move(notes);
    emit upgradeNotesChanged();
}

} // namespace lv
