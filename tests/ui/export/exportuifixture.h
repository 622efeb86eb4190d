/*
 * Composes the application core on first use and drives its asynchronous work until a condition
 * holds. Calls to app() share one core until closeApp() or TearDown() destroys it, so a test can
 * run the application a second time over the same destination. The core reads time from the
 * fixture's manual clock, which moves when a test calls advance(). The wait helpers poll until
 * their condition holds or the default deadline passes, then settle what is still queued.
 */
#pragma once

#include "export/exportmanager.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "platform/async/manualclock.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "support/appfixture.h"

#include <QDirIterator>

namespace lv::test {

// The application's services over a real library and destination, with the
// views' waits on a manual clock.
class ExportUiTest : public AppFixture {
protected:
    void TearDown() override
    {
        // Services are settled while the core still exists, and the core is destroyed before the
        // base fixture's own teardown runs.
        settleServices();
        m_app.reset();
        AppFixture::TearDown();
    }

    AppCore& app()
    {
        // closeApp() empties the pointer, so the next call composes a new core and reads
        // fileSystem again.
        if (!m_app) {
            AppComposition made = composition();
            made.clock = std::make_shared<SystemAutoSyncClock>(clock);
            if (fileSystem)
                made.fileSystem = fileSystem;
            m_app = std::make_unique<AppCore>(std::move(made), lock());
        }
        return *m_app;
    }
    void closeApp()
    {
        settleServices();
        m_app.reset();
        settle();
    }
    AppEnvironment environment()
    {
        AppEnvironment made = app().environment();
        // Counts quit requests instead of ending the process. The lambda holds this, so the
        // returned environment must not outlive the fixture.
        made.requestQuit = [this] { ++quitRequests; };
        return made;
    }
    // The destination chosen, the services started and both histories loaded.
    void startWithDestination()
    {
        ASSERT_TRUE(run(app().exportDestinationManager().selectFolder(destinationRoot())));
        app().start();
        waitForHistories();
    }
    // The restored destination's histories have been asked for and have loaded.
    void waitForHistories()
    {
        // A failed store counts as loaded too, so a caller that needs a usable history has to
        // check for the ready state itself.
        const auto loaded = [](const RecordStoreBase& store) {
            return !store.configurationPending() && store.state() != RecordStoreState::unconfigured
                && store.state() != RecordStoreState::loading;
        };
        ASSERT_TRUE(detail::spinUntil(
            [&] { return loaded(app().exportRecordStore()) && loaded(app().collectionExportRecordStore()); },
            QDeadlineTimer(lv::test::defaultRunDeadline)));
        settleStores();
    }
    void settleStores()
    {
        run(app().exportRecordStore().waitUntilSettled());
        run(app().collectionExportRecordStore().waitUntilSettled());
        settle();
    }
    void waitUntilIdle()
    {
        ExportManager& manager = app().exportManager();
        ASSERT_TRUE(detail::spinUntil(
            [&] {
                // The conditions must hold in the same poll: having no export work is not enough
                // while a run context remains or the queue is winding down.
                return !manager.hasExportWork() && !manager.activeRunContext()
                    && !manager.queueCoordinator().isWindingDown();
            },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        run(app().exportRecordStore().flushRecords());
        settle();
    }
    void waitUntilImportEnds()
    {
        ASSERT_TRUE(detail::spinUntil([this] { return !app().exportManager().isImporting(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }
    void advance(double seconds)
    {
        // Settling first lets queued work begin its waits on the clock; a wait begun after the
        // advance would count from the later time. The second settle runs what came due.
        settle();
        clock->advance(seconds);
        settle();
    }
    // Files below the destination root, outside the application's own folders.
    QStringList destinationFiles() const
    {
        QStringList files;
        QDirIterator it(destinationRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Cuts the root and one separator, so root "/x/Backups" turns
            // "/x/Backups/2024/06/a.jpg" into "2024/06/a.jpg". The dot test below therefore looks
            // at the first path component alone.
            const QString path = it.next().mid(destinationRoot().size() + 1);
            if (!path.startsWith(u'.'))
                files << path;
        }
        files.sort();
        return files;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(7e8));
    // Replaces the production file service when set before the first app().
    std::shared_ptr<FileIOService> fileSystem;
    int quitRequests = 0;

private:
    std::unique_ptr<AppCore> m_app;
};

} // namespace lv::test
