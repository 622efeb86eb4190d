/*
 * Gathers one batch of library changes as three sets of identifiers and a flag for collections.
 */
#pragma once

#include "platform/core/date.h"

#include <QSet>
#include <QString>

namespace lv {

// The library changes found since the last change token.
struct PhotoLibraryPersistentChangeEvent {
    QSet<QString> insertedLocalIdentifiers;
    QSet<QString> updatedLocalIdentifiers;
    QSet<QString> deletedLocalIdentifiers;
    bool collectionChangesPresent = false;
    Date observedAt;

    // The date does not count here, so an event that has only observedAt set reports no changes,
    // although equality does compare it.
    bool hasChanges() const
    {
        return !insertedLocalIdentifiers.isEmpty() || !updatedLocalIdentifiers.isEmpty()
            || !deletedLocalIdentifiers.isEmpty() || collectionChangesPresent;
    }

    friend bool operator==(const PhotoLibraryPersistentChangeEvent&, const PhotoLibraryPersistentChangeEvent&)
        = default;
};

} // namespace lv
