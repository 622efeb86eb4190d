#pragma once

#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/reconciliation/reconciliationfilechecking.h"
#include "platform/async/task.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace lv {

// The on-disk tests of recorded files, run in detached tasks that the caller's
// cancellation cancels. An empty mount point left behind by an unplugged drive
// can be listed, so the destination's identity is checked before the test and
// after it (after a failed test too); a refusal wins over the test's outcome.
// Both throw ReconciliationVerificationError, the identity error or CancellationError;
// of several failing paths the first in list order is reported.
class RecordedFileScan {
public:
    RecordedFileScan(QString root, std::shared_ptr<const ReconciliationFileChecking> checker,
                     std::shared_ptr<ExportDirectoryResolving> directoryAccess);

    // The indexes of the paths whose files are gone from a root that can be listed.
    Task<QList<qsizetype>> missingPaths(QStringList paths) const;
    // Stops at the first present file; false only when the root can be listed.
    Task<bool> anyPathExists(QStringList paths) const;

private:
    QString m_root;
    std::shared_ptr<const ReconciliationFileChecking> m_checker;
    std::shared_ptr<ExportDirectoryResolving> m_directoryAccess;
};

} // namespace lv
