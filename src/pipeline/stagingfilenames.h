#pragma once

#include <QSet>
#include <QString>

#include <mutex>

namespace lv {

// The hidden names the exporter stages files under, and which of them this
// process still uses, so that a clean-up never takes a file being written.
// Safe to call from any thread.
class StagingFileNames {
public:
    // A new name ".lumvale-<UUID>.tmp", held until released.
    QString claim();
    void release(const QString& stagingName);
    // Whether this process holds the staging name, or the one a HEIC source name belongs to.
    bool isHeld(const QString& name) const;

    // The side file a HEIC source is written to before its conversion.
    static QString heicSourceName(const QString& stagingName);
    // Exactly the two forms this version makes: a staging name or its HEIC source name.
    static bool isStagingName(const QString& name);

    static StagingFileNames& processWide();

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_held;
};

} // namespace lv
