/*
 * Tests the edges of opening and writing a library catalog on disk. Missing, foreign, newer and
 * damaged catalogs must all end in the same library error and not in an opened library. Folder
 * names that do not survive plain text decoding must reach the disk byte for byte, and writes that
 * name unknown objects must be refused without leaving half of their work behind.
 */
#include "platform/fs/syscalls.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <fcntl.h>

namespace lv {
namespace {

// Runs statements on the database at path, which SQLite creates if it is not there yet; the
// foreign databases below come into being that way. Results are not checked, so the SQL passed in
// has to be valid.
void runSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Returns void because a failed ASSERT leaves the function with a plain return. That ends this
// helper, not the test calling it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(CatalogTest, unusableCatalogsOpenAsErrors)
{
    const struct {
        const char* name;
        std::function<void(const QString& folder)> prepare;
    } cases[] = {
        {"no folder", [](const QString& folder) { QDir(folder).removeRecursively(); }},
        {"no catalog", [](const QString&) {}},
        {"empty file", [](const QString& folder) { writeFile(folder + "/catalog.sqlite", {}); }},
        {"random bytes", [](const QString& folder) { writeFile(folder + "/catalog.sqlite", QByteArray(8192, '\x5a')); }},
        {"foreign database", [](const QString& folder) {
             runSql(folder + "/catalog.sqlite", "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x');");
         }},
        {"foreign database with a version", [](const QString& folder) {
             runSql(folder + "/catalog.sqlite", "CREATE TABLE notes (text TEXT); PRAGMA user_version = 1;");
         }},
        {"newer schema", [](const QString& folder) {
             // The loop has already made an empty folder, so it is removed first and the writer
             // creates the library from nothing.
             QDir(folder).removeRecursively();
             LibraryWriter::create(folder);
             runSql(folder + "/catalog.sqlite", "PRAGMA user_version = 99;");
         }},
        {"truncated catalog", [](const QString& folder) {
             QDir(folder).removeRecursively();
             {
                 // The inner block destroys the writer before the file is cut, so it no longer has
                 // the catalog open at that moment.
                 LibraryWriter writer = LibraryWriter::create(folder);
             }
             QFile catalog(folder + "/catalog.sqlite");
             ASSERT_TRUE(catalog.open(QIODevice::ReadWrite));
             // Leaves 4196 bytes. With SQLite's default page size of 4096 that is a whole first
             // page, header included, and 100 bytes of the second, so the file still looks like a
             // database at its start.
             catalog.resize(4096 + 100);
         }},
    };
    for (const auto& c : cases) {
        QTemporaryDir root;
        const QString folder = root.filePath("library");
        // Made before the case prepares it, so "no catalog" can leave it as it is and "no folder"
        // has something to remove.
        QDir().mkpath(folder);
        c.prepare(folder);
        try {
            PhotoLibrary::open(folder);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.domain(), kPhotoLibraryErrorDomain) << c.name;
            EXPECT_EQ(error.code(), LibraryErrorCode::internalError) << c.name;
            EXPECT_FALSE(error.description().isEmpty()) << c.name;
        }
    }
}

TEST(CatalogTest, aLibraryFolderOfAnyNameIsMadeAndOpenedUnderThatName)
{
    // The first name holds bytes that are not valid UTF-8, the second starts with a UTF-8 byte
    // order mark, which a decoder may swallow. Either could turn into another name on its way
    // through QString.
    for (const QByteArray& name : {QByteArray("Fotos \xff\xfe"), QByteArray("\xef\xbb\xbfLibrary")}) {
        QTemporaryDir root;
        const QString folder = sys::decodedPath(sys::encodedPath(root.path()) + '/' + name);
        {
            LibraryWriter writer = LibraryWriter::create(folder + "/Photo Library");
            writer.addAsset({});
        }
        QList<QByteArray> names;
        FileDescriptor listed;
        // Lists the parent through a descriptor to get the raw entry names, without a decoding
        // that could hide a changed byte. Exactly one entry is expected, so a second folder under
        // an altered name would show as well.
        ASSERT_EQ(sys::openPath(root.path(), O_RDONLY | O_DIRECTORY, listed), 0);
        sys::listFolder(listed.get(), [&](const QByteArray& entry, quint64) { names.append(entry); });
        EXPECT_EQ(names, QList<QByteArray>{name});
        EXPECT_EQ(PhotoLibrary::open(folder + "/Photo Library")->fetchAssets().count(), 1);
    }
}

TEST(CatalogTest, writerRefusesUnknownObjects)
{
    test::LibraryBuilder builder;
    LibraryWriter& writer = builder.writer();
    const QString asset = builder.add({});
    const QString folder = writer.createFolder("Folder");
    // Some actions use an unknown identifier, others a known one of the wrong kind: an album as
    // the parent of an album, a folder as the target for assets. The delete puts a valid asset
    // before the unknown one, so a writer that deleted as it went would lose it.
    const struct {
        const char* name;
        std::function<void()> action;
    } cases[] = {
        {"favourite", [&] { writer.setFavorite("unknown/L0/001", true); }},
        {"delete", [&] { writer.deleteAssets({asset, "unknown/L0/001"}); }},
        {"album in an album", [&] { writer.createAlbum("Inner", writer.createAlbum("Outer")); }},
        {"add to a folder", [&] { writer.addToAlbum(folder, {asset}); }},
        {"rename", [&] { writer.rename("unknown/L0/040", "Name"); }},
    };
    for (const auto& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.name;
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.code(), LibraryErrorCode::identifierNotFound) << c.name;
        }
    }
    // The failed delete rolled back as a whole.
    EXPECT_EQ(builder.open()->fetchAssets().localIdentifiers(), QStringList({asset}));
}

} // namespace
} // namespace lv
