/*
 * Checks when a snapshot read in advance for the next queued job is used, and when the library is
 * read again instead. Most of the tests drive LibrarySnapshotReadAhead over a reader that logs its
 * calls, with the test choosing the key of the next job. The last two run whole export jobs, with
 * the same reader wrapped around the production one. The log is shared by pointer, so it can still
 * be compared after the reader itself is gone.
 */
#include "export/librarysnapshotreadahead.h"

#include "assetexportjobfixture.h"
#include "support/asynctest.h"

#include "photolibrary/libraryassetreading.h"
#include "platform/core/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lv::test {
namespace {

using Key = LibrarySnapshotReadAhead::Key;

QString described(const QString& assetId, bool fallback)
{
    return assetId + (fallback ? u"+fallback"_qs : QString());
}

// Notes every read as "asset" or "asset+fallback" and forwards it; an asset in `failing` fails its read.
class CountingReader : public LibraryAssetReading {
public:
    explicit CountingReader(std::shared_ptr<QStringList> reads, std::shared_ptr<LibraryAssetReading> library = nullptr)
        : m_reads(std::move(reads))
        , m_library(std::move(library))
    {
    }

    // The read is logged before the hook and the failure check. A read that throws therefore still
    // counts, and onRead sees a log that already includes the current read.
    Task<std::optional<LibraryAssetSnapshot>> snapshot(QString assetId, bool fallback) override
    {
        *m_reads << described(assetId, fallback);
        if (onRead)
            onRead(assetId);
        if (failing.contains(assetId))
            throw std::runtime_error("the library is closed");
        if (m_library) {
            auto reading = m_library->snapshot(assetId, fallback);
            co_return co_await std::move(reading);
        }
        // Without a library the snapshot is made up from the request: isLivePhoto carries the
        // fallback flag and hasAdjustments the state of `edited` at this moment, so a test can
        // tell which read a snapshot came from.
        LibraryAssetSnapshot snapshot;
        snapshot.descriptor.id = assetId;
        snapshot.descriptor.isLivePhoto = fallback;
        snapshot.descriptor.hasAdjustments = edited;
        co_return snapshot;
    }

    QSet<QString> failing;
    std::function<void(const QString& assetId)> onRead;
    // Stands for the library's state: an edit made since a read shows in the next one.
    bool edited = false;

private:
    std::shared_ptr<QStringList> m_reads;
    std::shared_ptr<LibraryAssetReading> m_library;
};

// The read ahead over a counting reader; `next` is the job the queue would start next.
struct ReadAheadSubject {
    std::shared_ptr<QStringList> reads = std::make_shared<QStringList>();
    std::shared_ptr<CountingReader> reader = std::make_shared<CountingReader>(reads);
    std::optional<Key> next;
    // The callback captures this and looks at `next` when it is called, so a test can change
    // `next` between reads, but the subject must stay where it was constructed.
    std::unique_ptr<LibrarySnapshotReadAhead> readAhead
        = std::make_unique<LibrarySnapshotReadAhead>(reader, [this] { return next; });

    // A job's read; the read ahead it starts is let run too.
    std::optional<LibraryAssetSnapshot> read(const Key& key)
    {
        std::optional<LibraryAssetSnapshot> snapshot = run(readAhead->snapshot(key));
        settle();
        return snapshot;
    }
};

// The last field tells runs apart: both of these keys belong to run 0, while a key with 1 stands
// for a run started later.
const Key kFirst{u"A"_qs, false, 0};
const Key kSecond{u"B"_qs, false, 0};

TEST(LibrarySnapshotReadAheadTest, EachJobTakesTheSnapshotItsPredecessorReadAhead)
{
    ReadAheadSubject subject;
    subject.next = kSecond;
    EXPECT_EQ(subject.read(kFirst)->descriptor.id, u"A"_qs);
    EXPECT_EQ(*subject.reads, (QStringList{u"A"_qs, u"B"_qs})) << "the job's own read goes first";

    subject.next = Key{u"C"_qs, true, 0};
    const std::optional<LibraryAssetSnapshot> second = subject.read(kSecond);
    // With no next job, taking C starts no further read, so the log ends at three entries.
    subject.next.reset();
    const std::optional<LibraryAssetSnapshot> third = subject.read(Key{u"C"_qs, true, 0});

    EXPECT_EQ(*subject.reads, (QStringList{u"A"_qs, u"B"_qs, u"C+fallback"_qs})) << "each asset read once";
    EXPECT_EQ(second->descriptor.id, u"B"_qs);
    EXPECT_EQ(third->descriptor.id, u"C"_qs);
    EXPECT_TRUE(third->descriptor.isLivePhoto);
}

TEST(LibrarySnapshotReadAheadTest, AJobUnlikeTheOneReadAheadReadsTheLibraryAsItIsNow)
{
    const struct {
        const char* name;
        Key job;
    } cases[] = {
        {"another asset at the front", {u"C"_qs, false, 0}},
        {"the other Live Photo fallback", {u"B"_qs, true, 0}},
        {"a run restarted since", {u"B"_qs, false, 1}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ReadAheadSubject subject;
        subject.next = kSecond;
        subject.read(kFirst);
        // Set only after B was read ahead with `edited` still false, so a snapshot with
        // hasAdjustments true must come from a read made after this line.
        subject.reader->edited = true;
        subject.next.reset();

        const std::optional<LibraryAssetSnapshot> snapshot = subject.read(testCase.job);

        EXPECT_EQ(snapshot->descriptor.id, testCase.job.assetId);
        EXPECT_TRUE(snapshot->descriptor.hasAdjustments) << "read after the change";
        EXPECT_EQ(subject.reads->size(), 3);
        // If the earlier read of B were still kept, this would be served without a read. The log
        // growing from 3 to 4 shows that it is gone.
        subject.read(kSecond);
        EXPECT_EQ(subject.reads->size(), 4) << "the read ahead not taken was dropped";
    }
}

TEST(LibrarySnapshotReadAheadTest, NothingIsReadAheadForAnotherRunOrAfterADrop)
{
    ReadAheadSubject subject;
    subject.next = Key{u"B"_qs, false, 1};
    subject.read(kFirst);
    EXPECT_EQ(*subject.reads, QStringList{u"A"_qs}) << "a stale job reads nothing ahead for the run after it";

    subject.next = kSecond;
    subject.read(kFirst);
    subject.readAhead->drop();
    subject.next.reset();
    subject.read(kSecond);
    // The first A comes from the part with the other run. The second A and the first B are the job
    // and its read ahead, and the last B is read anew because of the drop.
    EXPECT_EQ(*subject.reads, (QStringList{u"A"_qs, u"A"_qs, u"B"_qs, u"B"_qs}));
}

TEST(LibrarySnapshotReadAheadTest, AFailedReadAheadFailsTheJobThatTakesItAsItsOwnReadWould)
{
    ReadAheadSubject subject;
    subject.reader->failing = {u"B"_qs};
    subject.next = kSecond;
    // The failure of B's read does not surface here, where only A is asked for; it waits for the
    // job that takes B.
    subject.read(kFirst);
    subject.next.reset();

    EXPECT_THROW(run(subject.readAhead->snapshot(kSecond)), std::runtime_error);
    // B is listed once: the job gets the error of the read ahead, not of a second attempt.
    EXPECT_EQ(*subject.reads, (QStringList{u"A"_qs, u"B"_qs}));
}

TEST(LibrarySnapshotReadAheadTest, ReadsStillWaitingWhenTheirOwnerEndsReadNothing)
{
    ReadAheadSubject subject;
    subject.next = kSecond;
    Task<std::optional<LibraryAssetSnapshot>> reading = subject.readAhead->snapshot(kFirst);
    // The test gives up its own reference to the reader as well, so that it does not keep the
    // reader alive for the waiting task.
    subject.reader.reset();
    subject.readAhead.reset();

    EXPECT_THROW(run(std::move(reading)), CancellationError);
    EXPECT_EQ(*subject.reads, QStringList{});
}

// The whole export over the real library: the reads a queue of jobs makes.
class LibrarySnapshotReadAheadExportTest : public AssetExportJobFixture {
protected:
    void SetUp() override
    {
        AssetExportJobFixture::SetUp();
        // `counting` stays null until this hook runs, and the hook has to be in place before the
        // manager is first built.
        wrapReader = [this](std::shared_ptr<LibraryAssetReading> production) {
            counting = std::make_shared<CountingReader>(reads, std::move(production));
            return counting;
        };
    }

    std::shared_ptr<QStringList> reads = std::make_shared<QStringList>();
    std::shared_ptr<CountingReader> counting;
};

TEST_F(LibrarySnapshotReadAheadExportTest, AQueueReadsEachAssetOnceAndExportsWhatItRead)
{
    const QString first = library.builder.add({});
    const QString second = library.builder.add({.edited = true});
    const QString third = library.builder.add({});

    exportJobs({job(first), job(second), job(third, may2024(), ExportVersionSelection::edited, true)});

    EXPECT_EQ(*reads, (QStringList{first, second, described(third, true)}));
    EXPECT_EQ(entries(folderOf(may2024())),
              (QStringList{u"IMG_0001 (1).jpg"_qs, u"IMG_0001 (2).JPG"_qs, u"IMG_0001.JPG"_qs}))
        << "the edit of the second asset, as read ahead";
}

TEST_F(LibrarySnapshotReadAheadExportTest, AJobStartedAfterAPauseReadsTheLibraryAgain)
{
    const QString first = library.builder.add({});
    const QString second = library.builder.add({});
    // Called for its effect: building the manager runs wrapReader, which sets `counting` for the
    // line below.
    manager();
    counting->onRead = [this, second](const QString& assetId) {
        // The read ahead of the second asset is log entry 2 and triggers the pause. The repeated
        // read is entry 3 and returns here, so the queue is paused just once.
        if (assetId != second || reads->size() > 2)
            return;
        manager().queueCoordinator().pause();
        // Posted rather than called directly, so that the pause is in force until the main thread
        // gets to its next events.
        postToMainThread([this] { manager().queueCoordinator().resume(); });
    };

    exportJobs({job(first), job(second)});

    EXPECT_EQ(*reads, (QStringList{first, second, second}));
    EXPECT_EQ(entries(folderOf(may2024())).size(), 2);
}

} // namespace
} // namespace lv::test
