// The launch of the whole application offscreen over the 100,000-asset demo
// library and a 100,000-record history: first paint, both stores ready, the
// longest main-loop turn until the library catch-up ends, and an idle quit.
// A whole-program run with its own entry point; it prints its figures.

#include "benchsupport.h"

#include "app/appcore.h"
#include "app/staterootlock.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/shell/activemainwindow.h"
#include "ui/shell/lumvaleapp.h"
#include "ui/shell/lumvalequitdelegate.h"
#include "ui/shell/mainwindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace lv {
namespace {

// Serves as both the asset count and the record count; the closing report prints it for each.
constexpr int kAssets = 100'000;

// Records the first paint of a widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A filter sees the event before its receiver does, so the time marks the start of the
        // first paint, not its end. Later paints leave it alone, and returning false lets the
        // widget handle the event as usual.
        if (event->type() == QEvent::Paint && firstPaintMs < 0)
            firstPaintMs = m_clock.nsecsElapsed() / 1e6;
        return false;
    }
    double firstPaintMs = -1;

private:
    // Held by reference, so the clock has to outlive the watch; main declares it first.
    const QElapsedTimer& m_clock;
};

// Times the main loop's turns (from one wake to the next) and the events
// each delivers, so that the longest turn can be named: the classes of its
// receivers and the types of its events.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Event {
        double ms = 0;
        QByteArray receiver;
        int type = 0;
    };
    struct Turn {
        double ms = 0;
        QList<Event> events;
    };

    void startMeasuring()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        // A turn ends where the next one wakes: the loop is spun without blocking.
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            // The clock is not yet valid on the first wake, which therefore only opens a turn. A
            // turn still open when measuring stops is never compared, and on a tie the earlier
            // turn stays.
            if (m_turnClock.isValid()) {
                m_turn.ms = m_turnClock.nsecsElapsed() / 1e6;
                if (m_turn.ms > longest.ms)
                    longest = m_turn;
            }
            m_turn = {};
            m_turnClock.start();
        });
        m_measuring = true;
    }
    void stopMeasuring()
    {
        m_measuring = false;
        QObject::disconnect(m_awake);
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Only the outermost delivery is timed. If a handler takes 12 ms, 5 of them in an event it
        // sends itself, the turn lists one entry of 12 ms, and the nested time is not counted
        // twice. The depth is kept while not measuring too.
        if (!m_measuring || m_depth > 0) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        // The name and type are read before delivery, because the handler may delete the receiver.
        const QByteArray name = receiver->metaObject()->className();
        const int type = event->type();
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        m_turn.events.append({timer.nsecsElapsed() / 1e6, name, type});
        return handled;
    }

    Turn longest;

private:
    bool m_measuring = false;
    QMetaObject::Connection m_awake;
    int m_depth = 0;
    QElapsedTimer m_turnClock;
    Turn m_turn;
};

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    using namespace lv;
    // The platform plugin is chosen when QApplication is constructed, so this has to come first. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Seeding comes before the clock starts, so its cost is in none of the figures.
    bench::SeededDemo demo;
    if (!demo.seed(argc, argv, kAssets))
        return 1;
    const QString& stateRoot = demo.stateRoot;
    const QString& library = demo.library;

    QElapsedTimer sinceApplication;
    sinceApplication.start();
    TimedApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    LumvaleApp::Dialogs dialogs = LumvaleApp::makeDialogs();
    // The seams take plain pointers to the dialogs, so they are filled before dialogs is moved
    // into the app, which would leave its members empty.
    AppComposition::Seams seams{dialogs.folderPanel.get(), dialogs.sameFolderAlert.get(),
                                std::make_unique<bench::GrantingPrompt>()};
    AppComposition composition = AppComposition::production(std::move(seams), demo.defaults, stateRoot, library);
    LumvaleApp app(std::move(composition), StateRootLock::acquire(stateRoot), std::move(dialogs), {});
    PaintWatch paints(sinceApplication);
    app.launch();
    MainWindow* window = mainWindows().first();
    window->installEventFilter(&paints);
    // findChildren searches the whole tree below the window, but widgets created later get no
    // filter.
    for (QWidget* child : window->findChildren<QWidget*>())
        child->installEventFilter(&paints);

    bench::StallMeter turns(1);
    turns.start();
    // Starts after launch() has returned, so work done inside that call counts towards the times
    // since application creation but not towards the longest turn.
    application.startMeasuring();
    bench::spinUntil([&paints] { return paints.firstPaintMs >= 0; });
    AppCore& core = app.core();
    bench::spinUntil([&core] {
        return core.exportRecordStore().state() == RecordStoreState::ready
               && core.collectionExportRecordStore().state() == RecordStoreState::ready;
    });
    // The waits run one after another, so each time is at least the one before: stores ready at
    // 300 ms with a first paint at 450 ms are reported as about 450 ms.
    const double storesReadyMs = sinceApplication.nsecsElapsed() / 1e6;
    bench::spinUntil([&core] { return core.autoSyncPhotoChangeAdapter().lastCatchUpSummary().has_value(); });
    const double catchUpMs = sinceApplication.nsecsElapsed() / 1e6;
    turns.stop();
    application.stopMeasuring();

    bool prepared = false;
    // Connected before the request, so the signal is caught even if it is emitted during
    // requestQuit. The figure ends at that signal and leaves out the teardown of the process.
    QObject::connect(&app.quitDelegate(), &LumvaleQuitDelegate::terminationPrepared, [&prepared] { prepared = true; });
    QElapsedTimer quitting;
    quitting.start();
    app.quitDelegate().requestQuit();
    bench::spinUntil([&prepared] { return prepared; });
    const double quitMs = quitting.nsecsElapsed() / 1e6;

    // The bounds are printed for comparison only; exceeding one does not change the exit code.
    std::printf("launch over %d assets and %d records\n", kAssets, kAssets);
    std::printf("  first paint:        %8.1f ms after QApplication creation (bound 1000 ms)\n", paints.firstPaintMs);
    std::printf("  both stores ready:  %8.1f ms\n", storesReadyMs);
    std::printf("  catch-up ended:     %8.1f ms; longest main-loop turn until then %.1f ms (bound 16 ms), main-thread CPU"
                " between two ticks at most %.1f ms\n",
                catchUpMs, turns.longestGapMs(), turns.longestBusyMs());
    std::printf("  idle quit:          %8.1f ms (bound 300 ms)\n", quitMs);
    std::printf("  longest turn until the catch-up ended: %.1f ms, its events over 1 ms:\n", application.longest.ms);
    // as_const keeps the loop from detaching the list. Shorter events are left out, so the lines
    // may add up to less than the turn.
    for (const TimedApplication::Event& event : std::as_const(application.longest.events)) {
        if (event.ms >= 1)
            std::printf("    %8.1f ms  %s, event type %d\n", event.ms, event.receiver.constData(), event.type);
    }
    return 0;
}
