#pragma once

#include "platform/fs/syscalls.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace lv::test {

// Takes every free block of the file system holding folder, so that the next
// write there fails with ENOSPC.
inline void takeEveryFreeBlock(const QString& folder)
{
    const int fd = ::open(sys::encodedPath(folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, '\0');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    ::close(fd);
}

} // namespace lv::test
