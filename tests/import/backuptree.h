#pragma once

#include "import/backupscanner.h"
#include "persistence/reconciliation/productionbackupdirectoryreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace lv::test {

// A backup tree in a temporary folder, built from paths: a trailing "/" makes
// a folder, "name -> target" a symbolic link, anything else a small file.
class BackupTree {
public:
    explicit BackupTree(const QStringList& entries)
    {
        for (const QString& entry : entries)
            add(entry);
    }
    void add(const QString& entry)
    {
        if (entry.contains(u" -> "_qs)) {
            const QStringList parts = entry.split(u" -> "_qs);
            ASSERT_EQ(::symlink(QFile::encodeName(path(parts[1])).constData(),
                                QFile::encodeName(path(parts[0])).constData()),
                      0);
            return;
        }
        if (entry.endsWith(u'/')) {
            ASSERT_TRUE(QDir().mkpath(path(entry)));
            return;
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(entry)).path()));
        QFile file(path(entry));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    QString path(const QString& relative) const { return m_root.path() + u'/' + relative; }
    QString root() const { return m_root.path(); }

    ProductionBackupDirectoryReader reader;

private:
    QTemporaryDir m_root;
};

// Fails the listing of one folder, and reads the rest from the disk.
class FailingListingReader : public ProductionBackupDirectoryReader {
public:
    FailingListingReader(QString failing, int error)
        : m_failing(std::move(failing))
        , m_error(error)
    {
    }
    QList<QString> contentsOfDirectory(const QString& folder) const override
    {
        if (folder == m_failing)
            throw Error::posix(m_error, {}, folder);
        return ProductionBackupDirectoryReader::contentsOfDirectory(folder);
    }

private:
    QString m_failing;
    int m_error;
};

} // namespace lv::test
