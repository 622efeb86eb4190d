#pragma once

#include "persistence/exportdirectoryresolving.h"
#include "persistence/reconciliationfilechecking.h"
#include "platform/async/task.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace lv {

// Counts the recorded files of a set that are missing from the destination,
// while making sure the destination is still the same folder.
struct CompletedFileCheck {
    QString root;
    QSet<QString> paths;
    std::shared_ptr<const ReconciliationFileChecking> checker;

    // Runs off the main thread; a destination swapped or lost meanwhile is
    // reported as such, never as missing files.
    Task<int> run(std::shared_ptr<ExportDirectoryResolving> directoryAccess) const;

    // Blocking; isCancelled is asked between folders.
    int verifyPaths(const std::function<bool()>& isCancelled = {}) const;
};

} // namespace lv
