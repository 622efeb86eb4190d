#pragma once

#include "platform/core/error.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>

namespace lv::test {

// Counts and names the file steps of a checkpoint across the log I/O and the
// replacer, and fails the chosen one, leaving the files as the steps before left them.
struct CheckpointStepInjector {
    int steps = 0;
    int failAt = 0;
    // "<step> <file name>[ <file name>]", in order.
    QStringList names;

    void next(const QString& step, const QString& path, const QString& secondPath = {})
    {
        QString name = step + u' ' + QFileInfo(path).fileName();
        if (!secondPath.isEmpty())
            name += u' ' + QFileInfo(secondPath).fileName();
        names.append(name);
        if (++steps == failAt)
            throw Error::posix(EIO, QStringLiteral("stopped"));
    }
};

} // namespace lv::test
