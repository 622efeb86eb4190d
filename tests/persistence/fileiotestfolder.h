#pragma once

#include "platform/fs/syscalls.h"
#include "platform/fs/treeremoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace lv::test {

// A temporary folder with helpers for laying out files and reading them back.
class FileIOTestFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    // QTemporaryDir cannot remove names that are not UTF-8.
    void TearDown() override { removeTree(m_root.path()); }

    // Names as Linux may hold them: bytes that are not UTF-8, and a leading U+FEFF.
    static QString notUtf8Name() { return sys::decodedPath(QByteArrayLiteral("Trip\xFF\xFE")); }
    static QString byteOrderMarkName() { return QStringLiteral("\uFEFFAlbum"); }

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void writeFile(const QString& relative, const QByteArray& contents) const
    {
        FileDescriptor file;
        ASSERT_EQ(sys::openPath(path(relative), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, file, 0644), 0);
        ASSERT_EQ(sys::writeAll(file.get(), contents.constData(), contents.size()), 0);
    }
    void makeRawFolder(const QString& relative) const { ASSERT_EQ(sys::makeFolder(path(relative)), 0); }
    bool exists(const QString& relative) const
    {
        struct stat status {};
        return sys::statPath(path(relative), false, status) == 0;
    }
    void makeLink(const QString& target, const QString& relative) const
    {
        ASSERT_TRUE(QFile::link(target, path(relative)));
    }
    QByteArray contents(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_root;
};

} // namespace lv::test
