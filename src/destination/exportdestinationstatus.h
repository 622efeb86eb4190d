#pragma once

#include <QHashFunctions>
#include <QString>

namespace lv {

// Whether the export folder can be used, each case with the sentence shown for it.
enum class ExportDestinationStatus { noSelection, ready, unreachable, permissionRequired, readOnly, notDirectory,
                                     bookmarkSaveFailed };

QString statusMessage(ExportDestinationStatus status);

inline size_t qHash(ExportDestinationStatus status, size_t seed = 0)
{
    return ::qHash(static_cast<int>(status), seed);
}

} // namespace lv
