#pragma once

#include "platform/core/error.h"

namespace lv {

// Raised when the library does not deliver an asset's edited resource.
class EditedResourceUnavailableError : public ErrorBase<EditedResourceUnavailableError> {
public:
    static constexpr qint64 kCode = 9;
    EditedResourceUnavailableError();
};

} // namespace lv
