#pragma once

#include "platform/system/volumelimits.h"

#include <QString>

#include <memory>
#include <optional>

namespace lv {

class DestinationIOExecuting;
class ExportDirectoryResolving;

// The destination one export job writes into, as it was when the job began.
struct ExportDestinationContext {
    QString root;
    // The destination the record store was configured for, if any.
    std::optional<QString> destinationId;
    qint64 generation = 0;
    std::shared_ptr<DestinationIOExecuting> io;
    std::shared_ptr<ExportDirectoryResolving> directories;
    // What the volume of the job's folder cannot hold; learnt with that folder.
    VolumeLimits limits;
};

} // namespace lv
