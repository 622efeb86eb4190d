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
    PersistentChange(ChangeToken token, QHash<ChangeObjectType, PersistentChangeDetails> details,
                     bool detailsComplete);

    // The token that marks this transaction as seen.
    const ChangeToken& changeToken() const { return m_token; }
    // Throws LibraryError 3210 when history pruning kept only part of the transaction.
    PersistentChangeDetails changeDetails(ChangeObjectType type) const;

private:
    ChangeToken m_token;
    QHash<ChangeObjectType, PersistentChangeDetails> m_details;
    bool m_detailsComplete;
};

} // namespace lv
