#pragma once

#include <QHashFunctions>

namespace lv {

// What the stored bookmark says about a newly chosen folder.
enum class SameFolderEvidence { sameAsStored, differentFromStored, noStoredBookmark, ambiguous };

inline size_t qHash(SameFolderEvidence evidence, size_t seed = 0)
{
    return ::qHash(static_cast<int>(evidence), seed);
}

} // namespace lv
