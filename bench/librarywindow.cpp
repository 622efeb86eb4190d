// The library window over the 100,000-asset demo library and a 100,000-record
// history, offscreen at 1280 x 800, on the application's services, on a clock
// set in the library's newest month: the window shown to the first paint of the
// current month's tiles and the longest main-loop turn until the window has
// settled; a section switch and a change of focus to the new pane's first paint;
// 20 open/close cycles of a main window (resident size, query observations left,
// main-loop work left). A whole-program run with its own entry point; it prints
// its figures.

#include "benchsupport.h"

#include "app/appcore.h"
#include "app/staterootlock.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/systemclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/contentview.h"
#include "ui/library/librarycontentrouter.h"
#include "ui/library/libraryrootview.h"
#include "ui/library/librarysectionswitch.h"
#include "ui/library/libraryselectionstate.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/shell/lumvaleapp.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/mainwindowroot.h"

#include <QPushButton>
#include <QEventLoop>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace lv {
namespace {

constexpr int kAssets = 100'000;
constexpr int kCycles = 20;
// The demo library's newest month.
constexpr int kYear = 2024;
constexpr int kMonth = 12;

// Serves the main loop as the application's running loop does: the objects a
// turn let go with deleteLater() are deleted when the turn returns to the loop. A
// loop served from outside exec() would keep them, and their work, alive.
void serveUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

double msSince(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e6;
}

QString spread(const QList<double>& values)
{
    if (values.isEmpty())
        return QStringLiteral("none");
    QList<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return QStringLiteral("median %1 ms, max %2 ms over %3")
        .arg(sorted[sorted.size() / 2], 0, 'f', 1)
        .arg(sorted.last(), 0, 'f', 1)
        .arg(sorted.size());
}

// Calls `painted` after every paint of a grid viewport that had tiles: the whole
// paint runs first, through the scroll area's own viewport filter too.
class TilePaintWatch : public QObject {
public:
    std::function<void(QWidget*)> painted;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_inside || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* viewport = static_cast<QWidget*>(watched);
        auto* grid = qobject_cast<AssetGridScrollView*>(viewport->parentWidget());
        if (!grid || grid->viewport() != viewport || !grid->model() || grid->model()->rowCount() == 0)
            return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        if (painted)
            painted(viewport);
        return true;
    }

private:
    bool m_inside = false;
};

// Counts the events the application delivers, to see whether anything still runs.
class EventCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++events;
        return false;
    }
    int events = 0;
};

struct Figures {
    double firstTilesMs = -1;
    double settledMs = -1;
    double openStallMs = 0;
    double openBusyMs = 0;
    QList<double> toCollectionsMs;
    QList<double> toTimelineMs;
    QList<double> focusChangeMs;
    double switchStallMs = 0;
    double switchBusyMs = 0;
    double residentBeforeMiB = 0;
    double residentAfterMiB = 0;
    int observationsLeft = 0;
    int eventsAfterClose = 0;
};

class Run {
public:
    Run(AppCore& core, TilePaintWatch& paints)
        : m_core(core)
        , m_paints(paints)
    {
    }

    // From show() to the first paint of the current month's tiles, then until the window settled.
    void firstShow(Figures& figures)
    {
        QElapsedTimer clock;
        bench::StallMeter turns(1);
        m_paints.painted = [&](QWidget* viewport) {
            const MonthContentView* month = m_window ? root().router().monthView() : nullptr;
            if (figures.firstTilesMs < 0 && month && viewport == month->grid().viewport()
                && month->month() == kMonth)
                figures.firstTilesMs = msSince(clock);
        };
        turns.start();
        clock.start();
        open();
        serveUntil([&] { return figures.firstTilesMs >= 0; });
        serveUntil([&] { return content().isSettled(); });
        figures.settledMs = msSince(clock);
        turns.stop();
        figures.openStallMs = turns.longestStallMs();
        figures.openBusyMs = turns.longestBusyMs();
        m_paints.painted = nullptr;
    }

    // Collections and back, then months of the newest year, each to the new pane's first paint with tiles.
    void switches(Figures& figures)
    {
        bench::StallMeter turns(1);
        turns.start();
        for (int round = 0; round < 3; ++round) {
            for (const LibrarySection section : {LibrarySection::collections, LibrarySection::timeline}) {
                (section == LibrarySection::collections ? figures.toCollectionsMs : figures.toTimelineMs) << untilTiles([&] { root().sectionSwitch().button(section)->click(); },
                                                      [&](QWidget* viewport) { return showsPane(viewport, section); });
            }
        }
        for (int month = kMonth - 1; month >= 1; --month) {
            figures.focusChangeMs << untilTiles(
                [&] { root().selectionState().drillDown(LibrarySelection::timelineMonth(kYear, month)); },
                [&](QWidget* viewport) {
                    const MonthContentView* pane = root().router().monthView();
                    return pane && viewport == pane->grid().viewport() && pane->month() == month
                        && pane->model().assets().size() > 0;
                });
        }
        turns.stop();
        figures.switchStallMs = turns.longestStallMs();
        figures.switchBusyMs = turns.longestBusyMs();
    }

    // Opens and closes a main window again and again; the first cycle warms the caches.
    void cycles(Figures& figures)
    {
        close();
        for (int cycle = 0; cycle <= kCycles; ++cycle) {
            if (cycle == 1)
                figures.residentBeforeMiB = bench::residentMiB("VmRSS:");
            open();
            serveUntil([&] { return content().isSettled(); });
            close();
        }
        figures.residentAfterMiB = bench::residentMiB("VmRSS:");
        PhotoLibraryManager& manager = m_core.photoLibraryManager();
        for (int month = 1; month <= 12; ++month)
            figures.observationsLeft
                += manager.queryObservations().isObserved(MonthContentView::query(kYear, month)) ? 1 : 0;
        figures.observationsLeft
            += manager.queryObservations().isObserved({PhotoFetchScope::favorites(), std::nullopt}) ? 1 : 0;
        // Half a second of a blocking loop: only work still running delivers events.
        QEventLoop idle;
        QTimer::singleShot(500, &idle, &QEventLoop::quit);
        EventCounter delivered;
        QCoreApplication::instance()->installEventFilter(&delivered);
        idle.exec();
        QCoreApplication::instance()->removeEventFilter(&delivered);
        figures.eventsAfterClose = delivered.events;
    }

private:
    void open()
    {
        m_window = std::make_unique<MainWindow>(m_core.environment(), [this] { m_core.start(); });
        m_window->resize(1280, 800);
        m_window->show();
    }
    void close()
    {
        m_window.reset();
        QElapsedTimer settle;
        settle.start();
        serveUntil([&] { return settle.elapsed() > 200; });
        malloc_trim(0);
    }
    ContentView& content() { return m_window->root().content(); }
    LibraryRootView& root() { return *content().library(); }
    bool showsPane(QWidget* viewport, LibrarySection section)
    {
        if (section == LibrarySection::collections) {
            const CollectionContentView* pane = root().router().collectionView();
            return pane && viewport == pane->grid().viewport();
        }
        const MonthContentView* pane = root().router().monthView();
        return pane && viewport == pane->grid().viewport();
    }
    double untilTiles(const std::function<void()>& change, const std::function<bool(QWidget*)>& isNewPane)
    {
        QElapsedTimer clock;
        double painted = -1;
        m_paints.painted = [&](QWidget* viewport) {
            if (painted < 0 && isNewPane(viewport))
                painted = msSince(clock);
        };
        clock.start();
        change();
        serveUntil([&] { return painted >= 0; });
        serveUntil([&] { return content().isSettled(); });
        m_paints.painted = nullptr;
        return painted;
    }

    AppCore& m_core;
    TilePaintWatch& m_paints;
    std::unique_ptr<MainWindow> m_window;
};

void print(const Figures& f)
{
    std::printf("library window over %d assets and %d records, offscreen at 1280 x 800, on %d-%02d\n", kAssets,
                kAssets, kYear, kMonth);
    std::printf("  shown to the first paint of the month's tiles: %.1f ms (bound 300 ms); settled %.1f ms;"
                " longest main-loop stall %.1f ms (bound 16 ms), main-thread CPU between two ticks at most %.1f ms\n",
                f.firstTilesMs, f.settledMs, f.openStallMs, f.openBusyMs);
    std::printf("  section switch to the new pane's first paint: to Collections %s (the first, cold: %.1f ms), back to"
                " the Timeline %s (bound 50 ms)\n",
                qPrintable(spread(f.toCollectionsMs)), f.toCollectionsMs.value(0, -1),
                qPrintable(spread(f.toTimelineMs)));
    std::printf("  focus change to the new pane's first paint: %s (bound 50 ms)\n", qPrintable(spread(f.focusChangeMs)));
    std::printf("  switches: longest main-loop stall %.1f ms, main-thread CPU between two ticks at most %.1f ms\n",
                f.switchStallMs, f.switchBusyMs);
    std::printf("  %d open/close cycles: resident %.1f MiB after the first, %.1f MiB after the last (%+.1f MiB,"
                " bound 5 MiB); query observations left %d; events delivered in the idle 500 ms after %d\n",
                kCycles, f.residentBeforeMiB, f.residentAfterMiB, f.residentAfterMiB - f.residentBeforeMiB,
                f.observationsLeft, f.eventsAfterClose);
}

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    using namespace lv;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::SeededDemo demo;
    if (!demo.seed(argc, argv, kAssets))
        return 1;
    const QString& stateRoot = demo.stateRoot;
    const QString& library = demo.library;

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    LumvaleApp::Dialogs dialogs = LumvaleApp::makeDialogs();
    AppComposition::Seams seams{dialogs.folderPanel.get(), dialogs.sameFolderAlert.get(),
                                std::make_unique<bench::GrantingPrompt>()};
    AppComposition composition = AppComposition::production(std::move(seams), demo.defaults, stateRoot, library);
    // The clock runs on from the middle of the library's newest month.
    const Date start = Date::fromQDateTime(QDateTime(QDate(kYear, kMonth, 15), QTime(12, 0)));
    const double offset = start.secondsSince(Date::now());
    composition.clock = std::make_shared<SystemAutoSyncClock>(
        std::make_shared<SystemClock>([offset] { return Date::now().addingSeconds(offset); }));
    AppCore core(std::move(composition), StateRootLock::acquire(stateRoot));
    core.start();
    serveUntil([&core] {
        return core.hasStarted() && core.exportRecordStore().state() == RecordStoreState::ready
            && core.collectionExportRecordStore().state() == RecordStoreState::ready;
    });

    TilePaintWatch paints;
    application.installEventFilter(&paints);
    Figures figures;
    Run run(core, paints);
    std::fprintf(stderr, "bench stage: first show\n");
    run.firstShow(figures);
    std::fprintf(stderr, "bench stage: switches\n");
    run.switches(figures);
    std::fprintf(stderr, "bench stage: open/close cycles\n");
    run.cycles(figures);
    print(figures);
    return 0;
}
