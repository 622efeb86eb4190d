/*
 * Drives RecordStoreAlertHost, which puts a message box on a window while a record store is
 * unusable, by bringing real stores into such states and pressing the box's buttons. The base
 * fixture plants malformed history files in a destination's records folder and restarts the app,
 * so that the stores load into the failed state. The derived fixture hands the host one store
 * whose log read returns an error, which gives persistenceFailed and other buttons. Recovery
 * finishes after the click, so tests turn the event loop or wait on the store before they read its
 * state. The last test calls RecordStoreAlert::of directly, with no window.
 */
#include "ui/export/recordstorealerthost.h"

#include "destination/exportdestinationmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "exportuifixture.h"
#include "persistence/files/productionfileioservice.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "support/faultyrecordlogio.h"
#include "ui/export/importview.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace lv::test {
namespace {

using Store = RecordStoreAlert::Store;

// Keeps the order in which the box returns its buttons. Callers compare the whole list, so an
// extra, missing or moved button fails as well as a changed label.
QStringList buttonTexts(QMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts << button->text();
    return texts;
}

// Needs the exact label, including the single ellipsis character in the rebuild button's text, and
// gives null when no button carries it.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

class RecordStoreAlertHostTest : public ExportUiTest {
protected:
    void TearDown() override
    {
        // Each host was given a raw pointer to its window, so hosts go before windows. The base
        // fixture, which supplied their environment, is torn down last.
        hosts.clear();
        windows.clear();
        ExportUiTest::TearDown();
    }
    QString recordsFolder() const
    {
        // Dereferences the destination id, so it may be called only after startWithCorruptHistory
        // has stored one.
        return stateRoot() + u"/ExportRecords/"_qs + *m_destinationId;
    }
    // The destination's history files hold what no decoder reads.
    void startWithCorruptHistory(bool collectionsToo)
    {
        // The first start serves only to learn the stable id that names the records folder. The
        // files are then planted while the app is closed, and the second start is the one that
        // loads them.
        startWithDestination();
        m_destinationId = app().exportDestinationManager().identity().stableId;
        ASSERT_TRUE(m_destinationId);
        closeApp();
        ASSERT_TRUE(QDir().mkpath(recordsFolder()));
        QStringList names{u"export-records.json"_qs};
        if (collectionsToo)
            names << u"collection-records.json"_qs;
        for (const QString& name : names) {
            QFile file(recordsFolder() + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Cut off in the middle of a value, so parsing fails, where an empty or merely
            // unfamiliar document could still be valid JSON.
            file.write("{\"P1\": [not json");
        }
        app().start();
        waitForHistories();
        // Only the timeline store is checked here; a test that passes true has to assert the
        // collections store's state itself.
        ASSERT_EQ(app().exportRecordStore().state(), RecordStoreState::failed);
    }
    RecordStoreAlertHost& host(AppEnvironment env)
    {
        // Every call adds another window with its own host. Both are held by unique_ptr, so
        // references handed out earlier stay valid when the vectors grow.
        windows.push_back(std::make_unique<QWidget>());
        windows.back()->show();
        hosts.push_back(std::make_unique<RecordStoreAlertHost>(std::move(env), windows.back().get()));
        settle();
        return *hosts.back();
    }
    RecordStoreAlertHost& host() { return host(environment()); }
    void click(RecordStoreAlertHost& shown, const QString& text)
    {
        // The box is fetched from the host on each call, so no pointer to it is kept across a
        // click that may close it.
        ASSERT_TRUE(shown.alert());
        QAbstractButton* button = buttonNamed(shown.alert(), text);
        ASSERT_TRUE(button) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        settleStores();
    }
    // The store's recovery runs on its queue: until it has left this state.
    void waitWhile(const RecordStoreBase& store, RecordStoreState state)
    {
        // Waits for the old state to end, not for a particular new one, so callers still assert
        // where the store arrived. Running past the deadline fails the test.
        ASSERT_TRUE(detail::spinUntil([&] { return store.state() != state; },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }

    std::optional<QString> m_destinationId;
    // Window and host at the same index belong together, which EveryWindowHasItsOwnAlert uses to
    // check the parents.
    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<std::unique_ptr<RecordStoreAlertHost>> hosts;
};

TEST_F(RecordStoreAlertHostTest, AFailedTimelineHistoryAlertsAndBlocksExports)
{
    startWithCorruptHistory(false);
    RecordStoreAlertHost& alerts = host();
    ASSERT_EQ(alerts.shownStore(), Store::timeline);
    QMessageBox* box = alerts.alert();
    EXPECT_TRUE(box->isVisible());
    // Window modality leaves unrelated windows usable, while application modality would block them
    // too.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // With plain text, a bracket or ampersand in the message stays literal; Qt's automatic
    // detection could take it for markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), u"Lumvale couldn't access timeline progress"_qs);
    EXPECT_EQ(box->text(), box->windowTitle());
    EXPECT_TRUE(box->informativeText().startsWith(
        u"Your exported photos on disk are safe — only the in-app progress tracking "
        u"for timeline (year/month) exports is affected."_qs));
    EXPECT_EQ(buttonTexts(box),
              (QStringList{u"Reset and Rebuild from Folder…"_qs, u"Reset Records"_qs, u"Quit"_qs}));
    EXPECT_TRUE(alerts.canRebuildFromFolder());

    // The refused start is checked in three ways: nothing is returned, no work is queued once the
    // loop has turned, and no file reaches the destination.
    EXPECT_EQ(app().exportManager().startExportAll(), std::nullopt);
    settle();
    EXPECT_FALSE(app().exportManager().hasExportWork());
    EXPECT_TRUE(destinationFiles().isEmpty());
}

TEST_F(RecordStoreAlertHostTest, ResetRecordsMakesTheHistoryReadyAndTheAlertStaysClosed)
{
    startWithCorruptHistory(false);
    RecordStoreAlertHost& alerts = host();
    click(alerts, u"Reset Records"_qs);
    waitWhile(app().exportRecordStore(), RecordStoreState::failed);
    EXPECT_EQ(app().exportRecordStore().state(), RecordStoreState::ready);
    EXPECT_EQ(alerts.shownStore(), std::nullopt);
    // A plain reset must not open the import sheet; that belongs to the rebuild button alone.
    EXPECT_EQ(alerts.recoveryImport(), nullptr);
    EXPECT_EQ(quitRequests, 0);
}

TEST_F(RecordStoreAlertHostTest, ResetAndRebuildStartsTheImportAndShowsItsSheet)
{
    library.add({});
    startWithCorruptHistory(false);
    RecordStoreAlertHost& alerts = host();
    click(alerts, u"Reset and Rebuild from Folder…"_qs);
    // The sheet may come some time after the click, so the test polls for it before looking at the
    // import itself.
    ASSERT_TRUE(detail::spinUntil([&] { return alerts.recoveryImport() != nullptr; },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_TRUE(app().exportManager().isImporting());
    EXPECT_TRUE(alerts.recoveryImport()->isVisible());
    EXPECT_EQ(alerts.shownStore(), std::nullopt);
    // Lets the import finish before TearDown destroys the host that shows its sheet.
    waitUntilImportEnds();
}

TEST_F(RecordStoreAlertHostTest, TheRebuildIsDisabledWithoutPhotosAccess)
{
    startWithCorruptHistory(false);
    RecordStoreAlertHost& alerts = host();
    // A library that cannot be read counts as no access.
    ASSERT_TRUE(QDir().rename(library.folder(), library.folder() + u".away"_qs));
    // The alert was opened while access still held, so the checks below show that it follows a
    // later change of status. Only the rebuild depends on the library; a plain reset stays
    // enabled.
    app().photoLibraryManager().refreshAuthorizationStatus();
    ASSERT_FALSE(app().photoLibraryManager().isAuthorized());
    settle();
    EXPECT_FALSE(alerts.canRebuildFromFolder());
    ASSERT_TRUE(alerts.alert());
    EXPECT_FALSE(buttonNamed(alerts.alert(), u"Reset and Rebuild from Folder…"_qs)->isEnabled());
    EXPECT_TRUE(buttonNamed(alerts.alert(), u"Reset Records"_qs)->isEnabled());
    // Moved back so that the library is at its own path again when the fixture is torn down.
    ASSERT_TRUE(QDir().rename(library.folder() + u".away"_qs, library.folder()));
}

TEST_F(RecordStoreAlertHostTest, TheCollectionsAlertFollowsOnlyOnceTheTimelineAlertClosed)
{
    startWithCorruptHistory(true);
    ASSERT_EQ(app().collectionExportRecordStore().state(), RecordStoreState::failed);
    RecordStoreAlertHost& alerts = host();
    ASSERT_EQ(alerts.shownStore(), Store::timeline);
    // Quit only raises the fixture's counter here and the app runs on. The press still closes the
    // timeline alert, which lets the waiting collections alert take its turn.
    click(alerts, u"Quit"_qs);
    EXPECT_EQ(quitRequests, 1);
    ASSERT_EQ(alerts.shownStore(), Store::collections);
    EXPECT_EQ(alerts.alert()->windowTitle(), u"Lumvale couldn't access collections progress"_qs);
    // The exact list also shows that collections are offered no rebuild from the folder.
    EXPECT_EQ(buttonTexts(alerts.alert()), (QStringList{u"Reset Records"_qs, u"Quit"_qs}));
    click(alerts, u"Reset Records"_qs);
    waitWhile(app().collectionExportRecordStore(), RecordStoreState::failed);
    EXPECT_EQ(app().collectionExportRecordStore().state(), RecordStoreState::ready);
    EXPECT_EQ(alerts.shownStore(), std::nullopt);
}

TEST_F(RecordStoreAlertHostTest, EveryWindowHasItsOwnAlert)
{
    startWithCorruptHistory(false);
    RecordStoreAlertHost& first = host();
    RecordStoreAlertHost& second = host();
    ASSERT_TRUE(first.alert() && second.alert());
    EXPECT_NE(first.alert(), second.alert());
    EXPECT_EQ(first.alert()->parentWidget(), windows[0].get());
    EXPECT_EQ(second.alert()->parentWidget(), windows[1].get());
}

// A timeline store of its own whose log cannot be read.
class UnsavedHistoryAlertTest : public RecordStoreAlertHostTest {
protected:
    void SetUp() override
    {
        RecordStoreAlertHostTest::SetUp();
        startWithDestination();
        const QString root = profile.filePath(u"faulty"_qs);
        // Has to equal the path the store builds from its root and the id given to configure:
        // root, then "A", then the log's name. With another path the planted error would never be
        // hit.
        logPath = root + u"/A/export-records.jsonl"_qs;
        store = std::make_unique<ExportRecordStore>(RecordStoreEnvironment{
            root, std::make_shared<ProductionFileIOService>(), logIO, std::make_shared<ReconciliationFileChecker>(),
            std::make_shared<ManualClock>()});
        // Planted before configure, because that call starts the load that has to fail.
        logIO->readErrno.insert(logPath, EIO);
        store->configure(u"A"_qs);
        run(store->waitUntilSettled());
        ASSERT_EQ(store->state(), RecordStoreState::persistenceFailed);
    }
    void TearDown() override
    {
        // Hosts hold the store by raw pointer through their environment, so they must be gone
        // before it is reset.
        hosts.clear();
        store.reset();
        RecordStoreAlertHostTest::TearDown();
    }
    AppEnvironment faultyEnvironment()
    {
        // Replaces just the timeline store; the rest of the environment stays the app's own.
        AppEnvironment made = environment();
        made.exportRecordStore = store.get();
        return made;
    }

    // Shared with the store, so a test can change the planted errors while the store is in use.
    std::shared_ptr<FaultyRecordLogIO> logIO =
        std::make_shared<FaultyRecordLogIO>(std::make_shared<CheckpointStepInjector>());
    QString logPath;
    std::unique_ptr<ExportRecordStore> store;
};

TEST_F(UnsavedHistoryAlertTest, ARetryThatFailsBringsTheAlertBackAndOneThatSucceedsEndsIt)
{
    RecordStoreAlertHost& alerts = host(faultyEnvironment());
    ASSERT_EQ(alerts.shownStore(), Store::timeline);
    EXPECT_EQ(buttonTexts(alerts.alert()), (QStringList{u"Retry"_qs, u"Quit"_qs}));
    EXPECT_TRUE(alerts.alert()->informativeText().startsWith(u"Export progress could not be read or saved."_qs));
    EXPECT_TRUE(alerts.alert()->informativeText().endsWith(u"only in memory. "_qs + *store->persistenceError()))
        << alerts.alert()->informativeText().toStdString();

    // The error is still planted, so this retry starts and ends in persistenceFailed. Waiting
    // therefore goes by the store settling, since the final state alone would not show that the
    // retry ran.
    click(alerts, u"Retry"_qs);
    run(store->waitUntilSettled());
    settle();
    EXPECT_EQ(store->state(), RecordStoreState::persistenceFailed);
    EXPECT_EQ(alerts.shownStore(), Store::timeline);

    // With the planted error gone, the same button now leads to ready and no further alert comes.
    logIO->readErrno.clear();
    click(alerts, u"Retry"_qs);
    run(store->waitUntilSettled());
    settle();
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_EQ(alerts.shownStore(), std::nullopt);
}

TEST(RecordStoreAlertTest, WithoutAPersistenceErrorTheMessageEndsWithItsBlank)
{
    const std::optional<RecordStoreAlert> alert =
        RecordStoreAlert::of(Store::timeline, RecordStoreState::persistenceFailed, std::nullopt);
    ASSERT_TRUE(alert);
    // The blank is what separates the sentence from an error text; with no error it simply remains
    // at the end.
    EXPECT_TRUE(alert->message.endsWith(u"may exist only in memory. "_qs));
    // These states give no alert even when an error text is passed along, so the state decides and
    // not the text.
    for (RecordStoreState state : {RecordStoreState::unconfigured, RecordStoreState::loading, RecordStoreState::ready})
        EXPECT_FALSE(RecordStoreAlert::of(Store::collections, state, u"x"_qs));
}

} // namespace
} // namespace lv::test
