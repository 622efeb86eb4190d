#pragma once

#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/reconciliation/reconciliationfilechecking.h"
#include "platform/async/task.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lv {

// Counts the recorded files of a set that are missing from the destination,
// while making sure the destination is still the same folder.
struct CompletedFileCheck {
    // The recorded files' names by their folder's path (without a "/" at its end).
    using NamesByFolder = QHash<QString, QStringList>;

    QString root;
    NamesByFolder namesByFolder;
    std::shared_ptr<const ReconciliationFileChecking> checker;

    void addPath(const QString& path);
    QSet<QString> paths() const;

    // Runs off the main thread; a destination swapped or lost meanwhile is
    // reported as such, never as missing files.
    Task<int> run(std::shared_ptr<ExportDirectoryResolving> directoryAccess) const;

    // Blocking; the folders are listed on a few threads, isCancelled is asked between them.
    int verifyPaths(const std::function<bool()>& isCancelled = {}) const;
};

} // namespace lv
