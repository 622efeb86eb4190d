/*
 * Checks a store that keeps the newest photo library change token in a file below a root folder.
 * Saves are queued for a writer, so tests wait for a flush before they read the file or load the
 * token. Files are real ones in a temporary folder, reached through a file access object whose
 * writes can be switched to fail. Problems show up in the log, which is shared by the whole
 * process and therefore cleared before each test.
 */
#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "photolibrary/globalphotochangetokenstore.h"
#include "platform/core/error.h"
#include "support/asynctest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

// The production file access, with writes that can be made to fail.
class FailableFileIO : public ProductionAutoSyncMetadataFileIO {
public:
    using ProductionAutoSyncMetadataFileIO::ProductionAutoSyncMetadataFileIO;
    // Throws before the real replace is reached, so a failed write leaves the file on disk
    // untouched.
    void replace(const QByteArray& contents, const QString& path) const override
    {
        if (failWrites)
            throw Error(QStringLiteral("POSIX"), 28, QStringLiteral("No space left on device"));
        ProductionAutoSyncMetadataFileIO::replace(contents, path);
    }
    bool failWrites = false;
};

class GlobalPhotoChangeTokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::clearRecentEntries(); }

    static int logLines(const QString& prefix)
    {
        int count = 0;
        for (const LogEntry& entry : Logger::recentEntries())
            count += entry.category == QLatin1String("PhotoChangeToken") && entry.message.startsWith(prefix) ? 1 : 0;
        return count;
    }
    // Saves and waits until the writer has written.
    void saveNow(const ChangeToken& saved)
    {
        // Saving only queues the token. Without the flush a test could read the file before it is
        // written.
        store.save(saved);
        test::run(store.flush());
    }
    // A file that is missing or can't be opened gives the same empty result as an empty one.
    QByteArray fileBytes() const
    {
        QFile file(store.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Writes past the store, so the folder has to be made here in case nothing has been saved yet.
    // The file is closed on return, which puts the bytes in place for the next load.
    void writeFile(const QByteArray& bytes) const
    {
        QDir().mkpath(root.filePath(QStringLiteral("AutoSync")));
        QFile file(store.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir root;
    std::shared_ptr<FailableFileIO> fileIO = std::make_shared<FailableFileIO>();
    // Uses the folder and file access declared above. Being declared later it is also destroyed
    // earlier, so writes still queued at the end find their folder.
    GlobalPhotoChangeTokenStore store{root.path(), fileIO};
    ChangeToken token{QUuid::fromString(QStringLiteral("{6f1c0b62-3c1e-4a51-9d55-0d3a2f1e7b10}")), 42};
};

TEST_F(GlobalPhotoChangeTokenStoreTest, NoFileGivesNothingSilently)
{
    // A missing file is the normal first start: it gives no token and no log entry.
    EXPECT_FALSE(store.load());
    EXPECT_EQ(Logger::recentEntries().size(), 0);
}

TEST_F(GlobalPhotoChangeTokenStoreTest, SaveCreatesTheFolderAndWritesTheArchivedToken)
{
    saveNow(token);
    EXPECT_EQ(store.filePath(), root.filePath(QStringLiteral("AutoSync/photo-library-change-token.data")));
    EXPECT_EQ(fileBytes(), token.archived());
    // A second store on the same folder has seen no save, so its token must come from the file.
    EXPECT_EQ(GlobalPhotoChangeTokenStore(root.path(), fileIO).load(), token);
}

// A name left in an unsynced folder may be lost by a power cut, with the token it names.
TEST_F(GlobalPhotoChangeTokenStoreTest, ASavedTokenIsDurableUnderItsNameWhenTheSaveEnds)
{
    saveNow(token);
    // What the token's name held each time its folder was synced.
    QList<QByteArray> namedAtFolderSyncs;
    // Stands in for the sync step, which gets descriptors of files and folders alike. For a folder
    // it first notes what the token file holds at that moment, then does the real sync and returns
    // 0 or the error number.
    const auto recording = std::make_shared<FailableFileIO>([&](int descriptor) {
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode))
            namedAtFolderSyncs.append(fileBytes());
        return ::fsync(descriptor) == 0 ? 0 : errno;
    });
    GlobalPhotoChangeTokenStore saving(root.path(), recording);
    const ChangeToken later{token.libraryUuid, 43};

    saving.save(later);
    test::run(saving.flush());

    ASSERT_FALSE(namedAtFolderSyncs.isEmpty());
    // The file held sequence 42 before this save. Were the new file put under its name after the
    // last folder sync, the last entry would still be 42 instead of 43.
    EXPECT_EQ(namedAtFolderSyncs.constLast(), later.archived());
}

TEST_F(GlobalPhotoChangeTokenStoreTest, HandWrittenTokenIsRead)
{
    // The library id is in capitals and without braces, unlike the fixture's, and must still give
    // an equal token.
    writeFile(R"({"format":"lumvale.photo-library.change-token","library":"6F1C0B62-3C1E-4A51-9D55-0D3A2F1E7B10",)"
              R"("sequence":42})");
    EXPECT_EQ(store.load(), token);
}

TEST_F(GlobalPhotoChangeTokenStoreTest, DamagedBytesStartFreshAndTheNextSaveReplacesThem)
{
    // Three kinds of damage: bytes that are not JSON, JSON of another format, and the right format
    // with the library id left out.
    for (const QByteArray& bytes : {QByteArray("bplist00\x01\x02", 10), QByteArray(R"({"format":"other","sequence":1})"),
                                    QByteArray(R"({"format":"lumvale.photo-library.change-token","sequence":4})")}) {
        SCOPED_TRACE(bytes.constData());
        // Cleared in each round, so the single log line counted below belongs to these bytes.
        Logger::clearRecentEntries();
        writeFile(bytes);
        EXPECT_FALSE(store.load());
        EXPECT_EQ(logLines(QStringLiteral("Failed to load persistent-change token at ")), 1);
        EXPECT_TRUE(Logger::recentEntries().constLast().message.endsWith(QLatin1String(". Starting fresh.")));
    }
    saveNow(token);
    EXPECT_EQ(store.load(), token);
}

TEST_F(GlobalPhotoChangeTokenStoreTest, FailingWriteIsLoggedAndKeepsTheEarlierFile)
{
    saveNow(token);
    fileIO->failWrites = true;
    // The flush ends normally although the write fails, so the log is where the failure shows. The
    // file keeps sequence 42.
    saveNow(ChangeToken{token.libraryUuid, 43});
    EXPECT_EQ(logLines(QStringLiteral("Failed to save persistent-change token: ")), 1);
    EXPECT_EQ(store.load(), token);
}

TEST_F(GlobalPhotoChangeTokenStoreTest, SavesAreWrittenInCallOrderAndAStoreGoingAwayWritesWhatIsQueued)
{
    // Fifty saves are queued without waiting in between. A writer that mixed up their order could
    // leave a number other than 50 in the file.
    for (qint64 sequence = 1; sequence <= 50; ++sequence)
        store.save(ChangeToken{token.libraryUuid, sequence});
    test::run(store.flush());
    EXPECT_EQ(store.load(), (ChangeToken{token.libraryUuid, 50}));

    {
        // Goes out of scope without a flush, so its destructor has to see the queued saves written
        // before the load below.
        GlobalPhotoChangeTokenStore leaving(root.path(), fileIO);
        for (qint64 sequence = 51; sequence <= 60; ++sequence)
            leaving.save(ChangeToken{token.libraryUuid, sequence});
    }
    EXPECT_EQ(store.load(), (ChangeToken{token.libraryUuid, 60}));
}

} // namespace
} // namespace lv
