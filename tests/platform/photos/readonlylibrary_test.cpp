/*
 * Tests that a photo library can be opened and read where its folder cannot be written. A library
 * is written first, then ReadOnlyView gives a path to the same folder without write access, and
 * PhotoLibrary opens that path. One test closes the writer beforehand, the other keeps it open so
 * that the assets are still in the write-ahead log. Both compare the files in the folder to show
 * that reading added none, and both are skipped when no such view can be had.
 */
#include "platform/fs/syscalls.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lv {
namespace {

// The library seen through a read-only bind mount (as root), or, for other
// users, a folder without write permission. Empty when neither can be had.
class ReadOnlyView {
public:
    ReadOnlyView(const QString& folder, const QString& mountPoint)
        : m_folder(folder)
        , m_mountPoint(mountPoint)
    {
        // Permission bits do not stop root from writing, so the chmod serves for other users and
        // root needs a mount.
        if (::geteuid() != 0) {
            if (::chmod(sys::encodedPath(folder).constData(), 0555) == 0)
                m_path = folder;
            return;
        }
        QDir().mkpath(mountPoint);
        const QByteArray source = sys::encodedPath(folder);
        const QByteArray target = sys::encodedPath(mountPoint);
        if (::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0) {
            m_refusal = std::strerror(errno);
            return;
        }
        // Linux ignores the read-only flag when a bind mount is made, so a second call has to
        // remount it. The flag is set in between, so that the destructor also unmounts a view
        // whose remount failed.
        m_mounted = true;
        if (::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            m_refusal = std::strerror(errno);
        else
            m_path = mountPoint;
    }
    // Must run before m_root removes the folder: the mount has to be gone and the folder writable
    // again. MNT_DETACH unmounts even while files are open below the mount point.
    ~ReadOnlyView()
    {
        if (m_mounted)
            ::umount2(sys::encodedPath(m_mountPoint).constData(), MNT_DETACH);
        else
            ::chmod(sys::encodedPath(m_folder).constData(), 0755);
    }

    const QString& path() const { return m_path; }
    QString refusal() const { return QStringLiteral("no read-only view of a folder: %1").arg(m_refusal); }

private:
    QString m_folder;
    QString m_mountPoint;
    QString m_path;
    // Stands as the reason when the chmod fails; a failed mount replaces it with the text of
    // errno.
    QString m_refusal = QStringLiteral("not permitted");
    bool m_mounted = false;
};

class ReadOnlyLibraryTest : public ::testing::Test {
protected:
    // Adds the assets in one call, so they form one transaction. Their dates rise with the index,
    // 0, 1000 and 2000 for three, and the tests expect a fetch to list them in the order of the
    // returned ids.
    QStringList addAssets(LibraryWriter& writer, int count)
    {
        QList<NewAsset> assets(count);
        for (int i = 0; i < count; ++i)
            assets[i].creationDate = Date(1000.0 * i);
        return writer.addAssets(assets);
    }
    // Hidden files count too, and sorting by name makes two listings comparable.
    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_root;
    // Declared after m_root, since its initial value is a path inside it.
    QString m_folder = m_root.filePath("Photo Library");
};

TEST_F(ReadOnlyLibraryTest, aCleanlyClosedLibraryOpensWithoutAFileWritten)
{
    // The writer lives in the inner block only, so the library is closed before its files are
    // listed.
    QStringList ids;
    {
        LibraryWriter writer = LibraryWriter::create(m_folder);
        ids = addAssets(writer, 3);
    }
    ASSERT_EQ(entries(m_folder), QStringList{"catalog.sqlite"});
    const ReadOnlyView view(m_folder, m_root.filePath("view"));
    if (view.path().isEmpty())
        GTEST_SKIP() << view.refusal().toStdString();

    const auto library = PhotoLibrary::open(view.path());
    EXPECT_EQ(library->fetchAssets().localIdentifiers(), ids);
    // Sequence 0 lies before the first row, and the three assets came in one batch, hence one
    // change.
    EXPECT_EQ(library->fetchPersistentChanges({library->libraryUuid(), 0}).size(), 1);
    EXPECT_EQ(entries(view.path()), QStringList{"catalog.sqlite"});
}

TEST_F(ReadOnlyLibraryTest, aLibraryOpenForWritingIsReadWithItsWal)
{
    LibraryWriter writer = LibraryWriter::create(m_folder);
    const QStringList ids = addAssets(writer, 2);
    // Listed while the writer is open, so the log is among the files. The same list must come back
    // after the read.
    const QStringList files = entries(m_folder);
    ASSERT_TRUE(files.contains("catalog.sqlite-wal"));
    const ReadOnlyView view(m_folder, m_root.filePath("view"));
    if (view.path().isEmpty())
        GTEST_SKIP() << view.refusal().toStdString();

    // The catalog file alone holds no asset yet: they are in the WAL.
    const auto library = PhotoLibrary::open(view.path());
    EXPECT_EQ(library->fetchAssets().localIdentifiers(), ids);
    EXPECT_EQ(entries(m_folder), files);
}

} // namespace
} // namespace lv
