// The library views over the 100,000-asset demo library and a 100,000-record
// history, offscreen at 1280 x 800, on the application's services: the timeline
// sidebar to its year rows painted and its months counted, one record change
// reaching its sidebar rows and grid tile, month switches in the month pane, the
// year pane's covers, the settings window and its status tick, and the
// onboarding page, the acknowledgements sheet. A whole-program run with its own
// entry point; it prints its figures.

#include "benchsupport.h"

#include "app/appcore.h"
#include "app/staterootlock.h"
#include "autoexport/autosyncmanager.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/timelinesidebarcounts.h"
#include "ui/library/timelinesidebarmodel.h"
#include "ui/library/timelinesidebarview.h"
#include "ui/library/yearcontentview.h"
#include "ui/library/yearmonthsmodel.h"
#include "ui/settings/acknowledgementsview.h"
#include "ui/settings/aboutview.h"
#include "ui/settings/onboardingview.h"
#include "ui/settings/rowticker.h"
#include "ui/settings/settingsrootview.h"
#include "ui/settings/statussummaryrow.h"
#include "ui/shell/lumvaleapp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace lv {
namespace {

constexpr int kAssets = 100'000;

// Lets each paint of a widget and its children run its whole way (through the
// scroll areas' own viewport filters too) and calls onPainted once it has ended.
class PaintProbe : public QObject {
public:
    explicit PaintProbe(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        ++paints;
        if (onPainted)
            onPainted();
        return true;
    }
    int paints = 0;
    std::function<void()> onPainted;
};

// Ticks when told.
class BenchTicker : public RowTicker {
public:
    void start() override {}
    void stop() override {}
    void tick() { emit ticked(); }
};

double msSince(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e6;
}

double maximum(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

struct Figures {
    double yearsPaintedMs = 0;
    double countedColdMs = 0;
    double countedWarmMs = 0;
    double sidebarStallMs = 0;
    double sidebarBusyMs = 0;
    QList<double> recordChangeMs;
    int sidebarRowsAnnounced = 0;
    int gridRowsAnnounced = 0;
    int resets = 0;
    QList<double> firstPaintMs;
    QList<double> completeMs;
    double switchStallMs = 0;
    double switchBusyMs = 0;
    double coversShownMs = 0;
    double settingsPaintMs = 0;
    double tickMs = 0;
    double onboardingPaintMs = 0;
    double revealStallMs = 0;
    double acknowledgementsMs = 0;
};

class Run {
public:
    explicit Run(AppCore& core)
        : m_core(core)
        , m_manager(core.photoLibraryManager())
        , m_records(core.exportRecordStore())
        , m_exports(core.exportManager())
    {
        m_years = m_manager.years();
        std::sort(m_years.begin(), m_years.end());
    }

    void sidebar(Figures& figures)
    {
        for (const bool warm : {false, true}) {
            auto view = std::make_unique<TimelineSidebarView>(m_manager, m_manager, m_records, m_exports);
            view->resize(260, 800);
            PaintProbe probe(view->tree()->viewport());
            QElapsedTimer clock;
            double yearsPainted = -1;
            probe.onPainted = [&] {
                if (yearsPainted < 0 && view->model().rowCount() == m_years.size())
                    yearsPainted = msSince(clock);
            };
            bench::StallMeter turns(1);
            turns.start();
            clock.start();
            view->show();
            bench::spinUntil([&] { return yearsPainted >= 0 && counted(view->counts()); });
            const double countedMs = msSince(clock);
            turns.stop();
            (warm ? figures.countedWarmMs : figures.countedColdMs) = countedMs;
            if (!warm) {
                figures.yearsPaintedMs = yearsPainted;
                figures.sidebarStallMs = turns.longestStallMs();
                figures.sidebarBusyMs = turns.longestBusyMs();
            } else {
                m_sidebar = std::move(view);
            }
        }
    }

    // One record after another committed in the newest year's June, with its
    // sidebar rows and its grid tile in view.
    void recordChanges(Figures& figures)
    {
        const int year = m_years.last();
        const int month = 6;
        m_sidebar->tree()->expand(m_sidebar->model().yearIndex(year));
        MonthContentView pane(m_manager, m_records, m_exports, m_core.exportDestinationManager(),
                              *m_core.environment().clock, nullptr);
        pane.resize(1000, 800);
        pane.setMonth(year, month);
        pane.show();
        bench::spinUntil([&] { return pane.model().hasCompleteSnapshot(); });
        QCoreApplication::processEvents();
        QSet<int> sidebarRows;
        QSet<int> gridRows;
        QObject::connect(&m_sidebar->model(), &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 sidebarRows.insert(from.parent().isValid() ? row : -1 - row);
                         });
        QObject::connect(&m_sidebar->model(), &QAbstractItemModel::modelReset, [&] { ++figures.resets; });
        QAbstractItemModel* grid = pane.grid().model();
        QObject::connect(grid, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row(); ++row)
                gridRows.insert(row);
        });
        QObject::connect(grid, &QAbstractItemModel::modelReset, [&] { ++figures.resets; });
        const QList<AssetDescriptor> assets = pane.model().assets();
        const ExportPlacement placement = ExportPlacementResolver().timelinePlacement(year, month);
        for (int n = 0; n < std::min<qsizetype>(50, assets.size()); ++n) {
            sidebarRows.clear();
            gridRows.clear();
            ExportRecordStore::CommittedVariant committed{assets[n].id, ExportVariant::original, year, month,
                                                          placement.relativePath, std::nullopt, false};
            QElapsedTimer clock;
            clock.start();
            m_records.mutationAdmission().enter();
            m_records.markVariantExported(QStringLiteral("BENCH_%1.JPG").arg(n), committed);
            m_records.mutationAdmission().leave();
            m_records.publishPendingChanges();
            QCoreApplication::sendPostedEvents();
            m_sidebar->tree()->viewport()->repaint(dirtyRect(sidebarRows, year));
            QRegion tiles;
            for (int row : std::as_const(gridRows))
                tiles += pane.grid().visualRect(grid->index(row, 0));
            pane.grid().viewport()->repaint(tiles);
            figures.recordChangeMs << msSince(clock);
            figures.sidebarRowsAnnounced = std::max(figures.sidebarRowsAnnounced, int(sidebarRows.size()));
            figures.gridRowsAnnounced = std::max(figures.gridRowsAnnounced, int(gridRows.size()));
        }
        pane.hide();
        bench::spinUntil([&] { return !pane.model().isLoading(); });
    }

    // From setMonth to the first paint with tiles and to the whole month, month after month.
    void monthSwitches(Figures& figures)
    {
        MonthContentView pane(m_manager, m_records, m_exports, m_core.exportDestinationManager(),
                              *m_core.environment().clock, nullptr);
        pane.resize(1280, 800);
        pane.setMonth(m_years.first(), 1);
        pane.show();
        bench::spinUntil([&] { return pane.model().hasCompleteSnapshot(); });
        PaintProbe probe(pane.grid().viewport());
        bench::StallMeter turns(1);
        turns.start();
        for (int month = 2; month <= 12; ++month) {
            QElapsedTimer clock;
            double firstPaint = -1;
            // A paint with the new month's first tiles, not the last month's still shown.
            probe.onPainted = [&] {
                const QList<AssetDescriptor>& shown = pane.model().assets();
                if (firstPaint < 0 && !shown.isEmpty() && shown.first().creationDate
                    && shown.first().creationDate->month() == month)
                    firstPaint = msSince(clock);
            };
            clock.start();
            pane.setMonth(m_years.first(), month);
            bench::spinUntil([&] { return pane.model().hasCompleteSnapshot() && firstPaint >= 0; });
            figures.completeMs << msSince(clock);
            figures.firstPaintMs << firstPaint;
        }
        turns.stop();
        figures.switchStallMs = turns.longestStallMs();
        figures.switchBusyMs = turns.longestBusyMs();
        pane.hide();
        bench::spinUntil([&] { return !pane.model().isLoading(); });
    }

    // From setYear on a year not shown before to a paint with every tile's cover settled.
    void yearCovers(Figures& figures)
    {
        YearContentView pane(m_manager, m_manager, m_records, m_exports, m_core.exportDestinationManager(), nullptr);
        pane.resize(1280, 800);
        pane.show();
        PaintProbe probe(pane.tiles()->viewport());
        QElapsedTimer clock;
        double shown = -1;
        probe.onPainted = [&] {
            if (shown < 0 && coversSettled(pane.months()))
                shown = msSince(clock);
        };
        clock.start();
        pane.setYear(m_years[m_years.size() / 2]);
        bench::spinUntil([&] {
            if (shown < 0 && coversSettled(pane.months()))
                pane.tiles()->viewport()->update();
            return shown >= 0;
        });
        figures.coversShownMs = shown;
    }

    void settings(Figures& figures)
    {
        QElapsedTimer clock;
        clock.start();
        SettingsRootView window(m_core.environment());
        PaintProbe probe(&window);
        window.resize(700, 600);
        window.show();
        bench::spinUntil([&] { return probe.paints > 0; });
        figures.settingsPaintMs = msSince(clock);

        auto ticker = std::make_unique<BenchTicker>();
        BenchTicker* ticks = ticker.get();
        StatusSummaryRow row([] { return Date::now(); }, std::move(ticker));
        row.setState(m_core.autoSyncManager().state());
        row.resize(500, 40);
        row.show();
        QCoreApplication::processEvents();
        constexpr int kTicks = 1000;
        clock.restart();
        for (int n = 0; n < kTicks; ++n) {
            ticks->tick();
            row.repaint();
        }
        figures.tickMs = msSince(clock) / kTicks;
    }

    void onboarding(Figures& figures)
    {
        QElapsedTimer clock;
        clock.start();
        OnboardingView page({m_core.exportDestinationManager(), m_exports, m_records, *m_core.environment().accessibility},
                            true, {});
        PaintProbe probe(&page);
        page.resize(1280, 800);
        bench::StallMeter turns(1);
        turns.start();
        page.show();
        bench::spinUntil([&] { return probe.paints > 0; });
        figures.onboardingPaintMs = msSince(clock);
        // The reveal runs well within two seconds.
        QElapsedTimer reveal;
        reveal.start();
        bench::spinUntil([&] { return reveal.elapsed() > 2000; });
        turns.stop();
        figures.revealStallMs = turns.longestStallMs();

        clock.restart();
        AcknowledgementsView sheet(QString::fromLatin1(AboutView::kLicenceResource));
        PaintProbe sheetProbe(&sheet);
        sheet.show();
        bench::spinUntil([&] { return sheetProbe.paints > 0; });
        figures.acknowledgementsMs = msSince(clock);
    }

private:
    bool counted(const TimelineSidebarCounts& counts) const
    {
        for (int year : m_years) {
            for (int month = 1; month <= 12; ++month) {
                const auto count = counts.counts(year, month);
                if (!count || !count->adjusted)
                    return false;
            }
        }
        return true;
    }
    static bool coversSettled(YearMonthsModel& months)
    {
        if (months.rowCount() == 0)
            return false;
        for (int row = 0; row < months.rowCount(); ++row) {
            const CoverTileContent::Kind kind = months.tile(row).content.kind;
            if (kind == CoverTileContent::Kind::idle || kind == CoverTileContent::Kind::loading)
                return false;
        }
        return true;
    }
    QRect dirtyRect(const QSet<int>& rows, int year) const
    {
        QRect rect;
        const TimelineSidebarModel& model = m_sidebar->model();
        for (int row : rows) {
            const QModelIndex index = row < 0 ? model.index(-1 - row, 0) : model.index(row, 0, model.yearIndex(year));
            rect |= m_sidebar->tree()->visualRect(index);
        }
        return rect;
    }

    AppCore& m_core;
    PhotoLibraryManager& m_manager;
    ExportRecordStore& m_records;
    ExportManager& m_exports;
    QList<int> m_years;
    std::unique_ptr<TimelineSidebarView> m_sidebar;
};

void print(const Figures& f)
{
    std::printf("library views over %d assets and %d records, offscreen\n", kAssets, kAssets);
    std::printf("  sidebar: every year row painted %.1f ms (bound 100 ms)\n", f.yearsPaintedMs);
    std::printf("  sidebar: all months counted cold %.1f ms (bound 1000 ms), warm %.1f ms (bound 100 ms)\n",
                f.countedColdMs, f.countedWarmMs);
    std::printf("  sidebar: longest main-loop stall while counting cold %.1f ms (bound 16 ms), of it main-thread CPU"
                " at most %.1f ms\n",
                f.sidebarStallMs, f.sidebarBusyMs);
    std::printf("  record change to its rows repainted: median %.3f ms, max %.3f ms over %lld (bounds 0.5 / 1 ms);"
                " sidebar rows announced %d, grid rows %d, model resets %d\n",
                median(f.recordChangeMs), maximum(f.recordChangeMs),
                qlonglong(f.recordChangeMs.size()), f.sidebarRowsAnnounced, f.gridRowsAnnounced, f.resets);
    std::printf("  month switch: first paint with tiles median %.1f ms, max %.1f ms (bound 50 ms); month complete"
                " median %.1f ms, max %.1f ms (bound 250 ms); longest stall %.1f ms (bound 16 ms), main-thread CPU between"
                " two ticks at most %.1f ms\n",
                median(f.firstPaintMs), maximum(f.firstPaintMs), median(f.completeMs), maximum(f.completeMs),
                f.switchStallMs, f.switchBusyMs);
    std::printf("  year pane: every cover shown cold %.1f ms (bound 300 ms)\n", f.coversShownMs);
    std::printf("  settings window on Auto Export: first paint %.1f ms (bound 100 ms); status tick %.3f ms (bound 1 ms)\n",
                f.settingsPaintMs, f.tickMs);
    std::printf("  onboarding: first paint %.1f ms (bound 100 ms); longest stall during the reveal %.1f ms (bound 16 ms)\n",
                f.onboardingPaintMs, f.revealStallMs);
    std::printf("  acknowledgements sheet open %.1f ms (bound 100 ms)\n", f.acknowledgementsMs);
}

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    using namespace lv;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir profile;
    const QString given = qEnvironmentVariable("LUMVALE_BENCH_LIBRARY");
    const QString library = given.isEmpty() ? profile.filePath(QStringLiteral("Demo")) : given;
    const QString stateRoot = profile.filePath(QStringLiteral("state"));
    const QString destination = profile.filePath(QStringLiteral("Backups"));
    QDir().mkpath(destination);

    auto defaults = std::make_shared<InMemoryUserDefaults>();
    {
        QCoreApplication seeding(argc, argv);
        if ((given.isEmpty() && !bench::createDemoLibrary(library, kAssets))
            || !bench::seedDestination(*defaults, destination, stateRoot, kAssets))
            return 1;
    }

    QApplication application(argc, argv);
    LumvaleApp::Dialogs dialogs = LumvaleApp::makeDialogs();
    AppComposition::Seams seams{dialogs.folderPanel.get(), dialogs.sameFolderAlert.get(),
                                std::make_unique<bench::GrantingPrompt>()};
    AppCore core(AppComposition::production(std::move(seams), defaults, stateRoot, library),
                 StateRootLock::acquire(stateRoot));
    core.start();
    std::fprintf(stderr, "bench stage: stores\n");
    bench::spinUntil([&core] {
        return core.exportRecordStore().state() == RecordStoreState::ready
               && core.collectionExportRecordStore().state() == RecordStoreState::ready;
    });

    Figures figures;
    Run run(core);
    const std::pair<const char*, void (Run::*)(Figures&)> stages[] = {
        {"sidebar", &Run::sidebar},       {"record changes", &Run::recordChanges}, {"month switches", &Run::monthSwitches},
        {"year covers", &Run::yearCovers}, {"settings", &Run::settings},           {"onboarding", &Run::onboarding},
    };
    // LUMVALE_BENCH_STAGES="month switches,year covers" runs only those (the sidebar always runs first).
    const QStringList only = qEnvironmentVariable("LUMVALE_BENCH_STAGES").split(u',', Qt::SkipEmptyParts);
    for (const auto& [name, stage] : stages) {
        if (!only.isEmpty() && stage != &Run::sidebar && !only.contains(QString::fromLatin1(name)))
            continue;
        std::fprintf(stderr, "bench stage: %s\n", name);
        (run.*stage)(figures);
    }
    print(figures);
    return 0;
}
