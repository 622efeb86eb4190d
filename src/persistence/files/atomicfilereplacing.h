#pragma once

#include <QString>

namespace lv {

// The one step that puts a finished temporary file in place of the real one.
class AtomicFileReplacing {
public:
    virtual ~AtomicFileReplacing() = default;

    // Renames `temporaryPath` over `destinationPath`, replacing it if it exists.
    virtual void replaceItem(const QString& temporaryPath, const QString& destinationPath) const = 0;
};

} // namespace lv
