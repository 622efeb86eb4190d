/*
 * Exercises the choice of a final name for a staged file: the planner either moves the file to a
 * free name or adopts a file that already holds the same bytes. The tests write real files into a
 * temporary folder, build a request with the fixture, run the planner's task to its end and
 * compare the resulting plan. File access goes through a fake service that records its calls and
 * wraps the handles it opens, so tests can also check what was looked at, read and closed. Two
 * tests skip the folder scan and call the range splitting and the content comparison directly with
 * small chunk sizes.
 */
#include "pipeline/finalnameplanner.h"

#include "persistence/files/destinationio.h"
#include "persistence/files/fileioservice.h"
#include "persistence/files/filereadhandle.h"
#include "platform/core/logger.h"
#include "support/asynctest.h"
#include "support/fakefileioservice.h"
#include "support/mediafixtures.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <mutex>

namespace lv {
namespace {

using namespace test;
using Slot = ExportDestinationResolver::Slot;
using Plan = FinalNamePlanner::Plan;
using Range = FinalNamePlanner::Range;
using Operation = FakeFileIOService::Operation;

constexpr qint64 MiB = 1024 * 1024;

// A handle that counts its reads and closes and can be made to fail its reads.
class RecordingHandle : public FileReadHandle {
public:
    explicit RecordingHandle(std::shared_ptr<FileReadHandle> real) : m_real(std::move(real)) {}

    Task<QByteArray> read(qint64 offset, qint64 length) override
    {
        // Counted before the failure check, so a read that throws still shows up in the count.
        ++reads;
        // The throw happens inside a coroutine, so the error reaches the caller through the task
        // it awaits, as a real read error would.
        if (failsReads)
            throw Error::posix(EIO, QStringLiteral("read"));
        Task<QByteArray> reading = m_real->read(offset, length);
        co_return co_await std::move(reading);
    }
    void close() override
    {
        ++closes;
        m_real->close();
    }

    int reads = 0;
    int closes = 0;
    bool failsReads = false;

private:
    std::shared_ptr<FileReadHandle> m_real;
};

// Stored names as a case-insensitive volume would give them, and recorded handles.
class PlannerFileIO : public FakeFileIOService {
public:
    QString storedName(const QString& path) const override
    {
        // The base is asked even when an override exists, so the call still passes through the
        // fake and a failure set for this operation can surface before the override applies.
        const QString real = FakeFileIOService::storedName(path);
        return storedNames.value(QFileInfo(path).fileName(), real);
    }
    ReadHandlePair openForReading(const QString& first, const QString& second,
                                  std::shared_ptr<DestinationIOExecuting> executor) const override
    {
        auto pair = FakeFileIOService::openForReading(first, second, std::move(executor));
        // The list is changed from a const method that is handed an executor, hence the mutable
        // members and the lock. Tests read the list without the lock, but only after the call that
        // opened the handles has finished.
        std::lock_guard lock(mutex);
        auto staged = std::make_shared<RecordingHandle>(pair.first);
        auto candidate = std::make_shared<RecordingHandle>(pair.second);
        candidate->failsReads = candidateReadsFail;
        handles.append({staged, candidate});
        // The caller gets the same wrappers that are kept in the list, so their counts stay
        // readable after the caller has dropped its own references.
        return {staged, candidate};
    }

    // Keyed by the file name without its folder. A name with no entry keeps the stored name the
    // base reports.
    QHash<QString, QString> storedNames;
    bool candidateReadsFail = false;
    mutable std::mutex mutex;
    mutable QList<std::pair<std::shared_ptr<RecordingHandle>, std::shared_ptr<RecordingHandle>>> handles;
};

// The destination queue, counting the trips made to it.
class TripCountingIO : public DestinationIOExecuting {
public:
    int trips = 0;

protected:
    Task<void> runBlocking(std::function<void()> work) override
    {
        // One unit of work handed to the queue is one trip, however many file operations that work
        // performs.
        ++trips;
        Task<void> running = m_real.run(std::move(work));
        co_await std::move(running);
    }

private:
    DestinationIO m_real {QString::fromLatin1(DestinationIO::kDestinationQueueLabel)};
};

class FinalNamePlannerTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return folder.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const { MediaFixtures::writeBytes(path(name), bytes); }
    std::optional<FileItemIdentity> status(const QString& name) const { return fileIO->fileStatus(path(name)); }

    // The defaults describe the plain case: no name claimed, adoption allowed, no stop. A test
    // changes the returned request when it needs something else.
    FinalNamePlanner::Request request(const QSet<QString>& claimed = {}, bool allowsAdoption = true,
                                      std::function<bool()> stop = [] { return false; })
    {
        FinalNamePlanner::Request request;
        // With this policy the candidates run IMG.jpg, IMG (1).jpg, IMG (2).jpg and so on, which
        // is where the expected names in the tests come from.
        request.slot = {folder.path(), QStringLiteral("IMG.jpg"), Slot::CollisionPolicy::suffix("IMG", "jpg")};
        request.stagedFile = path(kStaged);
        request.allowsAdoption = allowsAdoption;
        request.io = io;
        // The claimed set is copied into the closure, so the request doesn't depend on the
        // caller's set staying alive.
        request.isNameClaimed = [claimed](QString name) -> Task<bool> { co_return claimed.contains(name); };
        request.shouldStop = [stop]() -> Task<bool> { co_return stop(); };
        return request;
    }

    Plan plan(FinalNamePlanner::Request request) { return run(planner.plan(std::move(request))); }

    static inline const QString kStaged = QStringLiteral(".lumvale-staged.tmp");
    QTemporaryDir folder;
    std::shared_ptr<PlannerFileIO> fileIO = std::make_shared<PlannerFileIO>();
    std::shared_ptr<DestinationIO> io
        = std::make_shared<DestinationIO>(QString::fromLatin1(DestinationIO::kDestinationQueueLabel));
    // Must stay below fileIO, because members are initialised in declaration order. It keeps the
    // service it was built with, so a test that replaces fileIO needs its own planner.
    FinalNamePlanner planner {fileIO};
};

TEST(FinalNamePlannerRangesTest, HeadAndTailFirstThenTheMiddleCoveringEveryByteOnce)
{
    // The tail gives way to the head when they would overlap: 1.5 MiB gives a full head and a tail
    // of half a MiB. At 20 MiB the 18 MiB left between the ends split into 8, 8 and 2.
    const struct {
        qint64 size;
        QList<Range> expected;
    } cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {MiB + MiB / 2, {{0, MiB}, {MiB, MiB / 2}}},
        {2 * MiB, {{0, MiB}, {MiB, MiB}}},
        {2 * MiB + 1, {{0, MiB}, {MiB + 1, MiB}, {MiB, 1}}},
        {20 * MiB, {{0, MiB}, {19 * MiB, MiB}, {MiB, 8 * MiB}, {9 * MiB, 8 * MiB}, {17 * MiB, 2 * MiB}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FinalNamePlanner::comparisonRanges(c.size, MiB, 8 * MiB), c.expected) << c.size;

    // With an end chunk of 3 and a middle chunk of 5, sizes 1 to 60 pass through a short head, a
    // short tail, no middle and partial last chunks. A byte covered twice or not at all lowers the
    // number of ones below the size.
    for (qint64 size = 1; size <= 60; ++size) {
        QList<int> covered(size, 0);
        for (const Range& range : FinalNamePlanner::comparisonRanges(size, 3, 5)) {
            for (qint64 byte = range.offset; byte < range.offset + range.length; ++byte)
                ++covered[byte];
        }
        EXPECT_EQ(covered.count(1), size) << size;
    }
}

TEST_F(FinalNamePlannerTest, ARefusedSlotMovesToItsNameWithoutLooking)
{
    write(QStringLiteral("IMG.jpg"), "taken");
    FinalNamePlanner::Request refused = request();
    refused.slot.policy = Slot::CollisionPolicy::refuse(QStringLiteral("IMG"));
    // Throws as soon as it is called, so the test fails if the planner asks about claims for a
    // slot that may not change its name. The existing IMG.jpg must not change the plan either.
    refused.isNameClaimed = [](QString) -> Task<bool> { throw std::logic_error("asked"); };

    EXPECT_EQ(plan(refused), Plan::move(path(QStringLiteral("IMG.jpg"))));
    EXPECT_EQ(fileIO->callCount(Operation::fileStatus), 0);
}

TEST_F(FinalNamePlannerTest, CandidatesAreMovedToOrAdoptedAsTheirStateAllows)
{
    // Sixteen bytes, the same length as "the other bytes!" below, so that case can't be settled by
    // size and has to compare contents.
    const QByteArray bytes = "the staged bytes";
    const QString base = QStringLiteral("IMG.jpg");
    const QString next = QStringLiteral("IMG (1).jpg");
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QSet<QString> claimed;
        bool allowsAdoption;
        QString expectedName;
        bool adopted;
        QString storedName = {};
    };
    // Adoption needs a regular file with a single link, equal contents, no claim on the name and a
    // stored name that differs at most in case. When one of these fails, or can't be established
    // because a call throws, the plan goes on to the next name.
    const Case cases[] = {
        {"empty folder", [] {}, {}, true, base, false},
        {"same size, other content", [&] { write(base, "the other bytes!"); }, {}, true, next, false},
        {"larger, starting with the staged bytes", [&] { write(base, bytes + " and more"); }, {}, true, next, false},
        {"free but claimed", [] {}, {base}, true, next, false},
        {"identical", [&] { write(base, bytes); }, {}, true, base, true, base},
        {"identical but claimed", [&] { write(base, bytes); }, {base}, true, next, false},
        {"identical, adoption not allowed", [&] { write(base, bytes); }, {}, false, next, false},
        {"identical, two links",
         [&] {
             // An ASSERT in these lambdas returns from the lambda only, so after a failed setup
             // the case still runs on to the planner.
             write(base, bytes);
             ASSERT_EQ(::link(qPrintable(path(base)), qPrintable(path("link.jpg"))), 0);
         },
         {}, true, next, false},
        {"symbolic link to an identical file",
         [&] {
             write(QStringLiteral("target"), bytes);
             ASSERT_TRUE(QFile::link(path("target"), path(base)));
         },
         {}, true, next, false},
        {"a folder", [&] { QDir(folder.path()).mkdir(base); }, {}, true, next, false},
        {"identical, stored in other case",
         [&] {
             // The plan keeps the path that was asked for and carries the name as stored beside
             // it, so the two can differ.
             write(base, bytes);
             fileIO->storedNames.insert(base, QStringLiteral("img.JPG"));
         },
         {}, true, base, true, QStringLiteral("img.JPG")},
        {"identical, stored under another name",
         [&] {
             write(base, bytes);
             fileIO->storedNames.insert(base, QStringLiteral("IMG.jpeg"));
         },
         {}, true, next, false},
        {"identical, stored name unreadable",
         [&] {
             write(base, bytes);
             fileIO->setFailure(Operation::storedName, Error::posix(EIO), 1);
         },
         {}, true, next, false},
        {"identical, open fails",
         [&] {
             write(base, bytes);
             fileIO->setFailure(Operation::openForReading, Error::posix(ENOENT), 1);
         },
         {}, true, next, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the case an empty folder. The setup lambdas build their paths when they are
        // called, so they follow the new location.
        folder = QTemporaryDir();
        fileIO->storedNames.clear();
        write(kStaged, bytes);
        c.setUp();
        // Taken after the setup and before planning, because an adopting plan must carry the
        // identity of the file as it was found. It is dereferenced only for adopting cases, where
        // the file exists.
        const auto identity = status(c.expectedName);
        const Plan result = plan(request(c.claimed, c.allowsAdoption));
        if (c.adopted)
            EXPECT_EQ(result, Plan::adopt(path(c.expectedName), c.storedName, *identity));
        else
            EXPECT_EQ(result, Plan::move(path(c.expectedName)));
        // Failures are cleared here so that one set by this case can't leak into the next.
        fileIO->clearFailure(Operation::storedName);
        fileIO->clearFailure(Operation::openForReading);
    }
}

// Both halves expect the next name with nothing opened: two empty files are not treated as a
// match, and without a staged file there is no size to compare with.
TEST_F(FinalNamePlannerTest, EmptyFilesAreNeverAdoptedAndAMissingStagedFileHasNoSize)
{
    write(QStringLiteral("IMG.jpg"), {});
    write(kStaged, {});
    EXPECT_EQ(plan(request()), Plan::move(path(QStringLiteral("IMG (1).jpg"))));
    QFile::remove(path(kStaged));
    EXPECT_EQ(plan(request()), Plan::move(path(QStringLiteral("IMG (1).jpg"))));
    EXPECT_EQ(fileIO->callCount(Operation::openForReading), 0);
}

TEST_F(FinalNamePlannerTest, WhenEveryCandidateIsTakenTheDestinationExists)
{
    write(kStaged, "x");
    FinalNamePlanner::Request everyNameClaimed = request();
    int asked = 0;
    everyNameClaimed.isNameClaimed = [&asked](QString) -> Task<bool> {
        ++asked;
        co_return true;
    };
    try {
        plan(everyNameClaimed);
        // Reached only if a plan came back, since running out of names has to surface as an error.
        FAIL() << "found a name";
    } catch (const Error& error) {
        EXPECT_TRUE(FileIOService::isDestinationExistsError(error));
    }
    // Matches the plain name plus 10000 numbered ones, and shows that the search ends instead of
    // counting on forever.
    EXPECT_EQ(asked, 10001);
}

// Claimed names are skipped without a look at the disk, and unclaimed ones are
// read several in one trip; the staged file is read only to compare with a file
// that may hold its bytes.
TEST_F(FinalNamePlannerTest, ClaimedCandidatesCostNoStatus)
{
    const QSet<QString> claimed {QStringLiteral("IMG.jpg"), QStringLiteral("IMG (2).jpg"), QStringLiteral("IMG (3).jpg")};
    // The last name in each list is also the one the plan must choose. The staged file is looked
    // at only after an existing candidate turns up: 7 bytes against 1 rules it out, names 2 and 3
    // are claimed, and IMG (4).jpg is free.
    const struct {
        const char* name;
        std::optional<QByteArray> foreignFile;
        QStringList looked;
    } cases[] = {
        {"nothing on disk", std::nullopt, {QStringLiteral("IMG (1).jpg")}},
        {"a foreign file of another size",
         QByteArray("another"),
         {QStringLiteral("IMG (1).jpg"), kStaged, QStringLiteral("IMG (4).jpg")}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        // A new fake starts with an empty journal, so the looks counted below belong to this case
        // alone. The fixture's planner would still use the old one.
        fileIO = std::make_shared<PlannerFileIO>();
        const FinalNamePlanner counted {fileIO};
        write(kStaged, "x");
        if (entry.foreignFile)
            write(QStringLiteral("IMG (1).jpg"), *entry.foreignFile);
        FinalNamePlanner::Request asked = request(claimed);
        const auto trips = std::make_shared<TripCountingIO>();
        asked.io = trips;

        const Plan planned = run(counted.plan(asked));

        EXPECT_EQ(planned, Plan::move(path(entry.looked.last())));
        QStringList looked;
        for (const FakeFileIOService::Call& call : fileIO->journal()) {
            if (call.operation == Operation::fileStatus)
                looked << QFileInfo(call.path).fileName();
        }
        EXPECT_EQ(looked, entry.looked);
        // The foreign file is passed over and the next free name found within the same trip,
        // because differing sizes need no reading.
        EXPECT_EQ(trips->trips, 1);
    }
}

TEST_F(FinalNamePlannerTest, AStopBeforeTheFirstChunkClosesBothHandlesUnread)
{
    write(kStaged, "same bytes");
    write(QStringLiteral("IMG.jpg"), "same bytes");
    // Equal sizes lead the planner to open both files, and the stop is asked for before the first
    // read. The cancellation has to leave plan as an exception, not as a move to another name.
    EXPECT_THROW(plan(request({}, true, [] { return true; })), CancellationError);
    ASSERT_EQ(fileIO->handles.size(), 1);
    for (const auto& handle : {fileIO->handles[0].first, fileIO->handles[0].second}) {
        EXPECT_EQ(handle->reads, 0);
        // Exactly one close, so both a leaked handle and a second close would fail.
        EXPECT_EQ(handle->closes, 1);
    }
}

TEST_F(FinalNamePlannerTest, AnUnreadableCandidateCountsAsDifferentAndIsLoggedOnce)
{
    write(kStaged, "same bytes");
    write(QStringLiteral("IMG.jpg"), "same bytes");
    fileIO->candidateReadsFail = true;
    // Recent entries are shared by the whole process, so lines logged by earlier tests must go
    // before counting.
    Logger::clearRecentEntries();

    EXPECT_EQ(plan(request()), Plan::move(path(QStringLiteral("IMG (1).jpg"))));
    int lines = 0;
    for (const LogEntry& entry : Logger::recentEntries())
        lines += entry.category == u"FinalNamePlanner" && entry.message.startsWith(u"Could not compare with ");
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(fileIO->handles[0].second->closes, 1);
}

TEST_F(FinalNamePlannerTest, ComparisonStopsAtTheFirstDifferenceAndAsksToStopEvery32Units)
{
    // Chunks of 1 and 8 with a stop check every 32, as 1 MiB, 8 MiB and 32 MiB scaled down.
    const FinalNamePlanner scaled(fileIO, 1, 8, 32);
    QByteArray bytes(100, 'a');
    write(kStaged, bytes);
    // A change in the last byte is found on the second read because the tail follows the head.
    // Identical files take 15 reads: two ends of 1 byte, then 98 bytes as twelve chunks of 8 and
    // one of 2.
    const struct {
        const char* name;
        qsizetype changed;
        bool identical;
        int reads;
    } cases[] = {{"first byte", 0, false, 1}, {"last byte", 99, false, 2}, {"identical", -1, true, 15}};
    for (const auto& c : cases) {
        QByteArray other = bytes;
        if (c.changed >= 0)
            other[c.changed] = 'b';
        write(QStringLiteral("other"), other);
        auto [staged, candidate] = fileIO->openForReading(path(kStaged), path("other"), io);
        // Opening through the fake has just appended this pair, so the last entry holds the
        // counters behind the two handles.
        auto recorded = fileIO->handles.last();
        QList<int> stopChecks;
        auto shouldStop = [&stopChecks, recorded]() -> Task<bool> {
            // Notes how many reads of the staged file had happened at the time of the question,
            // which places the stop checks among the reads.
            stopChecks.append(recorded.first->reads);
            co_return false;
        };
        EXPECT_EQ(run(scaled.contentsMatch(staged, candidate, path("other"), 100, shouldStop)), c.identical) << c.name;
        EXPECT_EQ(recorded.first->reads, c.reads) << c.name;
        EXPECT_EQ(recorded.second->reads, c.reads) << c.name;
        if (c.identical) {
            // The first check comes before any read. Six reads make 1 + 1 + 4 * 8 = 34 bytes,
            // passing 32, and every four further chunks of 8 add another 32, giving 10 and 14. The
            // last 2 bytes bring no further check.
            EXPECT_EQ(stopChecks, QList<int>({0, 6, 10, 14}));
        }
        // The test opened these handles itself, so it closes them before removing the file.
        staged->close();
        candidate->close();
        QFile::remove(path("other"));
    }
}

} // namespace
} // namespace lv
