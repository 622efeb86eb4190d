/*
 * Holds one transaction's changes by object type and refuses to give out a type whose record is
 * incomplete.
 */
#include "platform/photos/persistentchange.h"

#include "platform/photos/libraryerror.h"

namespace lv {

PersistentChange::PersistentChange(ChangeToken token, QHash<ChangeObjectType, PersistentChangeDetails> details,
                                   QSet<ChangeObjectType> cutTypes)
    : m_token(std::move(token))
    , m_details(std::move(details))
    , m_cutTypes(std::move(cutTypes))
{
}

PersistentChangeDetails PersistentChange::changeDetails(ChangeObjectType type) const
{
    // Checked before the lookup, because the rows that remain would pass for the whole change.
    if (m_cutTypes.contains(type))
        throw LibraryError(LibraryErrorCode::changeDetailsUnavailable,
                           QStringLiteral("Only part of this change is still kept in the library's history."));
    // A type this transaction did not touch gives three empty sets.
    return m_details.value(type);
}

} // namespace lv
