/*
 * Tests how ImportCoordinator accepts, refuses, cancels and finishes an import, judged by the
 * order in which it publishes. The fixture builds one coordinator on demand over the export
 * fixture's stores and destination, and notes the host's results and the publishers' values as
 * text in one list, `events`. The tests arrange the stores or the host, start an import and
 * compare that list, clearing it where earlier entries do not matter. Whatever changes the
 * coordinator's services has to come before the first call of coordinator().
 */
#include "import/importcoordinator.h"

#include "export/exportendtoendfixture.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Stage = ImportCoordinating::Stage;
using Failure = ImportCoordinating::Failure;

// The export manager's side of the coordinator, with what it was told.
class RecordingHost : public ImportCoordinating::Host {
public:
    bool isExportInProgress() const override { return exporting; }
    void setImportResult(const std::optional<ImportReport>& report) override
    {
        // `events` has to be set before the coordinator calls this, which SetUp() sees to. Sharing
        // the list with the subscriptions shows where the result falls among the published values.
        events->append(report ? u"report"_qs : u"no report"_qs);
        result = report;
    }

    bool exporting = false;
    std::optional<ImportReport> result;
    QStringList* events = nullptr;
};

// A coordinator over the real stores, destination and queue of the export
// fixture; every published value is noted in order.
class ImportCoordinatorTest : public ExportEndToEndTest {
protected:
    void SetUp() override
    {
        ExportEndToEndTest::SetUp();
        host.events = &events;
        manager();
    }
    ImportCoordinator& coordinator()
    {
        // Built on first use so that a test can arrange things before it:
        // useUnselectedDestination() has no effect once the services hold the other destination.
        if (!m_coordinator) {
            m_coordinator = std::make_unique<ImportCoordinator>(
                host, manager().queueCoordinator(),
                ImportCoordinator::Services{&library.manager, m_unselected ? m_unselected.get() : &destination(),
                                            store.get(), collections.get(), {}});
            m_subscriptions.push_back(m_coordinator->isImportingPublisher().subscribe(
                [this](bool value) { events.append(u"importing "_qs + (value ? u"true"_qs : u"false"_qs)); }));
            m_subscriptions.push_back(m_coordinator->importStagePublisher().subscribe(
                [this](const std::optional<Stage>& stage) {
                    events.append(u"stage "_qs + (stage ? QString::number(int(stage->kind)) : u"none"_qs));
                }));
            m_subscriptions.push_back(m_coordinator->importFailurePublisher().subscribe(
                [this](const std::optional<Failure>& failure) {
                    events.append(u"failure "_qs + (failure ? failure->message : u"none"_qs));
                }));
            m_subscriptions.push_back(m_coordinator->previousBackupMissingPublisher().subscribe(
                [this](bool value) { events.append(u"missing "_qs + (value ? u"true"_qs : u"false"_qs)); }));
            // Drops whatever subscribing itself noted, so that the tests see only what is
            // published afterwards.
            events.clear();
        }
        return *m_coordinator;
    }
    // Until the import's task has ended.
    void waitForImport()
    {
        ASSERT_TRUE(detail::spinUntil([this] { return !coordinator().isImportingPublisher().value(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }

public:
    using ExportRecordStoreTest::configureAndSettle;
    // The coordinator's destination has no folder selected.
    void useUnselectedDestination()
    {
        m_unselected = std::make_unique<ExportDestinationManager>(ExportDestinationManager::Dependencies{
            &m_unselectedDefaults, fileSystem, probe, bookmarks, &panel, &alert, nullptr});
    }
    void breakTimelineHistory()
    {
        // The unreadable snapshot makes the store fail on its next load. That load has to settle
        // before a start is tried, because a store still loading is accepted and not refused.
        write(snapshotPath(u"D1"_qs), "not json");
        configureAndSettle(u"D1"_qs);
        ASSERT_EQ(store->state(), RecordStoreState::failed);
    }
    RecordingHost host;
    QStringList events;

private:
    InMemoryUserDefaults m_unselectedDefaults;
    // Declared before the coordinator, which keeps a plain pointer to it, so that it is destroyed
    // later.
    std::unique_ptr<ExportDestinationManager> m_unselected;
    std::unique_ptr<ImportCoordinator> m_coordinator;
    // Declared after the coordinator so that the subscriptions are destroyed first, while their
    // publishers still exist.
    std::vector<ObservableSubscription> m_subscriptions;
};

const QString kShort = QString::fromUtf8(ImportCoordinator::kShortRefusal);
const QString kLong = QString::fromUtf8(ImportCoordinator::kExportRunningRefusal);

// `logLine` is expected even from a refusal that publishes nothing; `message` appears only in the
// failure published when verifying.
struct RefusalCase {
    const char* name;
    std::function<void(ImportCoordinatorTest&)> arrange;
    QString logLine;
    QString message;
};

class ImportRefusalTest : public ImportCoordinatorTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ImportRefusalTest, ARefusedStartPublishesOnlyWhenCheckingAgainstTheHistory)
{
    GetParam().arrange(*this);
    // The first argument asks for a check against the history. Without it a refusal goes to the
    // log alone, and `events` has to stay empty.
    coordinator().startImport(false, true);
    EXPECT_TRUE(logged(GetParam().logLine));
    EXPECT_EQ(events, QStringList());
    coordinator().startImport(true, false);
    // No stage entry is expected, as no import has set a stage yet. After a finished import the
    // same refusal notes "stage none" first, as the next test shows.
    EXPECT_EQ(events, (QStringList{u"no report"_qs, u"failure "_qs + GetParam().message}));
    EXPECT_FALSE(coordinator().isImportingPublisher().value());
}

// A running export is the one case with the long message. A failed and an unconfigured timeline
// store are both refused, with the state named in the log line only.
INSTANTIATE_TEST_SUITE_P(
    , ImportRefusalTest,
    testing::Values(
        RefusalCase{"ExportRunning", [](ImportCoordinatorTest& test) { test.host.exporting = true; },
                    u"Cannot import while export is active"_qs, kLong},
        RefusalCase{"NoFolderSelected", [](ImportCoordinatorTest& test) { test.useUnselectedDestination(); },
                    u"Cannot import: no destination selected"_qs, kShort},
        RefusalCase{"HistoryFailed", [](ImportCoordinatorTest& test) { test.breakTimelineHistory(); },
                    u"Cannot import: timeline record store state=failed (need .ready)"_qs, kShort},
        RefusalCase{"HistoryNotLoaded", [](ImportCoordinatorTest& test) { test.configureAndSettle(std::nullopt); },
                    u"Cannot import: timeline record store state=unconfigured (need .ready)"_qs, kShort}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(ImportCoordinatorTest, ARefusalWhileVerifyingClearsTheLastImportsResult)
{
    coordinator().startImport(false, false);
    waitForImport();
    ASSERT_EQ(coordinator().importStagePublisher().value(), Stage{Stage::Kind::done});
    ASSERT_TRUE(host.result);
    breakTimelineHistory();
    events.clear();
    coordinator().startImport(true, false);
    EXPECT_EQ(events, (QStringList{u"stage none"_qs, u"no report"_qs, u"failure "_qs + kShort}));
    EXPECT_EQ(host.result, std::nullopt);
}

TEST_F(ImportCoordinatorTest, AnAcceptedStartPublishesInOrderAndIsImportingOnReturn)
{
    coordinator().startImport(false, false);
    EXPECT_TRUE(coordinator().isImportingPublisher().value());
    EXPECT_EQ(events, (QStringList{u"no report"_qs, u"stage 0"_qs, u"importing true"_qs}));
    events.clear();
    // A second start changes nothing.
    coordinator().startImport(true, true);
    EXPECT_EQ(events, QStringList());
    waitForImport();
    // The report is in place when importing turns false.
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.mid(events.size() - 3),
              (QStringList{u"report"_qs, u"stage 5"_qs, u"importing false"_qs}));
    ASSERT_TRUE(host.result);
    // Nothing was exported beforehand, so the import still completes with a report, but one that
    // matched nothing.
    EXPECT_EQ(host.result->matchedCount, 0);
}

TEST_F(ImportCoordinatorTest, CancelRaisesTheGenerationOnceAndClearsEverything)
{
    const qint64 generation = manager().queueCoordinator().generation();
    // With no import running, cancelling has to leave the queue's generation as it is.
    coordinator().cancelImport();
    EXPECT_EQ(manager().queueCoordinator().generation(), generation);
    coordinator().startImport(false, false);
    events.clear();
    coordinator().cancelImport();
    EXPECT_EQ(manager().queueCoordinator().generation(), generation + 1);
    EXPECT_EQ(events, (QStringList{u"no report"_qs, u"stage none"_qs, u"importing false"_qs}));
    EXPECT_TRUE(logged(u"Import cancelled"_qs));
    events.clear();
    // The cancelled task's exits change nothing, nor do those of an older task after a restart.
    coordinator().startImport(false, false);
    waitForImport();
    EXPECT_EQ(events.last(), u"importing false"_qs);
    // count() compares whole entries, so "no report" is not counted. The single "report" belongs
    // to the second import; the cancelled one must not add its own.
    EXPECT_EQ(events.count(u"report"_qs), 1);
}

TEST_F(ImportCoordinatorTest, AStaleFinishChangesNothing)
{
    coordinator().startImport(false, false);
    events.clear();
    // A fresh UUID matches no running import, as when a cancelled task ends late. The failure it
    // brings has to be dropped while the current import goes on.
    coordinator().finishImport(QUuid::createUuid(), Failure{Failure::Kind::noBackupFound, {}}, std::nullopt);
    EXPECT_EQ(events, QStringList());
    EXPECT_TRUE(coordinator().isImportingPublisher().value());
    // Ends the import that the stale finish left running, before the fixture is torn down.
    coordinator().cancelImport();
}

TEST_F(ImportCoordinatorTest, ALoadingHistoryIsAcceptedAndAwaited)
{
    // Calling configure() without settling leaves the store loading. Unlike the failed and
    // unconfigured states this does not refuse the start; the import itself waits for the load.
    store->configure(u"D1"_qs);
    ASSERT_EQ(store->state(), RecordStoreState::loading);
    coordinator().startImport(false, false);
    EXPECT_TRUE(coordinator().isImportingPublisher().value());
    waitForImport();
    EXPECT_TRUE(host.result);
}

} // namespace
} // namespace lv::test
