#pragma once

#include "platform/photos/changeobjecttype.h"
#include "platform/photos/changetoken.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace lv {

struct PersistentChangeDetails {
    QSet<QString> insertedLocalIdentifiers;
    QSet<QString> updatedLocalIdentifiers;
    QSet<QString> deletedLocalIdentifiers;

    friend bool operator==(const PersistentChangeDetails&, const PersistentChangeDetails&) = default;
};

// One recorded writing transaction of the library.
class PersistentChange {
public:
    // `cutTypes`: the object types of which history pruning kept only part.
    PersistentChange(ChangeToken token, QHash<ChangeObjectType, PersistentChangeDetails> details,
                     QSet<ChangeObjectType> cutTypes = {});

    // The token that marks this transaction as seen.
    const ChangeToken& changeToken() const { return m_token; }
    // Throws LibraryError 3210 when history pruning kept only part of this type's changes.
    PersistentChangeDetails changeDetails(ChangeObjectType type) const;

private:
    ChangeToken m_token;
    QHash<ChangeObjectType, PersistentChangeDetails> m_details;
    QSet<ChangeObjectType> m_cutTypes;
};

} // namespace lv
