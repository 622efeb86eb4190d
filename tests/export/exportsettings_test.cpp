/*
 * Checks how the export manager reads, stores and publishes its settings, and how it reports run
 * and import state. Stored values go into a fake defaults store before the manager is asked for,
 * and setters are judged by what they leave there, by the trace of the record store and by the
 * signals and publishers. Run state is derived from an optional run context and the queue, with
 * the context taking precedence. The import tests change a fake import's values and read them back
 * through the manager or its import host.
 */
#include "exportmanagerfixture.h"

#include "platform/async/spawn.h"

#include <QSignalSpy>

namespace lv {
namespace {

using test::ExportManagerFixture;

struct SettingsReadCase {
    const char* name;
    // Raw keys and values, so that a row can hold misspelt keys and values of the wrong type.
    QVariantMap stored;
    QStringList arguments;
    ExportVersionSelection selection;
    bool convert;
    bool paired;
    ExportVideoLayout layout;
    bool watchdog;
};

class ExportSettingsReadTest : public ExportManagerFixture,
                                      public ::testing::WithParamInterface<SettingsReadCase> {};

TEST_P(ExportSettingsReadTest, ReadsTheStoredFormsAndFallsBackOnAnythingElse)
{
    const SettingsReadCase& c = GetParam();
    // Everything is stored before manager() is called, so that the manager meets these values when
    // it starts.
    for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
        defaults.setValue(it.key(), it.value());
    ExportManager& exporter = manager(c.arguments);
    EXPECT_EQ(exporter.versionSelection(), c.selection);
    EXPECT_EQ(exporter.convertHEICToJPEG(), c.convert);
    EXPECT_EQ(exporter.livePhotosPairedExport(), c.paired);
    EXPECT_EQ(exporter.videoLayout(), c.layout);
    EXPECT_EQ(exporter.isWatchdogEnabled(), c.watchdog);
    // Not a setting of its own: it follows from the selection.
    EXPECT_EQ(exporter.includesOriginals(), c.selection == ExportVersionSelection::editedWithOriginals);
    // The conversion flag is handed to the record store exactly once at the start, also when it is
    // false. The trace shows it as a digit, so true reads "convert 1".
    EXPECT_EQ(records.trace, QStringList{QStringLiteral("convert %1").arg(c.convert)});
}

// Anything but an exact match falls back to the default. "Subfolder" with a capital gives flat,
// the number 1 as a layout gives flat, and the string "false" leaves conversion off. The last row
// turns the watchdog on by launch argument with nothing stored.
INSTANTIATE_TEST_SUITE_P(Table, ExportSettingsReadTest,
    ::testing::Values(
        SettingsReadCase{"Empty", {}, {}, ExportVersionSelection::edited, false, false, ExportVideoLayout::flat, false},
        SettingsReadCase{"EveryKeySet",
            {{"exportVersionSelection", "editedWithOriginals"}, {"exportConvertHEICToJPEG", true},
                {"livePhotosPairedExport", true}, {"exportVideoLayout", "subfolder"}, {"exportWatchdogEnabled", true}},
            {}, ExportVersionSelection::editedWithOriginals, true, true, ExportVideoLayout::subfolder, true},
        SettingsReadCase{"UnknownStringsAreMatchedExactly",
            {{"exportVersionSelection", "EditedWithOriginals"}, {"exportVideoLayout", "Subfolder"}}, {},
            ExportVersionSelection::edited, false, false, ExportVideoLayout::flat, false},
        SettingsReadCase{"MisspeltKeysAreIgnored",
            {{"exportVersionSelections", "editedWithOriginals"}, {"exportConvertHeicToJpeg", true},
                {"livePhotoPairedExport", true}, {"exportVideoLayouts", "subfolder"}},
            {}, ExportVersionSelection::edited, false, false, ExportVideoLayout::flat, false},
        SettingsReadCase{"WronglyTyped",
            {{"exportVersionSelection", true}, {"exportVideoLayout", 1}, {"exportConvertHEICToJPEG", "false"},
                {"livePhotosPairedExport", 0}},
            {}, ExportVersionSelection::edited, false, false, ExportVideoLayout::flat, false},
        SettingsReadCase{"WatchdogByLaunchArgument", {}, {"lumvale", "--export-watchdog"},
            ExportVersionSelection::edited, false, false, ExportVideoLayout::flat, true}),
    [](const auto& info) { return std::string(info.param.name); });

using ExportSettingsTest = ExportManagerFixture;

// The keys and strings are spelled out here on purpose. They are the stored format, so a renamed
// enum value or key would lose settings saved earlier, and this test would fail.
TEST_F(ExportSettingsTest, SettersStoreTheHandWrittenFormsThatANewManagerReadsBack)
{
    ExportManager& exporter = manager();
    exporter.setVersionSelection(ExportVersionSelection::editedWithOriginals);
    exporter.setConvertHEICToJPEG(true);
    exporter.setLivePhotosPairedExport(true);
    exporter.setVideoLayout(ExportVideoLayout::subfolder);

    EXPECT_EQ(defaults.value("exportVersionSelection"), QVariant("editedWithOriginals"));
    EXPECT_EQ(defaults.value("exportConvertHEICToJPEG"), QVariant(true));
    EXPECT_EQ(defaults.value("livePhotosPairedExport"), QVariant(true));
    EXPECT_EQ(defaults.value("exportVideoLayout"), QVariant("subfolder"));
    // Each setter writes one key and nothing else, so the four setters leave four keys.
    EXPECT_EQ(defaults.keys().size(), 4);
    EXPECT_TRUE(records.converts);

    // Going back to a default stores it as a value; the key is not removed.
    exporter.setVersionSelection(ExportVersionSelection::edited);
    exporter.setVideoLayout(ExportVideoLayout::flat);
    EXPECT_EQ(defaults.value("exportVersionSelection"), QVariant("edited"));
    EXPECT_EQ(defaults.value("exportVideoLayout"), QVariant("flat"));
}

TEST_F(ExportSettingsTest, AnEqualWriteStillPersistsCopiesDeliversAndClearsTheNoticeButNotifiesNobody)
{
    ExportManager& exporter = manager();
    QList<bool> delivered;
    // The publisher delivers the current value on subscription, which accounts for the first false
    // in the list.
    auto subscription = exporter.convertHEICToJPEGPublisher().sink([&](bool value) { delivered << value; });
    const TaskHandle<void> clearing
        = test::ledgerOf(exporter).showEmptyRunMessage(QStringLiteral("This month is already exported."));
    // Drops the entry made when the manager started, so the one left below comes from the equal
    // write.
    records.trace.clear();
    QSignalSpy changed(&exporter, &ExportManager::convertHEICToJPEGChanged);

    exporter.setConvertHEICToJPEG(false);

    EXPECT_EQ(defaults.value("exportConvertHEICToJPEG"), QVariant(false));
    EXPECT_EQ(records.trace, QStringList{"convert 0"});
    // One false from subscribing and one from the equal write: this publisher does not drop
    // repeats, although the change signal stays silent.
    EXPECT_EQ(delivered, (QList<bool>{false, false}));
    EXPECT_EQ(exporter.progressState().emptyRunMessage(), std::nullopt);
    // Removing the notice also cancels the task that would have cleared it later; left running, it
    // could act on a newer notice.
    EXPECT_TRUE(clearing.isCancelled());
    EXPECT_EQ(changed.count(), 0);

    // A real change does raise the signal, which shows that the spy was connected and the earlier
    // 0 means something.
    exporter.setConvertHEICToJPEG(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(delivered, (QList<bool>{false, false, true}));
}

TEST_F(ExportSettingsTest, ASettingsSnapshotTakesTheGivenSelectionAndTheCurrentPairingAndLayout)
{
    ExportManager& exporter = manager();
    exporter.setLivePhotosPairedExport(true);
    exporter.setVideoLayout(ExportVideoLayout::subfolder);
    const ExportSettingsSnapshot expected{ExportVersionSelection::editedWithOriginals, true,
                                          ExportVideoLayout::subfolder};
    // The selection passed in wins for this snapshot and is not stored: the next call without an
    // argument still gives edited.
    EXPECT_EQ(exporter.settingsSnapshot(ExportVersionSelection::editedWithOriginals), expected);
    EXPECT_EQ(exporter.settingsSnapshot().selection, ExportVersionSelection::edited);
}

struct RunStateCase {
    const char* name;
    // Empty means there is no run context, so the state has to come from the other three inputs.
    std::optional<ExportRunSource> source;
    bool running;
    qint64 queued;
    bool preparing;
    bool manualActive;
    bool autoActive;
};

class ExportManagerRunStateTest : public ::testing::TestWithParam<RunStateCase> {};

// runState() is static and works from its arguments alone, so the table needs no manager.
TEST_P(ExportManagerRunStateTest, RunStateFollowsTheContextBeforeTheQueue)
{
    const RunStateCase& c = GetParam();
    std::optional<ExportRunContext> context;
    if (c.source) {
        context.emplace();
        context->source = *c.source;
    }
    const ExportRunState state = ExportManager::runState(context, c.running, c.queued, c.preparing);
    EXPECT_EQ(state.activeContext, context);
    EXPECT_EQ(state.isManualActive, c.manualActive);
    EXPECT_EQ(state.isAutoSyncActive, c.autoActive);
}

// Without a context, a running queue, a queued job or a preparation each count as manual work.
// With an automatic context they do not: running, with 3 queued and preparing, still gives
// automatic and not manual.
INSTANTIATE_TEST_SUITE_P(Table, ExportManagerRunStateTest,
    ::testing::Values(RunStateCase{"Idle", std::nullopt, false, 0, false, false, false},
        RunStateCase{"Preparing", std::nullopt, false, 0, true, true, false},
        RunStateCase{"Queued", std::nullopt, false, 2, false, true, false},
        RunStateCase{"Running", std::nullopt, true, 0, false, true, false},
        RunStateCase{"AutomaticWithEmptyQueue", ExportRunSource::autoSync, false, 0, false, false, true},
        RunStateCase{"AutomaticWhileQueueRuns", ExportRunSource::autoSync, true, 3, true, false, true},
        RunStateCase{"ManualContext", ExportRunSource::manual, false, 0, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportSettingsTest, PublishersStartWithTheCurrentValueAndDropRepeats)
{
    ExportManager& exporter = manager();
    QList<ExportRunState> states;
    auto runStates = exporter.runStatePublisher().sink([&](const ExportRunState& state) { states << state; });
    QList<bool> blocked;
    auto blocks = exporter.exportBlockedPublisher().sink([&](bool value) { blocked << value; });

    // A preparation that finishes at once with false. It makes the state go from idle to manual
    // and back, without a job in the queue.
    test::ledgerOf(exporter).startPreparation(exporter.queueCoordinator().generation(), []() -> Task<bool> { co_return false; });
    import->isImporting.set(true);
    import->previousBackupMissing.set(true);
    import->isImporting.set(false);
    import->previousBackupMissing.set(false);
    // Lets the preparation run to its end. The import flags were set and cleared above in an
    // overlapping order: importing on, backup missing on, importing off, backup missing off.
    test::settle();

    ASSERT_EQ(states.size(), 3);
    EXPECT_EQ(states[0], ExportRunState::idle());
    EXPECT_TRUE(states[1].isManualActive);
    EXPECT_EQ(states[2], ExportRunState::idle());
    // Either flag blocks export, so the value stays true from the first change to the last. The
    // two changes in between repeat true and are dropped, which leaves three entries out of five.
    EXPECT_EQ(blocked, (QList<bool>{false, true, false}));
}

TEST_F(ExportSettingsTest, APausedQueueWithJobsStillHasWorkAndRunsOutsideAnImportOnly)
{
    ExportManager& exporter = manager();
    // Two jobs that are held back by the pause. Work counts as in progress as long as jobs remain,
    // so a paused export still shows as such to the import host.
    exporter.queueCoordinator().enqueue({job("a"), job("b")});
    exporter.queueCoordinator().pause();

    EXPECT_TRUE(exporter.isPaused());
    EXPECT_EQ(exporter.queueCount(), 2);
    EXPECT_TRUE(exporter.hasExportWork());
    EXPECT_TRUE(exporter.isExportInProgress());
    EXPECT_TRUE(importHost->isExportInProgress());
    EXPECT_TRUE(exporter.isExportRunningOutsideImport());
    import->isImporting.set(true);
    // The queue is the same as before; the import flag alone decides whether its work counts as
    // running outside an import.
    EXPECT_FALSE(exporter.isExportRunningOutsideImport());
}

TEST_F(ExportSettingsTest, ImportValuesAreMirroredAndTheReportNotifiesOnChangeOnly)
{
    ExportManager& exporter = manager();
    const ImportCoordinating::Stage matching{ImportCoordinating::Stage::Kind::matchingAssets, 3, 10};
    import->stage.set(matching);
    import->failure.set(ImportCoordinating::Failure{ImportCoordinating::Failure::Kind::noBackupFound, {}});
    EXPECT_EQ(exporter.importStage(), matching);
    EXPECT_EQ(exporter.importFailure()->kind, ImportCoordinating::Failure::Kind::noBackupFound);

    // Created after the stage and the failure were set, so it counts report changes alone.
    QSignalSpy changed(&exporter, &ExportManager::importResultChanged);
    ImportReport report;
    report.matchedCount = 4;
    importHost->setImportResult(report);
    // An equal report the second time, which must not raise the signal again: two calls, one
    // notification.
    importHost->setImportResult(report);
    EXPECT_EQ(exporter.importResult(), report);
    EXPECT_EQ(changed.count(), 1);
}

struct FolderSelectionCase {
    const char* name;
    // Three answers in one value: false for a folder with another identity, true for the same one,
    // and empty when the selection was not applied.
    std::optional<bool> identityUnchanged;
    // What the fake import leaves in its missing flag once it has been started; it has no effect
    // in rows that start nothing.
    bool missingAfterImport;
    std::optional<QString> message;
    QStringList starts;
};

class ExportManagerFolderSelectionTest : public ExportManagerFixture,
                                         public ::testing::WithParamInterface<FolderSelectionCase> {};

TEST_P(ExportManagerFolderSelectionTest, StartingOverAnswersWithTheSheetsMessage)
{
    const FolderSelectionCase& c = GetParam();
    manager();
    import->previousBackupMissing.set(true);
    import->onStart = [this, &c] { import->previousBackupMissing.set(c.missingAfterImport); };
    // The message is read after the call has started the import, if it does so, and reflects the
    // flag that onStart left behind.
    EXPECT_EQ(manager().folderSelectionMessage(c.identityUnchanged), c.message);
    EXPECT_EQ(import->starts, c.starts);
    // An optional compares equal to false just when it holds false, so the row without a value
    // does not enter here. For a changed identity the missing flag must be cleared although no
    // import was started.
    if (c.identityUnchanged == false) {
        EXPECT_FALSE(manager().previousBackupMissing());
    }
}

// The same folder is read again by one import start, and a message appears if the backup is still
// missing. A changed identity needs neither an import nor a message, and a selection that was not
// applied gets its own message without a start.
INSTANTIATE_TEST_SUITE_P(Table, ExportManagerFolderSelectionTest,
    ::testing::Values(FolderSelectionCase{"IdentityChanged", false, true, std::nullopt, {}},
        FolderSelectionCase{"UnchangedAndTheBackupIsFound", true, false, std::nullopt, {"start 0 0"}},
        FolderSelectionCase{"UnchangedAndStillMissing", true, true,
            QStringLiteral(
                "Lumvale couldn’t read this folder right now. Check that it’s connected, then try again."),
            {"start 0 0"}},
        FolderSelectionCase{"NotApplied", std::nullopt, true,
            QStringLiteral("Lumvale couldn’t save access to this folder. Choose it again, or choose another folder."),
            {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv
