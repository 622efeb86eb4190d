#pragma once

#include <QHashFunctions>
#include <QString>

namespace lv {

// A records folder under a legacy destination id that exists beside the one
// of the new id, so neither can be moved onto the other.
struct MigrationConflictState {
    QString newId;
    QString legacyId;

    friend bool operator==(const MigrationConflictState&, const MigrationConflictState&) = default;
};

inline size_t qHash(const MigrationConflictState& conflict, size_t seed = 0)
{
    return qHashMulti(seed, conflict.newId, conflict.legacyId);
}

} // namespace lv
