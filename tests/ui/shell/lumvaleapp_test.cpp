/*
 * Runs the application object over the fixture's library, defaults and folders, through launch,
 * consent, export, later launches, screenshots, the tray and quitting. A test gets the object from
 * app() or appAskingInABox(), launches it, and spins the event loop until an effect or a signal
 * arrives. Thumbnail reads are drained before the object is destroyed. A test that starts the
 * application twice keeps the same defaults and folders, so the second run meets what the first
 * one left.
 */
#include "ui/shell/lumvaleapp.h"

#include "app/instanceactivation.h"
#include "app/screenshotsurfaceresolver.h"
#include "ui/design/widgetauthorizationprompt.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "records/exportrecordstore.h"
#include "shellfixture.h"
#include "support/appfixture.h"
#include "ui/shell/activemainwindow.h"
#include "ui/shell/lumvalequitdelegate.h"
#include "ui/shell/settingswindow.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/mainwindowroot.h"
#include "ui/shell/menubarextra.h"
#include "ui/shell/menucommands.h"
#include "ui/export/autosyncmenubarcontent.h"
#include "ui/export/exporttoolbarview.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/contentview.h"
#include "ui/library/libraryexporttoolbar.h"
#include "ui/library/libraryrootview.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSystemTrayIcon>

#include <future>
#include <thread>

namespace lv::test {
namespace {

// The first main window's shown child of type T, if any.
template <class T>
T* shownInFirstWindow()
{
    // first() needs a list that is not empty, so a main window has to be open by now.
    for (T* child : mainWindows().first()->findChildren<T*>()) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

class LumvaleAppTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The consent is asked through the access screen.
        defaults->removeValue(PhotoLibraryAuthorization::kDefaultsKey);
        // The library follows onboarding once it is done.
        defaults->setValue(QString::fromLatin1(AppCore::kOnboardingKey), true);
        // The folder panel answers with the destination, so a click on the destination button
        // needs no real dialog.
        panel.answer = destinationRoot();
    }
    // The order matters: thumbnail reads and services finish while the application still exists,
    // then it is destroyed, and the base fixture is torn down last because the application was
    // built on it.
    void TearDown() override
    {
        if (m_app)
            drainThumbnailReads(*m_app);
        settleServices();
        m_app.reset();
        AppFixture::TearDown();
    }
    // Builds the application on the first call and returns the same one afterwards, so the
    // arguments of a later call count only once resetApp() has run.
    LumvaleApp& app(const QStringList& arguments = {})
    {
        if (!m_app) {
            AppComposition made = composition(arguments);
            // Taken before the composition is moved into the application, since the lock is made
            // from it.
            std::unique_ptr<StateRootLock> held = lock(made);
            m_app = std::make_unique<LumvaleApp>(std::move(made), std::move(held), LumvaleApp::Dialogs{},
                                                 QStringList{u"lumvale"_qs} + arguments);
        }
        return *m_app;
    }
    // With the library-access question asked in its real box over the main window.
    LumvaleApp& appAskingInABox()
    {
        // A second call needs resetApp() first: the new application and its lock are made before
        // the assignment would free the old one.
        m_app = std::make_unique<LumvaleApp>(
            AppComposition::production(
                {&panel, &alert, std::make_unique<WidgetAuthorizationPrompt>(DialogParent(&activeMainWindow))},
                defaults, stateRoot(), library.folder()),
            lock(), LumvaleApp::Dialogs{}, QStringList{u"lumvale"_qs});
        return *m_app;
    }
    // Spins the event loop while it waits, since the work under test needs this thread's loop to
    // go on. The limit is in milliseconds, two minutes by default.
    static bool waitFor(const std::function<bool()>& done, int milliseconds = 120'000)
    {
        return detail::spinUntil(done, QDeadlineTimer(milliseconds));
    }
    // Gives paths relative to the destination: mid() skips the folder's length plus one for the
    // slash. They are sorted because QDirIterator promises no order. Hidden files are left out, so
    // staged ones do not count here.
    QStringList exportedFiles() const
    {
        QStringList files;
        QDirIterator found(destinationRoot(), QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext())
            files << found.next().mid(destinationRoot().size() + 1);
        files.sort();
        return files;
    }
    // Files under their final names and those still staged beside them, hidden, for a commit.
    qsizetype writtenFiles() const
    {
        qsizetype count = 0;
        QDirIterator found(destinationRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Adds 1 for a file in a subfolder and 0 for one directly in the destination: "a/b.jpg"
        // has a slash once the destination is cut off, "b.jpg" has none.
        while (found.hasNext())
            count += found.next().mid(destinationRoot().size() + 1).contains(u'/');
        return count;
    }

    // Needs an existing application, as the pointer is used unchecked. The next app() call builds
    // a new one.
    void resetApp()
    {
        drainThumbnailReads(*m_app);
        m_app.reset();
    }
    // The first main window's export toolbar, once its library shows.
    static ExportToolbarView* toolbar()
    {
        const LibraryRootView* library = mainWindows().first()->root().content().library();
        return library ? &library->exportToolbar().toolbar() : nullptr;
    }
    // Also false while no library is shown, so it can be polled right after launch, as soon as a
    // main window exists.
    static bool canExportAll()
    {
        const ExportToolbarView* shown = toolbar();
        return shown && shown->primaryButton()->isEnabled();
    }

private:
    std::unique_ptr<LumvaleApp> m_app;
};

TEST_F(LumvaleAppTest, EveryMainWindowSharesTheServicesAndTheyStartOnce)
{
    LumvaleApp& lumvale = app();
    lumvale.launch();
    MainWindow* second = lumvale.openMainWindow();
    ASSERT_TRUE(waitFor([&lumvale] { return lumvale.core().hasStarted(); }));
    settle();
    const QList<MainWindow*> windows = mainWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows.last(), second);
    EXPECT_EQ(windows.first()->size(), MainWindow::kDefaultSize);
    EXPECT_EQ(lumvale.raiseMainWindow(), windows.first());
    lumvale.openSettings();
    // A QPointer becomes null when its window is deleted, so a second openSettings() that replaced
    // the window would fail the comparison.
    QPointer<SettingsWindow> settings = lumvale.settingsWindow();
    lumvale.openSettings();
    EXPECT_EQ(lumvale.settingsWindow(), settings);
    const AppEnvironment environment = lumvale.environment();
    // The addresses are compared, because windows can share one state only if they are given the
    // core's own managers.
    EXPECT_EQ(environment.exportManager, &lumvale.core().exportManager());
    EXPECT_EQ(environment.photoLibraryManager, &lumvale.core().photoLibraryManager());
}

// Notes the loop turn of a window's first paint and whether the library had started by then.
class FirstPaintWatch : public QObject {
public:
    // Keeps references to the library and the counter, so both must outlive this object. It
    // filters the window and the children present now; children added later are not watched.
    FirstPaintWatch(QWidget& window, const PhotoLibraryManager& library, const int& turns)
        : m_library(library)
        , m_turns(turns)
    {
        window.installEventFilter(this);
        for (QWidget* child : window.findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // turn starts at -1, so the first paint is noted and later ones leave both values alone.
        if (event->type() == QEvent::Paint && turn < 0) {
            turn = m_turns;
            libraryHadStarted = m_library.hasStarted();
        }
        // Returning false lets the event go on to its widget, so the watch does not disturb the
        // painting.
        return false;
    }
    int turn = -1;
    bool libraryHadStarted = false;

private:
    const PhotoLibraryManager& m_library;
    const int& m_turns;
};

TEST_F(LumvaleAppTest, TheServicesStartOnTurnsAfterTheWindowsFirstPaint)
{
    LumvaleApp& lumvale = app();
    lumvale.launch();
    int turns = 0;
    // The dispatcher emits awake when it comes back from a point where it could have blocked,
    // which makes the count a measure of loop turns. The lambda refers to a local and has no
    // context object, so the connection is cut by hand further down.
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&turns] { ++turns; });
    FirstPaintWatch paint(*mainWindows().first(), lumvale.core().photoLibraryManager(), turns);
    int startedTurn = -1;
    QObject::connect(&lumvale.core(), &AppCore::started, &paint, [&] { startedTurn = turns; });
    ASSERT_TRUE(waitFor([&lumvale] { return lumvale.core().hasStarted(); }));
    QObject::disconnect(counting);
    // A turn of -1 means that no paint was seen, and the last comparison would then hold for a
    // start on turn 0 or later.
    ASSERT_GE(paint.turn, 0);
    EXPECT_FALSE(paint.libraryHadStarted);
    // The comparison is strict, as an equal count would put the start in the same turn as the
    // paint.
    EXPECT_GT(startedTurn, paint.turn);
}

TEST_F(LumvaleAppTest, ThroughTheWindowConsentFolderAndExportAllWriteFilesAndRecords)
{
    // The dates are 1e7 seconds apart, about 116 days, so the photos fall in different months.
    library.add({.creationDate = Date(7.2e8), .stem = u"Harbour"_qs});
    library.add({.creationDate = Date(7.3e8), .stem = u"Market"_qs});
    LumvaleApp& lumvale = app();
    lumvale.launch();
    // The consent was asked once, on the access screen's appearance, and granted.
    ASSERT_TRUE(waitFor([] { return toolbar() != nullptr; }));
    EXPECT_EQ(defaults->value(PhotoLibraryAuthorization::kDefaultsKey), QVariant(true));
    // Access is granted but no folder is chosen, so there is nowhere to write and the button has
    // to stay disabled.
    EXPECT_FALSE(canExportAll());

    toolbar()->destinationButton()->click();
    ASSERT_TRUE(waitFor(canExportAll));
    EXPECT_EQ(panel.shown, 1);
    EXPECT_EQ(lumvale.core().exportDestinationManager().selectedFolderURL(), destinationRoot());

    EXPECT_EQ(toolbar()->primaryButton()->text(), u"Export All"_qs);
    toolbar()->primaryButton()->click();
    ExportManager& exports = lumvale.core().exportManager();
    // Both halves are needed: there may be no work yet when the wait begins, and both files may be
    // in place before the work has ended.
    ASSERT_TRUE(waitFor([&] { return !exports.hasExportWork() && exportedFiles().size() == 2; }));
    // Flushed before they are read, so the check does not depend on records still waiting to be
    // written.
    run(lumvale.core().exportRecordStore().flushRecords());
    settle();
    const TimelineHistory::Records records = lumvale.core().exportRecordStore().storedRecords();
    EXPECT_EQ(records.size(), 2);
    for (const ExportRecord& record : records) {
        for (const ExportVariantRecord& variant : record.variants)
            EXPECT_EQ(variant.status, ExportStatus::done) << qPrintable(record.id);
    }
}

TEST_F(LumvaleAppTest, QuittingDuringExportAllKeepsEveryFileRecordedAndTheNextRunWritesOnlyTheRest)
{
    // Twelve photos an hour apart and one clip at 6.5 hours, which falls between Photo6 and
    // Photo7, make the 13 files expected at the end.
    for (int index = 0; index < 12; ++index)
        library.add({.creationDate = Date(7.2e8 + index * 3600), .size = QSize(1200, 900),
                     .stem = u"Photo%1"_qs.arg(index)});
    library.add({.mediaType = AssetMediaType::video, .creationDate = Date(7.2e8 + 6.5 * 3600), .stem = u"Clip"_qs});
    // Puts back the consent that SetUp removed, so this test does not have to wait for the
    // question.
    defaults->setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
    {
        LumvaleApp& lumvale = app();
        lumvale.launch();
        ASSERT_TRUE(run(lumvale.core().exportDestinationManager().selectFolder(destinationRoot())));
        ASSERT_TRUE(waitFor(canExportAll));
        toolbar()->primaryButton()->click();
        // Commits wait in their group while the next photos are staged, so the quit comes
        // once files are written, whether or not they have their final names yet.
        ASSERT_TRUE(waitFor([this] { return writtenFiles() >= 4; }));
        QElapsedTimer quitting;
        quitting.start();
        lumvale.quitDelegate().requestQuit();
        bool prepared = false;
        // Connected after the request, which relies on the signal coming from a later turn of the
        // loop. Were it sent from inside requestQuit(), the wait below would time out.
        QObject::connect(&lumvale.quitDelegate(), &LumvaleQuitDelegate::terminationPrepared,
                         [&prepared] { prepared = true; });
        ASSERT_TRUE(waitFor([&prepared] { return prepared; }));
        // The bound is in seconds and elapsed() in milliseconds, hence the factor of 1000.
        EXPECT_LT(quitting.elapsed(), qint64(AppCore::kTerminationBound * 1000));
        // Fewer than 13 files shows that the quit cut the export short, which leaves something for
        // the second run to write.
        EXPECT_LT(exportedFiles().size(), 13);
    }
    settleServices();
    // Without this, the next app() call would return the same application and nothing would be
    // reloaded. The block above has ended, so no reference to the old one is in reach.
    resetApp();

    // Reloaded: every file written has its done record.
    LumvaleApp& again = app();
    again.launch();
    ExportRecordStore& history = again.core().exportRecordStore();
    ASSERT_TRUE(waitFor([&history] { return history.state() == RecordStoreState::ready; }));
    QStringList recorded;
    for (const ExportRecord& record : history.storedRecords()) {
        for (const ExportVariantRecord& variant : record.variants) {
            // The two parts are joined without a separator, so relPath has to end in its own slash
            // for the result to match the paths from exportedFiles().
            if (variant.status == ExportStatus::done)
                recorded << record.relPath + variant.filename.value_or(QString());
        }
    }
    recorded.sort();
    // Equality checks both directions: a file without a done record could be exported twice, and a
    // done record without its file could be skipped.
    EXPECT_EQ(recorded, exportedFiles());

    ASSERT_TRUE(waitFor(canExportAll));
    toolbar()->primaryButton()->click();
    ExportManager& exports = again.core().exportManager();
    ASSERT_TRUE(waitFor([&] { return !exports.hasExportWork() && exportedFiles().size() == 13; }));
    // A " (1)" in a name would mean that an item already written was exported again beside its
    // first copy.
    for (const QString& file : exportedFiles())
        EXPECT_FALSE(file.contains(u" (1)"_qs)) << qPrintable(file);
}

TEST_F(LumvaleAppTest, ALaterLaunchRaisesTheWindowUntilTheQuitAndIsThenToldToWait)
{
    LumvaleApp& lumvale = app();
    lumvale.launch();
    ASSERT_TRUE(waitFor([&lumvale] { return lumvale.core().hasStarted(); }));
    settleServices();
    // The later launch blocks on its socket, so it asks from a thread of its own.
    const auto ask = [this] {
        std::promise<InstanceActivation::Answer> answering;
        std::future<InstanceActivation::Answer> answer = answering.get_future();
        // The folder is worked out here and copied into the thread, so the thread does not touch
        // the fixture.
        std::thread later([root = stateRoot(), &answering] {
            answering.set_value(InstanceActivation::askRunningInstance(root, u"token"_qs, 20'000));
            // Wakes the test's loop, which waits for events.
            QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
        });
        // Declared after the promise, the future and the thread, so it runs before they are
        // destroyed. A std::thread destroyed while still joinable would end the program.
        const auto joined = qScopeGuard([&later] { later.join(); });
        // Polls with a wait of zero, because blocking on the future would stop the very loop that
        // has to answer the later launch.
        EXPECT_TRUE(waitFor([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    };
    // Hidden first, so that the visibility check below passes only if the request brought the
    // window back.
    mainWindows().first()->hide();
    EXPECT_EQ(ask(), InstanceActivation::Answer::activated);
    EXPECT_TRUE(mainWindows().first()->isVisible());

    bool prepared = false;
    QObject::connect(&lumvale.quitDelegate(), &LumvaleQuitDelegate::terminationPrepared,
                     [&prepared] { prepared = true; });
    lumvale.quitDelegate().requestQuit();
    // ask() runs the loop, so the quit may move on meanwhile. The answer has to be the same while
    // the quit is under way and after it is prepared.
    EXPECT_EQ(ask(), InstanceActivation::Answer::terminating);
    ASSERT_TRUE(waitFor([&prepared] { return prepared; }));
    EXPECT_EQ(ask(), InstanceActivation::Answer::terminating);
    EXPECT_TRUE(mainWindows().isEmpty());
}

TEST_F(LumvaleAppTest, AQuitWithTheAccessQuestionOpenStoresNoAnswer)
{
    // Two routes trigger a menu action; the SIGTERM one calls the delegate directly, so no real
    // signal reaches the test process.
    const struct {
        const char* route;
        std::function<void(LumvaleApp&)> quit;
    } routes[] = {
        {"menu", [](LumvaleApp&) { mainWindows().first()->menuCommands().quitAction()->trigger(); }},
        {"tray", [](LumvaleApp& lumvale) { lumvale.menuBarExtra()->menu().quitAction()->trigger(); }},
        {"SIGTERM", [](LumvaleApp& lumvale) { lumvale.quitDelegate().systemRequestedTermination(); }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        LumvaleApp& lumvale = appAskingInABox();
        // Set before launch, since the tray route goes through menuBarExtra(), which is null when
        // no tray is available.
        lumvale.setTrayAvailability([] { return true; });
        lumvale.launch();
        const auto openBox = [] { return shownInFirstWindow<QMessageBox>(); };
        ASSERT_TRUE(waitFor([&] { return openBox() != nullptr; }));
        bool prepared = false;
        QObject::connect(&lumvale.quitDelegate(), &LumvaleQuitDelegate::terminationPrepared,
                         [&prepared] { prepared = true; });
        route.quit(lumvale);
        ASSERT_TRUE(waitFor([&prepared] { return prepared; }));
        // The key has to be absent altogether: a stored false would be an answer that the user
        // never gave.
        EXPECT_FALSE(defaults->contains(PhotoLibraryAuthorization::kDefaultsKey));
        resetApp();
    }
}

TEST_F(LumvaleAppTest, AScreenshotCaptureSavesTheWindowAtItsPixelSize)
{
    const QString png = profile.filePath(u"main.png"_qs);
    LumvaleApp& lumvale = app({u"--screenshot-mode"_qs, u"--screenshot-width=1440"_qs, u"--screenshot-height=900"_qs,
                               u"--screenshot-capture="_qs + png, u"--screenshot-scene=main"_qs});
    lumvale.launch();
    // The capture is followed by a quit of its own, so the start of that quit is the sign that it
    // is over.
    ASSERT_TRUE(waitFor([&lumvale] { return lumvale.quitDelegate().isTerminating(); }, 15'000));
    EXPECT_EQ(lumvale.exitCode(), 0);
    // The quit that follows the capture may already have closed the window.
    EXPECT_EQ(QImage(png).size(), QSize(1440, 900) * qGuiApp->devicePixelRatio());
    EXPECT_FALSE(lumvale.core().composition().wiresAutoSync);
}

// The made-up library and folder show their export buttons as a user with an empty folder has them.
TEST_F(LumvaleAppTest, ScreenshotModeEnablesTheExportButtonsForTheChosenItems)
{
    // Counts the additional selections plus the main one, so three additional ones give 4. An
    // unknown key gives 0.
    const auto chosen = [](const char* key) {
        const auto surface = ScreenshotSurfaceResolver::surface(QString::fromLatin1(key), Date::now());
        return surface ? surface->additionalSelections.size() + 1 : 0;
    };
    const struct {
        const char* surface;
        QString primary;
        QString pane;
    } rows[] = {
        {"timeline", u"Export All"_qs, u"Export Month"_qs},
        {"timeline-multi-select", u"Export %1 Items"_qs.arg(chosen("timeline-multi-select")), u"Export Month"_qs},
        {"collections-multi-select", u"Export 4 Items"_qs, u"Export Album"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.surface);
        LumvaleApp& lumvale = app({u"--screenshot-mode"_qs, u"--screenshot-surface="_qs + QLatin1String(row.surface)});
        lumvale.launch();
        const auto paneButton = [] { return shownInFirstWindow<PaneExportButton>(); };
        // The conditions run from left to right, so the pane button is used only once it has been
        // found.
        ASSERT_TRUE(waitFor([&] { return canExportAll() && paneButton() && paneButton()->isEnabled(); }));
        EXPECT_EQ(toolbar()->primaryButton()->text(), row.primary);
        EXPECT_EQ(paneButton()->text(), row.pane);
        // The surface is passed as an argument when the application is built, so each row needs a
        // new one.
        resetApp();
    }
}

TEST_F(LumvaleAppTest, WithATrayClosingTheLastMainWindowKeepsTheApplication)
{
    LumvaleApp& lumvale = app();
    lumvale.setTrayAvailability([] { return true; });
    lumvale.launch();
    ASSERT_TRUE(waitFor([&lumvale] { return lumvale.core().hasStarted(); }));
    ASSERT_TRUE(lumvale.menuBarExtra());
    EXPECT_EQ(lumvale.menuBarExtra()->trayIcon().toolTip(), u"Auto Export is off"_qs);
    settleServices();
    // The signal comes only from a running event loop, which tests do not run.
    const auto shownWindows = [] {
        // Lets pending events run before counting. Visible windows are counted, because a closed
        // one may still be in the list.
        settle();
        qsizetype shown = 0;
        for (MainWindow* window : mainWindows())
            shown += window->isVisible() ? 1 : 0;
        return shown;
    };
    mainWindows().first()->close();
    emit qGuiApp->lastWindowClosed();
    settle();
    // The same signal starts a quit when there is no tray, so this check is what separates the two
    // cases.
    EXPECT_FALSE(lumvale.quitDelegate().isTerminating());
    EXPECT_EQ(shownWindows(), 0);

    // The way back: a click on the icon, and the menu's item; the menu's own click opens nothing.
    emit lumvale.menuBarExtra()->trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(shownWindows(), 1);
    mainWindows().first()->close();
    emit lumvale.menuBarExtra()->trayIcon().activated(QSystemTrayIcon::Context);
    EXPECT_EQ(shownWindows(), 0);
    lumvale.menuBarExtra()->menu().openWindowAction()->trigger();
    EXPECT_EQ(shownWindows(), 1);
    settleServices();
}

TEST_F(LumvaleAppTest, WithoutATrayClosingTheLastMainWindowQuits)
{
    LumvaleApp& without = app();
    without.setTrayAvailability([] { return false; });
    without.launch();
    ASSERT_TRUE(waitFor([&without] { return without.core().hasStarted(); }));
    EXPECT_FALSE(without.menuBarExtra());
    // The window's library reads end before the application goes.
    settleServices();
    mainWindows().first()->close();
    emit qGuiApp->lastWindowClosed();
    // Without a tray icon there is no way back to a closed window, so the signal has to lead to a
    // quit here.
    EXPECT_TRUE(waitFor([&without] { return without.quitDelegate().isTerminating(); }));
}

} // namespace
} // namespace lv::test
