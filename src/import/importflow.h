#pragma once

#include "platform/async/task.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace lv {

class ImportCoordinator;

// The body of one import, from waiting for the record stores to the report.
// Main thread; it holds the coordinator weakly and re-checks after every wait
// that its import is still the current one.
class ImportFlow {
public:
    // What an accepted start captured.
    struct Context {
        QUuid id;
        qint64 generation = 0;
        std::optional<QString> timelineDestinationId;
        std::optional<QString> collectionDestinationId;
        QString root;
        bool verifyAgainstHistory = false;
        bool reportNoBackupFound = false;
    };

    static constexpr auto kHistoryUnavailable
        = "Export history isn’t available. Resolve the export history alert, then import again.";
    static constexpr auto kNoFolderAccess = "Could not access the export folder.";

    static Task<void> run(QPointer<ImportCoordinator> coordinator, Context context);
};

} // namespace lv
