#pragma once

#include <QString>

namespace lv::recordedfile {

// Whether a recorded file is gone (ENOENT, or ENOTDIR for a replaced parent).
// Throws ReconciliationVerificationError for an item that is not a regular file
// and for any other failure of the status call. Blocks: off the main thread.
bool isMissing(const QString& path);

} // namespace lv::recordedfile
