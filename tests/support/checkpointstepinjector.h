#pragma once

#include "platform/core/error.h"

#include <cerrno>

namespace lv::test {

// Counts the file steps of a checkpoint across the log I/O and the replacer,
// and fails the chosen one, leaving the files as the steps before left them.
struct CheckpointStepInjector {
    int steps = 0;
    int failAt = 0;
    void next()
    {
        if (++steps == failAt)
            throw Error::posix(EIO, QStringLiteral("stopped"));
    }
};

} // namespace lv::test
