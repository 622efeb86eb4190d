/*
 * Checks that a confirmation is kept as a small JSON file in a folder named after the destination
 * id, and that the presence of this file alone decides whether the destination is confirmed. The
 * tests write through the store, then read or alter the folder directly. A manual clock fixes the
 * recorded date, and a fake file service lets the final replace step fail on demand.
 */
#include "destination/filebackeddestinationsafetyconfirmationstore.h"

#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "platform/async/manualclock.h"
#include "support/fakefileioservice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

const QString kId = QStringLiteral("982a555d679524b35e7e53d70aabb1849c304bc0fe04b49c18103a3fefa634c1");

class ConfirmationStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temporary.isValid()); }

    QString base() const { return m_temporary.filePath(QStringLiteral("AutoSync/destinations")); }
    QString recordPath() const { return base() + u'/' + kId + QStringLiteral("/safetyRecord.json"); }
    // Returns empty bytes when the file cannot be opened, so a missing record fails the
    // comparison.
    QByteArray record() const
    {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_temporary;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>(Date(12.5));
    std::shared_ptr<test::FakeFileIOService> m_files = std::make_shared<test::FakeFileIOService>();
    // Must stay the last member: its initializer calls base(), which uses m_temporary, and copies
    // the clock and file service pointers.
    FileBackedDestinationSafetyConfirmationStore m_store{
        base(), std::make_shared<ProductionAutoSyncMetadataFileIO>(), m_files, m_clock};
};

TEST_F(ConfirmationStoreTest, RecordingMakesTheFolderAndRewritesTheDate)
{
    EXPECT_FALSE(m_store.isConfirmed(kId));
    m_store.recordConfirmation(kId);
    EXPECT_TRUE(m_store.isConfirmed(kId));
    EXPECT_EQ(record(), QByteArray("{\n  \"confirmedAt\" : 12.5\n}"));

    // 12.5 + 30 = 42.5, so a second confirmation replaces the earlier date.
    m_clock->advance(30);
    m_store.recordConfirmation(kId);
    EXPECT_EQ(record(), QByteArray("{\n  \"confirmedAt\" : 42.5\n}"));
    // Hidden files are listed too, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(base() + u'/' + kId).entryList(QDir::Files | QDir::Hidden), QStringList{"safetyRecord.json"});
}

TEST_F(ConfirmationStoreTest, OnlyTheFileItselfCounts)
{
    ASSERT_TRUE(QDir().mkpath(base() + u'/' + kId));
    // An empty file is enough, which shows that the contents are not checked.
    QFile(recordPath()).open(QIODevice::WriteOnly);
    EXPECT_TRUE(m_store.isConfirmed(kId));
    ASSERT_TRUE(QFile::remove(recordPath()));
    EXPECT_FALSE(m_store.isConfirmed(kId));

    m_store.recordConfirmation(kId);
    // Removing the folder after a successful recording shows that the answer comes from disk, not
    // from memory.
    ASSERT_TRUE(QDir(base() + u'/' + kId).removeRecursively());
    EXPECT_FALSE(m_store.isConfirmed(kId));
    // Ids that are empty or could lead out of the base folder throw when recorded, but merely read
    // as unconfirmed when queried.
    for (const QString& notAnId : {QString(), QStringLiteral(".."), QStringLiteral("a/../../b")}) {
        EXPECT_THROW(m_store.recordConfirmation(notAnId), Error);
        EXPECT_FALSE(m_store.isConfirmed(notAnId));
    }
}

TEST_F(ConfirmationStoreTest, AFailedWriteThrowsAndLeavesNothing)
{
    // Fails the replace step, so neither a record nor a temporary file may remain in the folder.
    m_files->setFailure(test::FakeFileIOService::Operation::replaceItem, Error::posix(ENOSPC));
    EXPECT_THROW(m_store.recordConfirmation(kId), Error);
    EXPECT_FALSE(m_store.isConfirmed(kId));
    EXPECT_TRUE(QDir(base() + u'/' + kId).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
} // namespace lv
