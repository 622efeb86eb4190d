/*
 * Checks what a registered observer learns when the library is written to, first by a separate
 * tool process and then by a writer inside the test. Notifications enter through
 * photoLibraryDidChange, which compares the change with the fetch result held so far, queues the
 * difference and moves on to the newer result. The test body takes these out with next and
 * objectDetails, and the mutex guards the data both sides touch. A follower is registered before
 * the writes it should see and unregistered while it still exists.
 */
#include "platform/photos/librarychange.h"
#include "platform/photos/librarychangeobserver.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <condition_variable>
#include <mutex>

namespace lv {
namespace {

using Spec = test::LibraryBuilder::AssetSpec;
using Indexes = QList<qsizetype>;

// Follows one fetch result through every change, as a view would.
class Follower : public LibraryChangeObserver {
public:
    explicit Follower(FetchResult<Asset> observed)
        : m_observed(std::move(observed))
    {
    }

    void photoLibraryDidChange(const LibraryChange& change) override
    {
        std::lock_guard lock(m_mutex);
        // Details come back only when the change touches the observed result. Storing the result
        // after the change makes the next indexes relative to the newest state rather than to the
        // first fetch.
        if (auto details = change.changeDetails(m_observed)) {
            m_observed = details->fetchResultAfterChanges;
            m_details.append(*details);
        }
        for (const Asset& asset : std::as_const(m_tracked)) {
            if (auto details = change.changeDetails(asset))
                m_objectDetails.append(*details);
        }
        m_changed.notify_all();
    }

    // Returns the oldest queued difference, or nothing once the timeout runs out. The predicate is
    // tested before sleeping, so a change that arrived before this call is not missed.
    std::optional<FetchResultChangeDetails<Asset>> next(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [this] { return !m_details.isEmpty(); }))
            return std::nullopt;
        return m_details.takeFirst();
    }
    void track(const Asset& asset)
    {
        std::lock_guard lock(m_mutex);
        m_tracked.append(asset);
    }
    QList<ObjectChangeDetails<Asset>> objectDetails()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_objectDetails, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    FetchResult<Asset> m_observed;
    QList<FetchResultChangeDetails<Asset>> m_details;
    QList<Asset> m_tracked;
    QList<ObjectChangeDetails<Asset>> m_objectDetails;
};

// Gives the tool's exit code, or -1 when it did not start, crashed or ran beyond 30 seconds, so
// comparing with 0 covers those cases too.
int runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(LUMVALE_LIBRARY_TOOL, arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

FetchOptions byDate()
{
    FetchOptions options;
    options.sort = FetchOptions::Sort::creationDateAscending;
    return options;
}

TEST(ChangeObservationTest, changesWrittenByAnotherProcessReachObserversWithinASecond)
{
    test::LibraryBuilder builder;
    const QStringList ids = builder.addAll(
        QList<Spec>{{.creationDate = Date(100)}, {.creationDate = Date(200)}, {.creationDate = Date(300)}});
    const QString importFolder = builder.scratchPath("import");
    QDir().mkpath(importFolder);
    QFile::copy(builder.jpegFile(QSize(4, 4)), importFolder + "/new.jpg");
    const QString edited = builder.jpegFile(QSize(5, 5));

    const auto library = builder.open();
    Follower follower(library->fetchAssets(byDate()));
    library->registerChangeObserver(&follower);

    // Indexes refer to the date order left by the step before. Deleting ids[0] removes index 0 and
    // leaves ids[1] and ids[2] at 0 and 1; the import lands behind them at 2; the edit of ids[2]
    // therefore reports index 1.
    const struct {
        const char* name;
        QStringList arguments;
        Indexes removed, inserted, changed;
    } steps[] = {
        {"favourite", {"favorite", builder.folder(), ids[1]}, {}, {}, {1}},
        {"delete", {"delete", builder.folder(), ids[0]}, {0}, {}, {}},
        {"import of a newer photo", {"import", builder.folder(), importFolder}, {}, {2}, {}},
        {"edit", {"edit", builder.folder(), ids[2], edited}, {}, {}, {1}},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(runTool(step.arguments), 0) << step.name;
        // Started after the tool has exited, so its own run time is not counted against the second
        // allowed for delivery.
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        const auto details = follower.next();
        ASSERT_TRUE(details) << step.name;
        EXPECT_LT(sinceWrite.elapsed(), 1000) << step.name;
        EXPECT_TRUE(details->hasIncrementalChanges);
        EXPECT_EQ(details->removedIndexes, step.removed) << step.name;
        EXPECT_EQ(details->insertedIndexes, step.inserted) << step.name;
        EXPECT_EQ(details->changedIndexes, step.changed) << step.name;
        EXPECT_FALSE(details->hasMoves()) << step.name;
    }
    library->unregisterChangeObserver(&follower);
    ASSERT_EQ(runTool({"favorite", builder.folder(), ids[2]}), 0);
    // The wait is longer than the second within which the earlier steps had to arrive, so a late
    // delivery would still be caught.
    EXPECT_FALSE(follower.next(std::chrono::milliseconds(1200)));
}

TEST(ChangeObservationTest, albumOrderChangesAreMovesAndObjectsTellContentFromProperties)
{
    test::LibraryBuilder builder;
    const QStringList ids = builder.addAll(QList<Spec>{{}, {}, {}, {}});
    LibraryWriter& writer = builder.writer();
    const QString album = writer.createAlbum("Album");
    writer.addToAlbum(album, ids);

    const auto library = builder.open();
    const LibraryCollection collection = library->fetchTopLevelUserCollections().object(0);
    const FetchResult<Asset> all = library->fetchAssets();
    Follower follower(library->fetchAssets(collection));
    for (int i = 0; i < 3; ++i)
        follower.track(all.object(i));
    library->registerChangeObserver(&follower);

    writer.reorderAlbum(album, {ids[3], ids[0], ids[1], ids[2]});
    const auto moved = follower.next();
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->hasMoves());
    // Only the asset that jumped from 3 to 0 counts as moved; the other three merely shift by one
    // place as a result.
    EXPECT_EQ(moved->moves, (QList<std::pair<qsizetype, qsizetype>>{{3, 0}}));
    EXPECT_TRUE(moved->insertedIndexes.isEmpty() && moved->removedIndexes.isEmpty());

    writer.setFavorite(ids[0], true);
    writer.edit(ids[1], {NewResource{AssetResourceType::fullSizePhoto, builder.jpegFile(QSize(3, 3))}});
    writer.deleteAssets({ids[2]});
    QList<ObjectChangeDetails<Asset>> objects;
    QElapsedTimer waited;
    waited.start();
    // The three writes may arrive in one notification or several, so details are gathered until
    // three are there or three seconds pass. The result of next is ignored; it serves as a wait of
    // at most 100 ms.
    while (objects.size() < 3 && waited.elapsed() < 3000) {
        follower.next(std::chrono::milliseconds(100));
        objects += follower.objectDetails();
    }
    QHash<QString, ObjectChangeDetails<Asset>> byId;
    for (const auto& details : objects)
        byId.insert(details.objectBeforeChanges.localIdentifier, details);
    ASSERT_EQ(byId.size(), 3);

    // Setting a favourite alters a property but not the content, an edit alters the content, and a
    // deleted asset has no state afterwards.
    const struct {
        QString id;
        bool contentChanged, deleted;
    } expected[] = {{ids[0], false, false}, {ids[1], true, false}, {ids[2], false, true}};
    for (const auto& e : expected) {
        const auto& details = byId.value(e.id);
        EXPECT_EQ(details.assetContentChanged, e.contentChanged) << qPrintable(e.id);
        EXPECT_EQ(details.objectWasDeleted, e.deleted) << qPrintable(e.id);
        EXPECT_EQ(details.objectAfterChanges.has_value(), !e.deleted) << qPrintable(e.id);
    }
    EXPECT_TRUE(byId.value(ids[0]).objectAfterChanges->isFavorite);
    library->unregisterChangeObserver(&follower);
}

} // namespace
} // namespace lv
