/*
 * Checks the title, enabled state and blocked reason that OnboardingExportActions derives from a
 * destination manager, the state of a record store and the choice to export everything. The
 * fixture puts a folder and a history into a named condition, and the tests then ask for the
 * actions and compare the answers. The store loads asynchronously, so whether a test waits after
 * configure() decides if it sees a loading or a settled history.
 */
#include "ui/settings/onboardingexportactions.h"

#include "destination/destinationmanagerfixture.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "platform/async/manualclock.h"
#include "records/exportrecordstore.h"

#include <QFile>

namespace lv::test {
namespace {

// `removed` differs from `none`: the folder was chosen while it existed and deleted afterwards, so
// the manager still has a selection to report on.
enum class Folder { none, ready, removed, readOnly };
enum class History { unconfigured, loading, ready, failed };

// A real destination manager (its probe scripted for a read-only folder) and a
// real timeline store over temporary folders.
class OnboardingExportActionsTest : public DestinationManagerFixture {
protected:
    void SetUp() override
    {
        DestinationManagerFixture::SetUp();
        store = makeStore();
    }
    std::unique_ptr<ExportRecordStore> makeStore() const
    {
        // Each call gives a store with its own helpers over the same recordsRoot, so files written
        // through an earlier store remain on disk for the next one.
        return std::make_unique<ExportRecordStore>(RecordStoreEnvironment{
            recordsRoot, std::make_shared<ProductionFileIOService>(), std::make_shared<ProductionJSONLRecordLogIO>(),
            std::make_shared<ReconciliationFileChecker>(), std::make_shared<ManualClock>()});
    }
    void TearDown() override
    {
        // Lets a load still in progress finish before the store is destroyed with the fixture.
        run(store->waitUntilSettled());
        lv::test::settle();
    }

    // Returns void because the ASSERT macros used inside can only leave a void function.
    void arrange(Folder folder, History history)
    {
        const QString backups = path("drive/Backups");
        // Must come before useFolder(), so that the probe already answers read-only when the
        // folder is taken into use.
        if (folder == Folder::readOnly)
            probe->setStatus(ExportDestinationStatus::readOnly);
        if (folder != Folder::none)
            useFolder(backups);
        if (folder == Folder::removed) {
            ASSERT_TRUE(QDir(backups).removeRecursively());
            // Asks for a new check explicitly, so the test does not depend on the manager noticing
            // the deletion by itself.
            manager().validate(backups, std::nullopt, {});
            settle();
        }
        if (history == History::failed) {
            // The subfolder has the same name that is passed to configure() below, which is how
            // the store comes upon the damaged snapshot.
            ASSERT_TRUE(QDir().mkpath(recordsRoot + u"/broken"_qs));
            QFile snapshot(recordsRoot + u"/broken/export-records.json"_qs);
            ASSERT_TRUE(snapshot.open(QIODevice::WriteOnly));
            // The array is opened but never closed, so this is not valid JSON and the load has to
            // fail.
            snapshot.write("{\"A1\": [}");
            snapshot.close();
            store->configure(u"broken"_qs);
            run(store->waitUntilSettled());
        } else if (history != History::unconfigured) {
            store->configure(u"D1"_qs);
            // `loading` returns without this wait, leaving the load under way when the caller
            // reads state().
            if (history == History::ready)
                run(store->waitUntilSettled());
        }
    }

    QString recordsRoot = path("state/ExportRecords");
    std::unique_ptr<ExportRecordStore> store;
};

TEST_F(OnboardingExportActionsTest, ThePrimaryButtonMayBePressedOnlyWhenWhatItSaysCanHappen)
{
    const QString loading = u"Loading export history…"_qs;
    const QString unavailable = u"Export history isn’t available. Resolve the export history alert to export."_qs;
    const QString unreachable
        = u"Export folder is unavailable. Reconnect the drive or network share to export."_qs;
    const QString readOnly = u"Export folder is read-only. Allow write access or choose a writable folder."_qs;
    const struct {
        const char* name;
        Folder folder;
        // Decides whether folder and history problems block the button. With false, "read-only
        // folder, months" stays enabled despite a failed history; with true, a read-only folder
        // blocks even when the history is ready. Having no folder at all blocks both choices.
        bool exportAll;
        History history;
        const char* title;
        bool enabled;
        // Empty for enabled rows, but also for the two rows without a folder, which are disabled
        // and give no reason.
        QString reason;
    } cases[] = {
        {"no folder, everything", Folder::none, true, History::ready, "Start Export", false, {}},
        {"no folder, months", Folder::none, false, History::ready, "Continue", false, {}},
        {"folder, months, loading", Folder::ready, false, History::loading, "Continue", true, {}},
        {"read-only folder, months", Folder::readOnly, false, History::failed, "Continue", true, {}},
        {"folder, everything, loading", Folder::ready, true, History::loading, "Start Export", false, loading},
        {"folder, everything, ready", Folder::ready, true, History::ready, "Start Export", true, {}},
        {"folder, everything, failed", Folder::ready, true, History::failed, "Start Export", false, unavailable},
        {"folder, everything, unconfigured", Folder::ready, true, History::unconfigured, "Start Export", false,
         unavailable},
        {"removed folder, everything", Folder::removed, true, History::ready, "Start Export", false, unreachable},
        {"read-only folder, everything", Folder::readOnly, true, History::ready, "Start Export", false, readOnly},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        arrange(row.folder, row.history);
        const auto actions = OnboardingExportActions::of(manager(), store->state(), row.exportAll, false, false);
        EXPECT_EQ(actions.primaryTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(actions.isPrimaryEnabled(), row.enabled);
        EXPECT_EQ(actions.blockedReason().toStdString(), row.reason.toStdString());
        // The loading rows get here with a load in progress; it has to end before the store is
        // replaced.
        run(store->waitUntilSettled());
        // The manager goes before its stored keys are removed below, so the next row's manager
        // starts with no remembered folder.
        m_manager.reset();
        lv::test::settle();
        store = makeStore();
        probe->setStatus(std::nullopt);
        // The "removed folder" row deletes this directory, and the row after it chooses the same
        // path again.
        ASSERT_TRUE(QDir().mkpath(path("drive/Backups")));
        defaults.removeValue(kBookmarkKey);
        defaults.removeValue(kStableIdKey);
    }
}

TEST_F(OnboardingExportActionsTest, AHistoryThatFinishesLoadingEnablesStartExport)
{
    arrange(Folder::ready, History::loading);
    EXPECT_FALSE(OnboardingExportActions::of(manager(), store->state(), true, false, false).isPrimaryEnabled());
    run(store->waitUntilSettled());
    ASSERT_EQ(store->state(), RecordStoreState::ready);
    // Asks again with the same manager and the same choice. Only the store's state has moved on,
    // so it alone accounts for the button becoming enabled.
    EXPECT_TRUE(OnboardingExportActions::of(manager(), store->state(), true, false, false).isPrimaryEnabled());
}

} // namespace
} // namespace lv::test
