#pragma once

#include <QString>

namespace lv {

// Remembers per destination id that the user confirmed a folder that already
// held files without export history.
class DestinationSafetyConfirmationStore {
public:
    virtual ~DestinationSafetyConfirmationStore() = default;

    virtual bool isConfirmed(const QString& stableId) const = 0;
    // Throws when the confirmation cannot be stored.
    virtual void recordConfirmation(const QString& stableId) = 0;
};

} // namespace lv
