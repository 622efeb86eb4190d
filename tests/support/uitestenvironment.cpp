#include "support/uitestenvironment.h"

#include "app/appcore.h"
#include "app/staterootlock.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "export/exportmanager_p.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/photolibraryfixture.h"
#include "platform/photos/photolibraryauthorization.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "support/asynctest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lv::test {

namespace {

// Early May 2024, after the March and April library.
Date startOfTime()
{
    return Date::fromQDateTime(QDateTime(QDate(2024, 5, 2), QTime(9, 0), Qt::UTC));
}

} // namespace

UiTestEnvironment::UiTestEnvironment()
    : clock(std::make_shared<ManualClock>(startOfTime()))
{
    EXPECT_TRUE(m_profile.isValid());
    EXPECT_TRUE(QDir().mkpath(destinationRoot()));
    defaults->setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
    m_composition = AppComposition::production({&panel, &alert, std::make_unique<ImmediatePrompt>(true)}, defaults,
                                               stateRoot(), library.folder());
    m_composition.clock = std::make_shared<SystemAutoSyncClock>(clock);
    m_composition.desktopAccessibility = desktopAccessibility;
    // A table that never changes: mounts elsewhere on the machine must not check the folder again mid-test.
    m_composition.mountTable = m_profile.filePath(QStringLiteral("mountinfo"));
    QFile table(m_composition.mountTable);
    EXPECT_TRUE(table.open(QIODevice::WriteOnly));
}

UiTestEnvironment::~UiTestEnvironment()
{
    // The services' reads and evaluations still in flight end before the services go.
    settleServices();
    m_core.reset();
    settle();
}

AppCore& UiTestEnvironment::core()
{
    if (!m_core) {
        std::unique_ptr<StateRootLock> lock = StateRootLock::acquire(stateRoot());
        EXPECT_TRUE(lock);
        m_core = std::make_unique<AppCore>(m_composition, std::move(lock));
    }
    return *m_core;
}

AppEnvironment UiTestEnvironment::environment()
{
    AppEnvironment environment = core().environment();
    environment.openSettings = [this] { ++settingsOpened; };
    environment.requestQuit = [this] { ++quitRequests; };
    return environment;
}

void UiTestEnvironment::start()
{
    AppCore& app = core();
    app.start();
    settle();
    run(app.exportRecordStore().waitUntilSettled());
    run(app.collectionExportRecordStore().waitUntilSettled());
    settle();
}

void UiTestEnvironment::selectDestination(const QString& folder)
{
    EXPECT_TRUE(run(core().exportDestinationManager().selectFolder(folder)));
    settle();
    start();
    // A chosen folder is first read as a backup to take over: that import ends here.
    waitUntilIdle();
}

void UiTestEnvironment::startWithDestination()
{
    start();
    selectDestination(destinationRoot());
}

void UiTestEnvironment::waitUntilIdle()
{
    ExportManager& exports = core().exportManager();
    const ExportRunLedger& ledger = ExportManagerPrivate::get(exports).ledger();
    // Only a guard against a hang: a month of hundreds of files under the sanitizers on a
    // loaded machine takes most of half a minute.
    EXPECT_TRUE(detail::spinUntil(
        [&] {
            return !ledger.holdsRunActivity() && !exports.isImporting() && !exports.queueCoordinator().isWindingDown();
        },
        QDeadlineTimer(std::chrono::minutes(2))));
    settle();
    run(core().exportRecordStore().flushRecords());
    run(core().collectionExportRecordStore().flushRecords());
    settle();
}

void UiTestEnvironment::advance(double seconds)
{
    // Timers scheduled in this turn begin to sleep first.
    settle();
    clock->advance(seconds);
    settle();
}

} // namespace lv::test
