/*
 * Tests the model behind the month pane without a widget: how a load fills its list in batches,
 * how a reload swaps the list, and how the selection and the preheated window follow. A test
 * either runs a load to its end and reads the signals and state, or holds the batches back and
 * steps through the load with settle. The model serves one scope at a time, and a newer load, a
 * reload or a cancel takes over from what is still arriving. ScriptedLibrary stands between model
 * and library, so that a test can supply the batches itself.
 */
#include "ui/library/monthviewmodel.h"

#include "libraryviewfixture.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;

const PhotoFetchScope kMarch = PhotoFetchScope::timeline(2024, 3);
// Empty unless a test adds photos, as the fixture fills March only.
const PhotoFetchScope kApril = PhotoFetchScope::timeline(2024, 4);

QStringList idsOf(const QList<AssetDescriptor>& assets)
{
    QStringList ids;
    for (const AssetDescriptor& asset : assets)
        ids << asset.id;
    return ids;
}

// A model whose preheating has ended when it goes, so that no loop outlives the service.
struct DrainedModel : MonthViewModel {
    using MonthViewModel::MonthViewModel;
    // A derived destructor runs before that of its base, so the model's thumbnail assets still
    // exist while the last update runs.
    ~DrainedModel() override
    {
        thumbnailAssets().setActive(false);
        run(thumbnailAssets().update({}));
    }
};

class MonthViewModelTest : public ::testing::Test {
protected:
    // 453 photos make two full batches of 200 and one of 53, and they fit inside the preheating
    // limit of 500.
    void SetUp() override { march = test::addPlainMonth(library.builder.writer(), 2024, 3, 453); }

    // The order of these members matters. The time zone is set before the library is made, and
    // service refers to library.manager, so it is made after the library and destroyed before it.
    test::TimeZoneScope zone{"UTC"};
    test::ManagerFixture library;
    test::ScriptedLibrary service{library.manager};
    QStringList march;
};

TEST_F(MonthViewModelTest, ALoadArrivesInBatchesSelectsTheFirstAssetAndPreheatsTheWholeMonth)
{
    DrainedModel model(library.manager);
    QList<qsizetype> batches;
    QList<bool> loadingAfterBatch;
    QList<std::optional<QString>> selectedAfterBatch;
    QObject::connect(&model, &MonthViewModel::assetsAppended, [&](qsizetype first, qsizetype last) {
        // Both ends are inclusive: rows 400 to 452 give 452 - 400 + 1 = 53.
        batches << last - first + 1;
    });
    QObject::connect(&model, &MonthViewModel::assetsChanged, [&] {
        // Read inside the signal, since the state after the load would hide the order. By the time
        // the first batch is announced, the loading flag is down and the first photo is selected.
        loadingAfterBatch << model.isLoading();
        selectedAfterBatch << model.selectedAssetId();
    });
    QList<qsizetype> windowAtEvent;
    QObject::connect(&model, &MonthViewModel::selectionChanges,
                     [&] { windowAtEvent << model.thumbnailAssets().window().size(); });

    run(model.load(kMarch));

    EXPECT_EQ(batches, (QList<qsizetype>{200, 200, 53}));
    // The clearing of the old list, then the three batches.
    ASSERT_EQ(loadingAfterBatch.size(), 3);
    EXPECT_EQ(loadingAfterBatch, (QList<bool>{false, false, false}));
    EXPECT_EQ(selectedAfterBatch.first(), march.first());
    EXPECT_EQ(idsOf(model.assets()), march);
    EXPECT_TRUE(model.hasCompleteSnapshot());
    EXPECT_FALSE(model.isLoading());
    // One event per batch, then one once all 453 are preheated.
    ASSERT_EQ(windowAtEvent.size(), 4);
    // No visible tiles have been reported, so the window is the first 500 assets, which holds the
    // whole month.
    EXPECT_EQ(windowAtEvent.last(), 453);
}

TEST_F(MonthViewModelTest, AReloadReplacesTheListOnceAndKeepsTheSelectionWhileAnotherMonthsChangeLeavesItSilent)
{
    DrainedModel model(library.manager);
    run(model.load(kMarch));
    model.setSelectedAssetId(march[5]);
    LibraryWriter& writer = library.builder.writer();
    NewAsset added;
    added.creationDate = test::dayIn(2024, 3, 20);
    const QString addedId = writer.addAsset(added);
    writer.edit(march[7], {NewResource{AssetResourceType::fullSizePhoto, library.builder.jpegFile(QSize(8, 6)),
                                       QStringLiteral("FullSizeRender.jpg"), QStringLiteral("public.jpeg")}});
    // The first load may have left March in the manager's caches. Dropping them makes the reload
    // read the addition and the edit.
    library.manager.invalidateCaches(std::nullopt, std::nullopt);

    QSignalSpy replaced(&model, &MonthViewModel::assetsReplaced);
    QSignalSpy selection(&model, &MonthViewModel::selectedAssetIdChanged);
    run(model.reload(kMarch));

    EXPECT_EQ(replaced.count(), 1);
    // Keeping the selection means silence, not a signal that repeats the same id.
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(model.selectedAssetId(), march[5]);
    ASSERT_EQ(model.assets().size(), 454);
    EXPECT_TRUE(model.assets().at(model.indexOf(march[7])).hasAdjustments);
    EXPECT_GE(model.indexOf(addedId), 0);

    test::addPlainMonth(writer, 2024, 4, 2);
    library.manager.invalidateCaches(std::nullopt, std::nullopt);
    QSignalSpy changed(&model, &MonthViewModel::assetsChanged);
    QSignalSpy events(&model, &MonthViewModel::selectionChanges);
    run(model.reload(kMarch));
    // March comes back as it was, so the list sends no signal, while selectionChanges is still
    // sent once for the reload.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(events.count(), 1);

    // A reload without the selected asset moves the selection to the first one.
    writer.deleteAssets({march[5]});
    library.manager.invalidateCaches(std::nullopt, std::nullopt);
    run(model.reload(kMarch));
    ASSERT_EQ(model.indexOf(march[5]), -1);
    EXPECT_EQ(model.selectedAssetId(), model.assets().first().id);
}

TEST_F(MonthViewModelTest, AfterTheUserClearsTheSelectionReloadsSelectNothingUntilTheScopeChanges)
{
    DrainedModel model(library.manager);
    run(model.load(kMarch));
    model.clearSelection();
    run(model.reload(kMarch));
    EXPECT_EQ(model.selectedAssetId(), std::nullopt);
    // There are two kinds of nothing here. An empty SelectionUpdate says to select no photo, even
    // though one is preferred; std::nullopt, as below, says that there is no update to make.
    EXPECT_EQ(model.selectionUpdate(kMarch, march.first()), MonthViewModel::SelectionUpdate{});

    // Loading another month forgets that the user cleared the selection, and from then on a
    // question about March gets no update.
    run(model.load(kApril));
    EXPECT_FALSE(model.userClearedSelection());
    EXPECT_EQ(model.selectionUpdate(kMarch, std::nullopt), std::nullopt);
}

// Batches the test hands out one by one.
struct HeldStreams {
    // One entry for each request, in the order they are made: index 0 is the first load and index
    // 1 the request that interrupts it.
    QList<PhotoLibraryService::AssetBatches::Continuation> continuations;
    QList<PhotoFetchScope> scopes;

    PhotoLibraryService::AssetBatches make(const PhotoLibraryQuery& query)
    {
        auto [stream, continuation] = PhotoLibraryService::AssetBatches::make();
        continuations << continuation;
        scopes << query.scope;
        // A structured binding is not moved implicitly on return, so the move is written out.
        return std::move(stream);
    }
};

// Ids are the prefix and a number from 0, such as "a-0" and "a-1". With a prefix for each batch, a
// test can tell where an asset in the list came from.
QList<AssetDescriptor> descriptors(const QString& prefix, int count)
{
    QList<AssetDescriptor> assets;
    for (int n = 0; n < count; ++n)
        assets.append(AssetDescriptor{prefix + QString::number(n), test::dayIn(2024, 3), AssetMediaType::image});
    return assets;
}

TEST_F(MonthViewModelTest, TheLaterRequestWinsAndTheEarlierDropsWhatItStillReceives)
{
    const struct {
        const char* name;
        // Runs while the first load of March has applied one batch of 200.
        std::function<void(MonthViewModel&, QList<TaskHandle<void>>&)> interrupt;
        // What the first stream still delivers afterwards.
        bool firstStreamFails;
        qsizetype assets;
        bool complete;
        std::optional<PhotoFetchScope> scope;
    } cases[] = {
        {"a load of April", [](MonthViewModel& model, QList<TaskHandle<void>>& tasks) {
             tasks << spawn([&model] { return model.load(kApril); });
         }, false, 3, true, kApril},
        {"a reload of March", [](MonthViewModel& model, QList<TaskHandle<void>>& tasks) {
             tasks << spawn([&model] { return model.reload(kMarch); });
         }, true, 3, true, kMarch},
        {"cancelLoading", [](MonthViewModel& model, QList<TaskHandle<void>>&) { model.cancelLoading(); }, true, 200,
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldStreams held;
        service.batches = [&](const PhotoLibraryQuery& query, qint64) { return held.make(query); };
        DrainedModel model(service);
        QSignalSpy errors(&model, &MonthViewModel::errorMessageChanged);
        QList<TaskHandle<void>> tasks{spawn([&model] { return model.load(kMarch); })};
        // Lets the load run up to its request; until then held.continuations is empty.
        test::settle();
        held.continuations[0].yield(descriptors(QStringLiteral("first-"), 200));
        test::settle();
        ASSERT_EQ(model.assets().size(), 200);

        c.interrupt(model, tasks);
        test::settle();
        // Sent after the interruption under ids of its own, so that a single photo slipping into
        // the list would be noticed.
        held.continuations[0].yield(descriptors(QStringLiteral("late-"), 200));
        c.firstStreamFails ? held.continuations[0].finish(PhotoLibraryError::assetUnavailable())
                           : held.continuations[0].finish();
        if (held.continuations.size() > 1) {
            held.continuations[1].yield(descriptors(QStringLiteral("second-"), 3));
            held.continuations[1].finish();
        }
        // The overtaken load has to end too. A task still running after this round would use a
        // model that is gone.
        for (const TaskHandle<void>& task : tasks)
            run(task.value());

        EXPECT_EQ(model.assets().size(), c.assets);
        EXPECT_EQ(model.hasCompleteSnapshot(), c.complete);
        EXPECT_EQ(model.currentScope(), c.scope);
        // Two of the cases end the first stream with an error, which must not surface once that
        // load has been overtaken or cancelled.
        EXPECT_EQ(errors.count(), 0);
        EXPECT_FALSE(idsOf(model.assets()).join(u',').contains(QStringLiteral("late-")));
    }
}

TEST_F(MonthViewModelTest, AReloadOfAnotherScopeOrAfterCancellingChangesNothing)
{
    int requests = 0;
    service.batches = [&](const PhotoLibraryQuery& query, qint64 size) {
        ++requests;
        return library.manager.assetBatches(query, size);
    };
    DrainedModel model(service);
    run(model.load(kMarch));
    // April is not the current scope, so this reload ends without asking the library.
    run(model.reload(kApril));
    model.cancelLoading();
    // After the cancel there is no current scope, so even March is turned down, and so is the
    // report of a visible tile below. The request count stays at the 1 of the first load.
    run(model.reload(kMarch));
    run(model.updateVisibleAssets({march.first()}));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(model.assets().size(), 453);
    EXPECT_EQ(model.visibleAssetIds(), std::nullopt);
}

TEST_F(MonthViewModelTest, AFailureAfterTwoBatchesKeepsThemAndReportsTheErrorWithoutAnEvent)
{
    service.batches = [](const PhotoLibraryQuery&, qint64) {
        // The final true makes the stream end in an error after its two batches.
        return test::scriptedBatches({descriptors(QStringLiteral("a-"), 200), descriptors(QStringLiteral("b-"), 200)},
                                     true);
    };
    DrainedModel model(service);
    QSignalSpy events(&model, &MonthViewModel::selectionChanges);
    run(model.load(kMarch));
    EXPECT_EQ(model.assets().size(), 400);
    EXPECT_EQ(model.errorMessage(), describeError(PhotoLibraryError::assetUnavailable()));
    EXPECT_FALSE(model.hasCompleteSnapshot());
    EXPECT_FALSE(model.isLoading());
    // One event for each batch that arrived and none for the failure.
    EXPECT_EQ(events.count(), 2);
}

TEST(MonthViewModelCachingWindowTest, ReachesTwentyFourAroundTheVisibleTilesAndNeverBeyondFiveHundred)
{
    const QList<AssetDescriptor> assets = descriptors(QStringLiteral("a"), 1200);
    const MonthViewModel::Indices indices = MonthViewModel::indicesOf(assets);
    auto ids = [](std::initializer_list<int> positions) {
        QStringList list;
        for (int position : positions)
            list << QStringLiteral("a%1").arg(position);
        return list;
    };
    // The window runs from 24 before the first visible position to 24 after the last, cut at the
    // ends of the list and at 500 assets. Positions 10 and 30 give 0 to 54, which is 55. Positions
    // 600 and 700 give 576 to 724, which is 149, in whichever order they are reported. Positions 0
    // and 900 would give 925 and are cut to 500, and 1190 and 1199 give 1166 to 1199, which is 34.
    const struct {
        const char* name;
        // Without a value there has been no report yet, and the window starts at the head of the
        // list. An empty list is a report that nothing is visible, and gives an empty window.
        std::optional<QStringList> visible;
        qsizetype first;
        qsizetype count;
    } cases[] = {
        {"no report yet", std::nullopt, 0, 500},
        {"positions 10 to 30", ids({10, 20, 30}), 0, 55},
        {"positions 600 to 700", ids({700, 600}), 576, 149},
        {"positions 0 and 900", ids({0, 900}), 0, 500},
        {"the last tiles", ids({1190, 1199}), 1166, 34},
        {"none loaded", QStringList{QStringLiteral("elsewhere")}, 0, 0},
        {"an empty report", QStringList{}, 0, 0},
    };
    for (const auto& c : cases) {
        const QList<AssetDescriptor> window = MonthViewModel::cachingWindow(assets, indices, c.visible);
        EXPECT_EQ(window.size(), c.count) << c.name;
        // An empty window has no first asset, so the expected first position is not looked at for
        // those cases.
        if (!window.isEmpty()) {
            EXPECT_EQ(window.first().id, assets.at(c.first).id) << c.name;
        }
    }
}

TEST_F(MonthViewModelTest, SelectionUpdatesWaitForAPreferredAssetUntilTheMonthIsComplete)
{
    HeldStreams held;
    service.batches = [&](const PhotoLibraryQuery& query, qint64) { return held.make(query); };
    DrainedModel model(service);
    TaskHandle<void> loading = spawn([&model] { return model.load(kMarch); });
    test::settle();
    const QList<AssetDescriptor> first = descriptors(QStringLiteral("a-"), 2);
    held.continuations[0].yield(first);
    test::settle();
    const QString later = QStringLiteral("b-0");

    // b-0 may still come while the stream is open, so the model waits instead of settling on
    // another photo.
    EXPECT_EQ(model.selectionUpdate(kMarch, later), std::nullopt);
    EXPECT_EQ(model.selectionUpdate(kMarch, first[1].id), MonthViewModel::SelectionUpdate{first[1]});
    EXPECT_EQ(model.selectionUpdate(kMarch, std::nullopt), MonthViewModel::SelectionUpdate{first[0]});
    EXPECT_EQ(model.selectionUpdate(kApril, std::nullopt), std::nullopt);

    held.continuations[0].finish();
    run(loading.value());
    // With the stream finished b-0 can no longer come, and the first photo takes its place.
    EXPECT_EQ(model.selectionUpdate(kMarch, later), MonthViewModel::SelectionUpdate{first[0]});
}

} // namespace
} // namespace lv
