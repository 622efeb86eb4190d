#pragma once

#include "persistence/files/atomicfilereplacing.h"
#include "persistence/files/filesystemservice.h"
#include "platform/core/error.h"

namespace lv {

// The one place where export, destination and persistence code touch files.
// ProductionFileIOService is the real one; tests use a fake from tests/support.
class FileIOService : public FileSystemService, public AtomicFileReplacing {
public:
    // "Export" code 2: the commit found its destination taken.
    static Error destinationExistsError();
    static bool isDestinationExistsError(const std::exception& error);
    // A POSIX error carrying the path it concerns.
    static Error posixError(int errnoValue, const QString& path);
};

} // namespace lv
