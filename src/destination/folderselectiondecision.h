#pragma once

#include <QHashFunctions>
#include <QString>

namespace lv {

// Whether a chosen folder continues the previous destination or starts a new one.
enum class FolderSelectionDecision { sameDestination, newDestination };

QString toRawValue(FolderSelectionDecision decision);

inline size_t qHash(FolderSelectionDecision decision, size_t seed = 0)
{
    return ::qHash(static_cast<int>(decision), seed);
}

} // namespace lv
