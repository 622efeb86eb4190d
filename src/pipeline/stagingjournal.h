#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>

namespace lv {

// The staging files this process makes in each destination, journalled in the
// state folder before they are created, so that a later process removes what a
// kill or an unplug left behind, wherever it lies, and never a file it did not
// make. One instance per process (the state folder is held by one process);
// safe to call from any thread, blocking.
//
// One JSON-lines file per destination id in `folder`:
//   {"add":{"folder":"2024\/05","name":".lumvale-<UUID>.tmp","process":"<UUID>"}}
//   {"drop":{"name":".lumvale-<UUID>.tmp"}}
// emptied whenever nothing journalled is left.
class StagingJournal {
public:
    explicit StagingJournal(QString folder);

    // Before the staging file `name` is created in `relativeFolder` below the
    // destination root. Throws a POSIX error when the journal cannot be written.
    void add(const QString& destinationId, const QString& relativeFolder, const QString& name);
    // After the staging file was moved into place or removed; best effort.
    void drop(const QString& destinationId, const QString& name);
    // A staging file this process can no longer reach, its root replaced or gone:
    // the next sweep removes it, once the folder is back, as an earlier process's.
    void release(const QString& destinationId, const QString& name);
    // Removes the staging files (and their HEIC source files) that earlier
    // processes journalled for the destination below `root`, and forgets them;
    // an entry whose file cannot be removed now stays for a later sweep. Returns
    // how many files went.
    int sweep(const QString& destinationId, const QString& root);

private:
    struct Entry {
        QString folder;
        QString name;
        QString process;
    };
    struct Destination {
        bool isLoaded = false;
        // Journalled by earlier processes and not removed yet.
        QList<Entry> earlier;
        // This process's names and their folders.
        QHash<QString, QString> own;
    };

    static bool removeLeftovers(int rootFolder, const Entry& entry, int& removed);
    Destination& loaded(const QString& destinationId);
    QString journalPath(const QString& destinationId) const;
    void rewrite(const QString& destinationId, const Destination& destination) const;

    const QString m_folder;
    const QString m_process;
    std::mutex m_mutex;
    QHash<QString, Destination> m_destinations;
};

} // namespace lv
