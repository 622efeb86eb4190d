#pragma once

#include "platform/async/task.h"

#include <QByteArray>

namespace lv {

// An open file read in chunks on an I/O executor.
class FileReadHandle {
public:
    virtual ~FileReadHandle() = default;

    // Up to `length` bytes at `offset`; fewer at the end of the file.
    virtual Task<QByteArray> read(qint64 offset, qint64 length) = 0;
    // Closes the file; later reads fail with EBADF. Calling it twice is harmless.
    virtual void close() = 0;
};

} // namespace lv
