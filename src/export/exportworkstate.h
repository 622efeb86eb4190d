#pragma once

#include <QtGlobal>

namespace lv {

// What the pieces of the export manager read of the state it mirrors from the
// month queue and the backup import. Main thread.
class ExportWorkState {
public:
    virtual ~ExportWorkState() = default;
    virtual bool isRunning() const = 0;
    virtual bool isPaused() const = 0;
    virtual qint64 queueCount() const = 0;
    virtual bool isImporting() const = 0;
    virtual bool previousBackupMissing() const = 0;
};

} // namespace lv
