/*
 * Checks the guard that ties an export to the folder, store destination and queue run it began
 * with. Resolving takes a snapshot of these, and later checks compare the snapshot with the
 * current state, reporting a mismatch as a cancellation. The fakes are plain mutable fields, so a
 * test resolves a context, changes one field and asks again. Two special states are covered as
 * well: a queue that no longer exists, and a guard that has been detached.
 */
#include "pipeline/exportdestinationcontextguard.h"

#include "destination/exportdestination.h"
#include "persistence/files/destinationio.h"
#include "pipeline/exportqueuecoordinating.h"
#include "platform/async/spawn.h"
#include "platform/core/error.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// The selected folder and directory access of a destination, set by the test.
class FakeDestination : public ExportDestination {
public:
    std::optional<QString> selectedFolderURL() const override { return folder; }
    bool canExport() const override { return folder.has_value(); }
    std::optional<QString> accessedFolderURL() override { return folder; }
    void endFolderAccess(const QString&) override {}
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64 generation) override
    {
        // Noted before the error is raised, so that a failed attempt counts as an access too.
        accessGenerations.append(generation);
        if (accessError)
            accessError->raise();
        return nullptr;
    }
    void clearDirectoryAccess() override {}
    Task<bool> checkRootIdentity() override { co_return true; }
    Task<void> verifyDestinationBeforeExport() override { co_return; }

    std::optional<QString> folder = QStringLiteral("/backup");
    std::optional<Error> accessError;
    QList<qint64> accessGenerations;
};

class FakeQueue : public ExportQueueCoordinating {
public:
    qint64 generation() const override { return currentGeneration; }
    std::shared_ptr<MeasurementJob> currentMeasurementJob() const override { return nullptr; }
    bool isCurrent(const std::shared_ptr<MeasurementJob>&) const override { return false; }
    std::shared_ptr<MeasurementStage> beginStage(const std::shared_ptr<MeasurementJob>&) override { return nullptr; }
    void endStage(const std::shared_ptr<MeasurementStage>&) override {}
    void completion(const std::shared_ptr<MeasurementJob>&) override {}

    // Matches the generation the tests resolve with; any other value stands for a different run.
    qint64 currentGeneration = 7;
};

class ExportDestinationContextGuardTest : public ::testing::Test {
protected:
    // Builds a new guard on each call from the queue pointer as it is at that moment, so a test
    // that resets the queue gets a guard without one. The store ids are read through the callback
    // when a check runs, so later changes to them are seen.
    ExportDestinationContextGuard guard()
    {
        return ExportDestinationContextGuard(queue, destination,
                                             [this](bool isCollection) {
                                                 return isCollection ? collectionStoreId : timelineStoreId;
                                             },
                                             io);
    }
    bool isCurrent(const ExportDestinationContext& context, const ExportPlacement& placement)
    {
        try {
            test::run(guard().ensureContextIsCurrent(context, placement));
            return true;
        } catch (const CancellationError&) {
            return false;
        }
    }
    static ExportPlacement placement(ExportPlacement::Kind kind)
    {
        ExportPlacement placement;
        placement.kind = kind;
        return placement;
    }

    std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>();
    FakeDestination destination;
    std::optional<QString> timelineStoreId = QStringLiteral("DEST-1");
    // Left empty so that album placements resolve to a context without a destination id.
    std::optional<QString> collectionStoreId;
    const std::shared_ptr<DestinationIO> io = std::make_shared<DestinationIO>(QStringLiteral("context-test-io"));
    const ExportPlacement timeline = placement(ExportPlacement::Kind::timeline);
    const ExportPlacement album = placement(ExportPlacement::Kind::album);
};

TEST_F(ExportDestinationContextGuardTest, AResolvedContextNotesTheFolderTheStoresDestinationAndTheRun)
{
    const ExportDestinationContext context = test::run(guard().resolveContext(timeline, 7));
    EXPECT_EQ(context.root, QStringLiteral("/backup"));
    EXPECT_EQ(context.destinationId, QStringLiteral("DEST-1"));
    EXPECT_EQ(context.generation, 7);
    EXPECT_EQ(context.io, io);
    EXPECT_EQ(destination.accessGenerations, QList<qint64> {7});

    const ExportDestinationContext collection = test::run(guard().resolveContext(album, 7));
    // A store without an id does not stop the resolving; the absence itself is noted in the
    // context.
    EXPECT_EQ(collection.destinationId, std::nullopt);
}

TEST_F(ExportDestinationContextGuardTest, ResolvingFailsForAnotherRunNoFolderOrAnAccessError)
{
    EXPECT_THROW(test::run(guard().resolveContext(timeline, 6)), CancellationError);
    destination.folder.reset();
    EXPECT_THROW(test::run(guard().resolveContext(timeline, 7)), CancellationError);
    destination.folder = QStringLiteral("/backup");
    // The folder is put back first, since without one the guard would give up before it reached
    // the directory access.
    destination.accessError = Error(QStringLiteral("ExportDestination"), 3, QStringLiteral("unreachable"));
    EXPECT_THROW(test::run(guard().resolveContext(timeline, 7)), Error);
    // Three attempts but one access: the wrong run and the missing folder were both refused before
    // the destination was asked.
    EXPECT_EQ(destination.accessGenerations, (QList<qint64> {7}));
}

TEST_F(ExportDestinationContextGuardTest, AContextIsStaleOnceAnyOfItsPartsMovedOn)
{
    const ExportDestinationContext context = test::run(guard().resolveContext(timeline, 7));
    const struct {
        const char* name;
        std::function<void()> change;
        bool current;
    } cases[] = {
        {"unchanged", [] {}, true},
        {"a new run", [this] { queue->currentGeneration = 8; }, false},
        {"queue gone, other run",
         [this] {
             queue->currentGeneration = 8;
             queue.reset();
         },
         true},
        {"another folder", [this] { destination.folder = QStringLiteral("/other"); }, false},
        {"no folder", [this] { destination.folder.reset(); }, false},
        {"store for another destination", [this] { timelineStoreId = QStringLiteral("DEST-2"); }, false},
        {"store unconfigured", [this] { timelineStoreId.reset(); }, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // This copy also keeps the queue object alive while an entry resets the fixture's pointer,
        // so it can be put back afterwards.
        const auto savedQueue = queue;
        const auto savedFolder = destination.folder;
        const auto savedId = timelineStoreId;
        entry.change();
        EXPECT_EQ(isCurrent(context, timeline), entry.current);
        // The pointer has to be restored before the generation is set through it, as it may be
        // null at this point.
        queue = savedQueue;
        queue->currentGeneration = 7;
        destination.folder = savedFolder;
        timelineStoreId = savedId;
    }
}

TEST_F(ExportDestinationContextGuardTest, TwoAbsentDestinationIdsAreEqualAndOneAbsentIsNot)
{
    const ExportDestinationContext context = test::run(guard().resolveContext(album, 7));
    EXPECT_TRUE(isCurrent(context, album));
    // Run and folder are unchanged here; the context fails only because it has no id while the
    // timeline store has DEST-1.
    EXPECT_FALSE(isCurrent(context, timeline));
}

TEST_F(ExportDestinationContextGuardTest, ACancelledTaskIsStaleWhileTheQueueLives)
{
    const ExportDestinationContext context = test::run(guard().resolveContext(timeline, 7));
    // Runs the check in a task of its own that is cancelled before it is awaited, so the
    // cancellation is already in place when the guard looks. The result is false if the check
    // threw a cancellation and true if it completed.
    const auto cancelledCheck = [&]() -> Task<bool> {
        TaskHandle<void> check = spawn([&]() -> Task<void> {
            co_await guard().ensureContextIsCurrent(context, timeline);
        });
        check.cancel();
        try {
            co_await check.value();
        } catch (const CancellationError&) {
            co_return false;
        }
        co_return true;
    };
    EXPECT_FALSE(test::run(cancelledCheck()));
    queue.reset();
    // With the queue gone the same cancelled task passes, so cancellation counts only as long as
    // there is a queue.
    EXPECT_TRUE(test::run(cancelledCheck()));
}

// What its exporter's jobs still check once the exporter is gone.
TEST_F(ExportDestinationContextGuardTest, ADetachedGuardFailsEveryCheckEvenWithTheQueueGone)
{
    // Kept in a variable because detaching affects this one object; another call to guard() would
    // return one that is still attached.
    ExportDestinationContextGuard detached = guard();
    const ExportDestinationContext context = test::run(detached.resolveContext(timeline, 7));
    detached.detach();
    // A missing queue alone would let the run check pass, so the failures below can come only from
    // the detaching.
    queue.reset();

    EXPECT_THROW(detached.checkRun(7, false), CancellationError);
    EXPECT_THROW(detached.checkContext(context, timeline, false), CancellationError);
    EXPECT_THROW(test::run(detached.resolveContext(timeline, 7)), CancellationError);
    // The single 7 comes from the context resolved before the detaching.
    EXPECT_EQ(destination.accessGenerations, QList<qint64> {7}) << "no directory access once detached";
}

} // namespace
} // namespace lv
