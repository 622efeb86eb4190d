/*
 * Checks how the three file-backed Auto Export stores read, write and protect their JSON files.
 * The stores share one fault-injecting file layer and one folder per destination, and tests reach
 * past them with writeFile() and readFile() to plant or inspect raw bytes. Dirty and retry state
 * are treated as precious: a load that cannot decode them throws, and the next save sets the bad
 * file aside before writing. The run summary is expendable, so a bad one is logged, read as absent
 * and overwritten.
 */
#include "autoexport/autosyncmetadatacorruption.h"
#include "autoexport/filebackedautosyncstatestore.h"
#include "autoexport/filebackedautosyncrunsummarystore.h"
#include "faultymetadatafileio.h"
#include "platform/core/json.h"
#include "platform/core/logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace lv::test {
namespace {

using Operation = FaultyMetadataFileIO::Operation;

const QString kId = QStringLiteral("0123ABCD");

// Gives each test its own temporary root, with the destination folder left uncreated until a store
// or writeFile() makes it.
class AutoSyncStateFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is shared by the whole process, so entries from earlier tests would otherwise
        // satisfy logged(). Private logging is on because the tests search messages for full file
        // paths, and TearDown() turns it off again so that it does not carry over.
        Logger::clearRecentEntries();
        Logger::setPrivateLoggingEnabled(true);
    }
    void TearDown() override { Logger::setPrivateLoggingEnabled(false); }

    QString folder() const { return base + u'/' + kId; }
    QString pathOf(const QString& name) const { return folder() + u'/' + name; }
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile file(pathOf(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readFile(const QString& name) const
    {
        QFile file(pathOf(name));
        // A file that cannot be opened gives the same empty bytes as an empty file, so callers
        // compare against known content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Sorted by name, so tests can compare the whole list; a stray temporary file or extra copy
    // would show up in it.
    QStringList siblings() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    static bool logged(const QString& text)
    {
        for (const LogEntry& entry : Logger::recentEntries()) {
            if (entry.message.contains(text))
                return true;
        }
        return false;
    }

    QTemporaryDir root;
    const QString base = root.path() + u"/AutoSync/destinations"_qs;
    // Declared before the stores, which all take it in their initialisers. A fault set here
    // therefore hits whichever store touches the named file.
    std::shared_ptr<FaultyMetadataFileIO> io = std::make_shared<FaultyMetadataFileIO>();
    FileBackedAutoSyncDirtyStateStore dirty{base, io};
    FileBackedAutoSyncRetryStateStore retry{base, io};
    FileBackedAutoSyncRunSummaryStore summaries{base, io};
};

AutoSyncDirtyState sampleDirty()
{
    // The ids are given as B, A and the timeline before the shared albums, so sorted output cannot
    // come from insertion order. The half second in the date shows whether fractions survive the
    // round trip.
    AutoSyncDirtyState state;
    state.setState({{QStringLiteral("B"), QStringLiteral("A")}, false, true}, AutoExportLibraryScope::timeline);
    state.setState({{}, true, false}, AutoExportLibraryScope::sharedAlbums);
    state.lastUpdatedAt = Date(788918400.5);
    return state;
}

AutoSyncRetryState sampleRetry()
{
    // One entry of each sort: a transient failure that may be retried at 320, which is 120 seconds
    // after its last failure at 200, and a missing resource with no retry date. In JSON the second
    // simply lacks the `nextEligibleAt` key.
    AutoSyncRetryState state;
    state.set({QStringLiteral("album:p1"), QStringLiteral("asset"), QStringLiteral("edited")},
              {AutoSyncFailureCategory::iCloudTransient, QStringLiteral("PhotoLibrary:3169"), 2, Date(100), Date(200),
               Date(320)});
    state.set({QStringLiteral("timeline"), QStringLiteral("asset"), QStringLiteral("original")},
              {AutoSyncFailureCategory::resourceMissing, QStringLiteral("Export:4"), 1, Date(100), Date(100),
               std::nullopt});
    return state;
}

ExportRunSummary sampleSummary()
{
    ExportRunSummary summary;
    // Each call makes a new run id, so two samples never compare equal; a test that compares must
    // keep its own copy.
    summary.context.runId = QUuid::createUuid();
    summary.context.source = ExportRunSource::autoSync;
    summary.result = ExportRunResult::interrupted;
    summary.stoppedBy = AutoSyncFailureCategory::destinationUnavailable;
    return summary;
}

TEST_F(AutoSyncStateFilesTest, MissingFolderLoadsEmptyAndCreatesNothing)
{
    // Never having saved is a normal state: the two state stores answer empty, the summary store
    // answers nothing, and a load neither creates folders nor logs.
    EXPECT_EQ(dirty.load(kId), AutoSyncDirtyState::empty());
    EXPECT_EQ(retry.load(kId), AutoSyncRetryState::empty());
    EXPECT_FALSE(summaries.load(kId));
    EXPECT_FALSE(QFileInfo::exists(root.path() + u"/AutoSync"_qs));
    EXPECT_TRUE(Logger::recentEntries().isEmpty());
}

TEST_F(AutoSyncStateFilesTest, SavedFilesReadBackAndKeepSortedKeys)
{
    dirty.save(sampleDirty(), kId);
    retry.save(sampleRetry(), kId);
    const ExportRunSummary summary = sampleSummary();
    summaries.save(summary, kId);
    EXPECT_EQ(dirty.load(kId), sampleDirty());
    EXPECT_EQ(retry.load(kId), sampleRetry());
    EXPECT_EQ(summaries.load(kId), summary);
    EXPECT_EQ(siblings(), (QStringList{u"dirtyState.json"_qs, u"lastRunSummary.json"_qs, u"retryState.json"_qs}));

    const QByteArray text = readFile(u"dirtyState.json"_qs);
    EXPECT_TRUE(text.contains('\n')) << "pretty printed";
    // Keys must come out in alphabetical order at each level, whatever order the state was filled
    // in. For instance `attemptCount` precedes `category`, although the entry is built with its
    // category first.
    EXPECT_LT(text.indexOf("\"lastUpdatedAt\""), text.indexOf("\"scopes\""));
    EXPECT_LT(text.indexOf("\"sharedAlbums\""), text.indexOf("\"timeline\""));
    EXPECT_LT(text.indexOf("\"pendingAssetIds\""), text.indexOf("\"pendingFullReconciliation\""));
    const QByteArray retryText = readFile(u"retryState.json"_qs);
    EXPECT_LT(retryText.indexOf("\"album:p1\""), retryText.indexOf("\"timeline\""));
    EXPECT_LT(retryText.indexOf("\"attemptCount\""), retryText.indexOf("\"category\""));
}

TEST_F(AutoSyncStateFilesTest, HandWrittenDocumentsDecode)
{
    // Pins the on-disk format by itself: a round trip through the store would still pass if a key
    // were renamed in both the writer and the reader.
    writeFile(u"dirtyState.json"_qs, R"({
        "lastUpdatedAt" : 788918400.5,
        "scopes" : {
            "sharedAlbums" : {"pendingAssetIds" : [], "pendingFullReconciliation" : true, "pendingPlacementReconciliation" : false},
            "timeline" : {"pendingAssetIds" : ["A", "B"], "pendingFullReconciliation" : false, "pendingPlacementReconciliation" : true}
        }
    })");
    writeFile(u"retryState.json"_qs, R"({
        "entriesByPlacement" : {
            "album:p1" : {"asset" : {"edited" : {"attemptCount" : 2, "category" : "iCloudTransient",
                "errorSignature" : "PhotoLibrary:3169", "firstFailedAt" : 100, "lastFailedAt" : 200, "nextEligibleAt" : 320}}},
            "timeline" : {"asset" : {"original" : {"attemptCount" : 1, "category" : "resourceMissing",
                "errorSignature" : "Export:4", "firstFailedAt" : 100, "lastFailedAt" : 100}}}
        }
    })");
    EXPECT_EQ(dirty.load(kId), sampleDirty());
    EXPECT_EQ(retry.load(kId), sampleRetry());

    // A misspelt key is a decoding failure, not an empty state.
    writeFile(u"dirtyState.json"_qs, R"({"lastUpdatedAt" : 1, "scope" : {}})");
    EXPECT_THROW(dirty.load(kId), AutoSyncMetadataCorruption);
}

TEST_F(AutoSyncStateFilesTest, UndecodableFileIsLoggedThrownThenKeptAsideOnce)
{
    // Cut off in the middle of a key, as a write that stopped halfway would leave it.
    const QByteArray truncated = R"({"lastUpdatedAt" : 12, "scop)";
    for (const QString& name : {u"dirtyState.json"_qs, u"retryState.json"_qs}) {
        SCOPED_TRACE(qPrintable(name));
        writeFile(name, truncated);
        const bool isDirty = name.startsWith(u"dirty");
        try {
            isDirty ? void(dirty.load(kId)) : void(retry.load(kId));
            ADD_FAILURE() << "no error";
        } catch (const AutoSyncMetadataCorruption& error) {
            EXPECT_EQ(error.description(), u"Auto Export metadata is invalid at "_qs + pathOf(name) + u'.');
        }
        EXPECT_TRUE(logged(u"Auto Export metadata is invalid at "_qs + pathOf(name)));
        EXPECT_EQ(readFile(name), truncated) << "loading changes nothing";

        // The first save moves the bad file aside and writes a good one. The second finds the
        // store's own file and must not make another copy, hence exactly one below.
        for (int save = 0; save < 2; ++save)
            isDirty ? dirty.save(sampleDirty(), kId) : retry.save(sampleRetry(), kId);
        const QStringList copies = siblings().filter(name + u".corrupt-"_qs);
        ASSERT_EQ(copies.size(), 1);
        // The copy's name is the file name, the nine characters of `.corrupt-` and a 36-character
        // suffix, so `dirtyState.json` with its 15 characters gives 60. The next check requires
        // the suffix to hold no lower-case letters.
        EXPECT_EQ(copies[0].size(), name.size() + 9 + 36);
        EXPECT_EQ(copies[0].mid(name.size() + 9), copies[0].mid(name.size() + 9).toUpper());
        EXPECT_EQ(readFile(copies[0]), truncated);
        if (isDirty)
            EXPECT_EQ(dirty.load(kId), sampleDirty());
        else
            EXPECT_EQ(retry.load(kId), sampleRetry());
    }
}

TEST_F(AutoSyncStateFilesTest, AFileDamagedAfterTheStoreWroteItIsStillKeptAside)
{
    retry.save(sampleRetry(), kId);
    EXPECT_EQ(retry.load(kId), sampleRetry());
    // As long as what the store wrote, but no longer JSON.
    QByteArray damaged = readFile(u"retryState.json"_qs);
    // Only the first byte changes, so the length stays the same and a comparison of sizes alone
    // would miss the damage. No load comes before the save, which has to notice the change by
    // itself.
    damaged[0] = '[';
    writeFile(u"retryState.json"_qs, damaged);
    retry.save(sampleRetry(), kId);
    const QStringList copies = siblings().filter(u"retryState.json.corrupt-"_qs);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(copies[0]), damaged);
}

TEST_F(AutoSyncStateFilesTest, OnlyAFileChangedSinceTheStoreKnewItIsReadBeforeASave)
{
    // Unreadable from here on: a save that reads the file first is refused.
    retry.save(sampleRetry(), kId);
    // The read fault works as a probe: a save that succeeds while it is set cannot have read the
    // file. It is tried once after a save and once after a load, since both leave the store
    // knowing the file.
    io->failFor(Operation::read, u"retryState.json"_qs, EIO);
    EXPECT_NO_THROW(retry.save(AutoSyncRetryState::empty(), kId)) << "the file it wrote";
    io->clear();
    EXPECT_EQ(retry.load(kId), AutoSyncRetryState::empty());
    io->failFor(Operation::read, u"retryState.json"_qs, EIO);
    EXPECT_NO_THROW(retry.save(sampleRetry(), kId)) << "the file it read";

    // Written past the store, so its knowledge is out of date. The save must now read the file
    // first, meets the fault and refuses; once the fault is cleared, the same save finds broken
    // JSON and keeps it aside.
    writeFile(u"retryState.json"_qs, "{ changed");
    EXPECT_THROW(retry.save(sampleRetry(), kId), Error) << "a file changed since";
    io->clear();
    retry.save(sampleRetry(), kId);
    const QStringList copies = siblings().filter(u"retryState.json.corrupt-"_qs);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(copies[0]), "{ changed");
}

TEST_F(AutoSyncStateFilesTest, UndecodableSummaryIsOverwrittenWithoutCopy)
{
    writeFile(u"lastRunSummary.json"_qs, "{ not json");
    // No exception here, unlike the state stores: losing a summary costs only a report, so the
    // caller just sees none.
    EXPECT_FALSE(summaries.load(kId));
    EXPECT_TRUE(logged(u"Failed to decode run summary at "_qs + pathOf(u"lastRunSummary.json"_qs)));
    summaries.save(sampleSummary(), kId);
    EXPECT_EQ(siblings(), QStringList{u"lastRunSummary.json"_qs});
    EXPECT_TRUE(summaries.load(kId));
}

TEST_F(AutoSyncStateFilesTest, ReadFailuresRefuseOrMoveAside)
{
    // Planted directly, so the store has not seen the file and a save must read it first. A read
    // error says nothing about the content, which may be intact, so both calls refuse and the data
    // is still there once reading works again.
    writeFile(u"dirtyState.json"_qs, json::encode(sampleDirty().toJson()));
    io->failFor(Operation::read, u"dirtyState.json"_qs, EIO);
    EXPECT_THROW(dirty.load(kId), Error);
    EXPECT_THROW(dirty.save(AutoSyncDirtyState::empty(), kId), Error) << "an unreadable file is not written over";
    io->clear();
    EXPECT_EQ(dirty.load(kId), sampleDirty());

    // Larger than any state file: it counts as undecodable and moves aside whole.
    writeFile(u"retryState.json"_qs, "{}");
    io->failFor(Operation::read, u"retryState.json"_qs, EFBIG);
    EXPECT_THROW(retry.load(kId), AutoSyncMetadataCorruption);
    // The fault is still set during this save, so moving the file aside cannot depend on reading
    // its content.
    retry.save(sampleRetry(), kId);
    io->clear();
    const QStringList copies = siblings().filter(u"retryState.json.corrupt-"_qs);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(copies[0]), "{}");
    EXPECT_EQ(retry.load(kId), sampleRetry());
}

TEST_F(AutoSyncStateFilesTest, WriteFailuresKeepTheOldFile)
{
    dirty.save(sampleDirty(), kId);
    // The new content fails at the replacing step, after which the old file must still be whole.
    io->failFor(Operation::replace, u"dirtyState.json"_qs, ENOSPC);
    EXPECT_THROW(dirty.save(AutoSyncDirtyState::empty(), kId), Error);
    // Fails before the summary file can exist, so the later load finds none.
    io->failFor(Operation::createFolders, kId, EACCES);
    EXPECT_THROW(summaries.save(sampleSummary(), kId), Error);
    io->clear();
    EXPECT_EQ(dirty.load(kId), sampleDirty());
    EXPECT_FALSE(summaries.load(kId));
}

TEST_F(AutoSyncStateFilesTest, DestinationIdsNameOneFolder)
{
    // The id becomes a folder name, so one such as `..` or `a/b` would lead outside the
    // destination's own folder. State stores throw for it, the summary store reports no summary,
    // and nothing is created on disk.
    for (const QString& id : {u""_qs, u".."_qs, u"a/b"_qs}) {
        EXPECT_THROW(dirty.save(sampleDirty(), id), Error) << qPrintable(id);
        EXPECT_THROW(retry.load(id), Error) << qPrintable(id);
        EXPECT_FALSE(summaries.load(id));
    }
    EXPECT_FALSE(QFileInfo::exists(root.path() + u"/AutoSync"_qs));
}

} // namespace
} // namespace lv::test
