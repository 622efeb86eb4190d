#pragma once

#include "platform/async/task.h"

#include <QString>

namespace lv {

// Asks the user whether Lumvale may read the photo library in `libraryFolder`; a question
// that ends without an answer (a quit) throws CancellationError, and nothing is stored.
class AuthorizationPrompt {
public:
    virtual ~AuthorizationPrompt() = default;
    virtual Task<bool> askForAccess(const QString& libraryFolder) = 0;
};

} // namespace lv
