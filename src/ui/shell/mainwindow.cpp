/*
 * Builds a main window with its content, alerts and menu commands, and runs a start callback once,
 * after the first paint. showEvent arms two triggers, an expose filter on the native window and a
 * timer; whichever fires first reaches startOnNextTurn, which empties m_start so that the other
 * finds nothing to do. The constructor and destructor keep the list of open windows in step with
 * the windows that exist.
 */
#include "ui/shell/mainwindow.h"

#include "persistence/files/fileioservice.h"
#include "platform/async/mainthread.h"
#include "platform/system/urlopener.h"
#include "ui/export/recordstorealerthost.h"
#include "app/focusedactions.h"
#include "ui/shell/mainwindowroot.h"
#include "ui/shell/menucommands.h"
#include "ui/shell/savediagnosticreport.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace lv {

namespace {

QList<MainWindow*>& openWindows()
{
    static QList<MainWindow*> windows;
    return windows;
}

MenuCommands::Operations menuOperations(const AppEnvironment& environment, QWidget& window)
{
    // These fill Operations by position, so their order must match its members.
    return {
        environment.openNewWindow,
        environment.requestQuit,
        environment.openSettings,
        environment.openAbout,
        [environment, window = &window] {
            if (!environment.fileSystem)
                return;
            saveDiagnosticReport(*window,
                                 {*environment.exportRecordStore, *environment.collectionExportRecordStore,
                                  *environment.exportDestinationManager, *environment.autoSyncPhotoChangeAdapter},
                                 *environment.fileSystem);
        },
        [opener = environment.urlOpener](const QUrl& url) {
            if (opener)
                opener->open(url);
        },
    };
}

} // namespace

MainWindow::MainWindow(AppEnvironment environment, std::function<void()> start, QWidget* parent)
    : QMainWindow(parent)
    , m_focusedActions(new FocusedActions(this))
    , m_root(new MainWindowRoot(environment, m_focusedActions, this))
    , m_alerts(new RecordStoreAlertHost(environment, this))
    , m_start(std::move(start))
{
    m_menuCommands = new MenuCommands(*this, *m_focusedActions, environment.appUpdater,
                                      menuOperations(environment, *this));
    setWindowTitle(QStringLiteral("Lumvale"));
    // Closing deletes the window, and the destructor then takes it off the list; a pointer kept
    // across a close needs a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(m_root);
    setMinimumSize(m_root->minimumSizeHint());
    resize(kDefaultSize);
    openWindows().append(this);
}

MainWindow::~MainWindow()
{
    openWindows().removeOne(this);
}

const QList<MainWindow*>& MainWindow::all()
{
    return openWindows();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_start)
        return;
    // The window paints on its first expose; the services start on the turn after.
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    // Covers a window without a native handle or one not exposed in time; after an earlier expose
    // this finds m_start empty.
    QTimer::singleShot(kUnexposedStartMs, this, &MainWindow::startOnNextTurn);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Qt also sends Expose when a window becomes hidden, so the event alone does not prove that it
    // is on screen.
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        startOnNextTurn();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::startOnNextTurn()
{
    if (!m_start)
        return;
    // Posted twice: work queued before the paint may run in the paint's turn,
    // and the start comes after it.
    postToMainThread([window = QPointer(this), start = std::exchange(m_start, nullptr)] {
        // The callback has left m_start by now, so no second trigger can post it again. If the
        // window is destroyed before this inner turn, start is not called.
        postToMainThread([window, start] {
            if (window)
                start();
        });
    });
}

} // namespace lv
