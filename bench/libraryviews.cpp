// The library views over the 100,000-asset demo library and a 100,000-record
// history, offscreen at 1280 x 800, on the application's services: the timeline
// sidebar to its year rows painted and its months counted, one record change
// reaching its sidebar rows and grid tile, month switches in the month pane, the
// year pane's covers, a fling through the "Family" album's grid, the detail pane's
// cached thumbnail and its 2560 px preview of a 12 MP JPEG, the settings window and
// its status tick, and the onboarding page, the acknowledgements sheet. A
// whole-program run with its own entry point; it prints its figures.

#include "benchsupport.h"

#include "app/appcore.h"
#include "app/staterootlock.h"
#include "autoexport/autosyncmanager.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/decodedthumbnailcache.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"
#include "model/selection/libraryselection.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/library/assetdetailview.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/thumbnailloader.h"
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
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace lv {
namespace {

// Passed to the seeding as the number of assets; the printed heading uses the same number for the
// records.
constexpr int kAssets = 100'000;
// An upper limit, not a promise: recordChanges() makes fewer changes when fewer tiles than this
// are in view.
constexpr int kRecordChanges = 200;
constexpr auto kLargePhotoAlbum = "Large photo";
// 4000 x 3000 is 12,000,000 pixels, the 12 MP of the preview figure. addLargePhoto() writes these
// dimensions into the asset, and print() names them.
constexpr QSize kLargePhotoSize{4000, 3000};

// The names of the library's resource files as they are opened: every thumbnail
// or preview decode opens its asset's file.
class ResourceOpens {
public:
    // An inotify watch reports on one folder and not on the folders below it, so each direct
    // subfolder of the resources folder gets its own. Files lying directly in the resources
    // folder, or two levels down, go unseen. IN_NONBLOCK is what lets drain() end: a read with no
    // events left fails at once instead of waiting.
    explicit ResourceOpens(const QString& resourcesFolder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const QDir folder(resourcesFolder);
        for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            inotify_add_watch(m_fd, QFile::encodeName(folder.filePath(name)).constData(), IN_OPEN);
    }
    // Closing the descriptor also ends every watch that was added to it.
    ~ResourceOpens() { close(m_fd); }
    // Returns the names gathered since the last call and takes them out of the kernel's queue, so
    // an open is reported to one caller only. A file opened twice can be listed twice. The names
    // carry no folder, which is why fling() looks assets up by bare file name.
    QStringList drain() const
    {
        QStringList names;
        // The buffer is aligned for inotify_event because the loop below reads the event headers
        // in place.
        alignas(inotify_event) char buffer[1 << 16];
        for (ssize_t size; (size = read(m_fd, buffer, sizeof buffer)) > 0;) {
            // One read can return several events of different lengths, so the step is the fixed
            // header plus that event's own name length. The length includes the padding zeros
            // after the name, and decodeName stops at the first of them.
            for (const char* at = buffer; at < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An event without a name concerns a watched folder itself, or says that the queue
                // overflowed; neither names an opened file.
                if (event->len > 0)
                    names.append(QFile::decodeName(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
};

// Lets each paint of a widget and its children run its whole way (through the
// scroll areas' own viewport filters too) and calls onPainted once it has ended.
class PaintProbe : public QObject {
public:
    explicit PaintProbe(QWidget* widget)
    {
        // Only the children that exist now get the filter. A child created after the probe is
        // painted without being counted, so build the probe once the widget has its parts.
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    // The filter takes itself off, sends the same event again and puts itself back. The second
    // delivery passes through all other filters and the widget's own handler, so the code after
    // sendEvent runs when the painting is over. Left installed, the filter would catch its own
    // event again and recurse without end.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        watched->removeEventFilter(this);
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::sendEvent(watched, event);
        if (timed)
            paintMs << clock.nsecsElapsed() / 1e6;
        // Installing the filter again also puts it in front of the widget's other filters, since
        // Qt asks the latest one first.
        watched->installEventFilter(this);
        ++paints;
        if (onPainted)
            onPainted();
        // True stops Qt from delivering the event a second time; it has had its full delivery
        // above.
        return true;
    }
    // Counts the paints of the widget and its children together, so "paints > 0" means that
    // something in the widget has been painted, not that all of it has.
    int paints = 0;
    std::function<void()> onPainted;
    // How long each paint took, when asked for.
    bool timed = false;
    QList<double> paintMs;
};

// The allocator's view of the heap (glibc's totals over every arena), in MiB.
struct HeapFigures {
    double inUseMiB = 0;
    // Free space the arenas hold, handed back to the system or not.
    double freeMiB = 0;
    // Blocks that malloc took straight from mmap. They lie outside the arenas and are not part of
    // freeMiB.
    double mappedMiB = 0;
    int arenas = 0;
};

// The byte totals come from mallinfo2. The number of arenas is not in that structure, so it is
// counted in the XML report of malloc_info, which opens each arena with a heap element. If the
// memory stream cannot be opened, the arena count stays 0 and the other figures still hold.
HeapFigures heapFigures()
{
    const struct mallinfo2 info = mallinfo2();
    HeapFigures figures{info.uordblks / double(1 << 20), info.fordblks / double(1 << 20),
                        info.hblkhd / double(1 << 20)};
    char* text = nullptr;
    size_t size = 0;
    if (FILE* stream = open_memstream(&text, &size)) {
        malloc_info(0, stream);
        // The stream has to be closed before the text is read: only a flush or close brings `text`
        // and `size` up to date. The buffer then belongs to the caller and is released with
        // free().
        std::fclose(stream);
        // The ++at steps past the match just found; without it strstr would return the same place
        // for ever.
        for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at)
            ++figures.arenas;
        std::free(text);
    }
    return figures;
}

// The region a widget painted since `region` was last cleared.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    // Only takes note of the region and lets the event go on, so the widget paints as usual. The
    // region adds up over several paints, in the widget's own coordinates, which for a viewport
    // are also those of visualRect().
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion region;
};

// Which rows the paints after record changes covered.
struct RowPaints {
    // The most rows painted for one change.
    int mostPainted = 0;
    // Over all changes: announced rows not painted whole, and shown rows painted unannounced.
    int announcedUnpainted = 0;
    int unannouncedPainted = 0;
};

// Compares what was painted for one change with what the model announced. With rows 0 to 9 shown,
// row 4 announced and paint covering row 4 and a strip of row 5, two rows count as painted:
// mostPainted becomes at least 2 and unannouncedPainted grows by 1. The first two figures of a
// change are added up over all calls; mostPainted keeps the largest.
template<typename Row, typename RectOf>
void tallyPaints(RowPaints& paints, const QRegion& painted, const QSet<Row>& announced, const QList<Row>& shown,
                 RectOf rectOf)
{
    int count = 0;
    for (const Row& row : shown) {
        // Touching a row is enough to count it as painted, even by one pixel.
        if (!painted.intersects(rectOf(row)))
            continue;
        ++count;
        if (!announced.contains(row))
            ++paints.unannouncedPainted;
    }
    for (const Row& row : announced) {
        // An announced row must be covered completely, so a partly painted one counts here
        // although the loop above took it as painted. Announced rows outside the view are left
        // out, since no paint is due for them.
        if (shown.contains(row) && !(QRegion(rectOf(row)) - painted).isEmpty())
            ++paints.announcedUnpainted;
    }
    paints.mostPainted = std::max(paints.mostPainted, count);
}

QList<QModelIndex> shownRows(const QTreeView& tree)
{
    QList<QModelIndex> rows;
    // indexBelow() follows the rows as laid out, so the months of an expanded year are visited and
    // those of a collapsed year are not. It returns an invalid index after the last row, which
    // ends the walk.
    for (QModelIndex index = tree.model()->index(0, 0); index.isValid(); index = tree.indexBelow(index)) {
        if (tree.visualRect(index).intersects(tree.viewport()->rect()))
            rows << index;
    }
    return rows;
}

QList<int> shownRows(const QListView& list)
{
    QList<int> rows;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        // A row that is only partly inside the viewport counts as shown.
        if (list.visualRect(list.model()->index(row, 0)).intersects(list.viewport()->rect()))
            rows << row;
    }
    return rows;
}

// Ticks when told.
class BenchTicker : public RowTicker {
public:
    // Starting and stopping do nothing, so the status row gets no tick of its own accord and
    // settings() alone decides how many are measured.
    void start() override {}
    void stop() override {}
    void tick() { emit ticked(); }
};

double msSince(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// An empty list gives 0, so a stage that was skipped or returned early still prints.
double maximum(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Takes its own copy because sorting would change the order of the figures, and recordChangeMs is
// also printed by position. With an even count it returns the upper of the two middle values: 1,
// 2, 3, 4 gives 3.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// "first..last" of the assets' places in the model.
QString indexRange(const MonthViewModel& model, const QStringList& ids)
{
    // -1 stands for "none yet". Places 40, 38 and 45 give "38..45"; an empty list gives "-1..-1".
    qsizetype first = -1;
    qsizetype last = -1;
    for (const QString& id : ids) {
        const qsizetype at = model.indexOf(id);
        first = first < 0 ? at : std::min(first, at);
        last = std::max(last, at);
    }
    return QStringLiteral("%1..%2").arg(first).arg(last);
}

// The ids of the preheat window, in its order; fling() prints their range when a decode matches no
// wanted asset.
QStringList windowIds(MonthViewModel& model)
{
    QStringList ids;
    for (const ThumbnailAsset& asset : model.thumbnailAssets().window())
        ids << asset.descriptor().id;
    return ids;
}

// The assets a grid wants (visible or preheated) and every one it ever wanted,
// worked out again only when its visible set or preheat window moved: the check
// runs between the loop's turns and must cost next to nothing.
class WantedAssets {
public:
    WantedAssets(const AssetGridScrollView& grid, MonthViewModel& model)
        : m_grid(grid)
        , m_model(model)
    {
        refresh();
    }
    void refresh()
    {
        // Holding copies of both lists is what makes the cheap test valid. While m_visible and
        // m_window share the data, a change to the grid's or model's list has to detach to new
        // data, so shared data means unchanged contents and no ids need comparing.
        const QList<ThumbnailAsset> window = m_model.thumbnailAssets().window();
        const QStringList& visible = m_grid.visibleAssetIds();
        if (m_checked && visible.isSharedWith(m_visible) && window.isSharedWith(m_window))
            return;
        m_checked = true;
        m_visible = visible;
        m_window = window;
        // The wanted set is replaced on each change while m_ever only grows, so an asset that has
        // scrolled away leaves now() and stays in ever().
        m_now = QSet<QString>(visible.begin(), visible.end());
        for (const ThumbnailAsset& asset : window)
            m_now.insert(asset.descriptor().id);
        m_ever.unite(m_now);
    }
    const QSet<QString>& now() const { return m_now; }
    const QSet<QString>& ever() const { return m_ever; }

private:
    const AssetGridScrollView& m_grid;
    MonthViewModel& m_model;
    bool m_checked = false;
    QStringList m_visible;
    QList<ThumbnailAsset> m_window;
    QSet<QString> m_now;
    QSet<QString> m_ever;
};

// What the stages measured, filled by Run and read by print(). The endings of the names give the
// units. A stage that does not run leaves its defaults, which print as zeros, so a 0 can mean "not
// measured" as well as "very fast".
struct Figures {
    double yearsPaintedMs = 0;
    double countedColdMs = 0;
    double countedWarmMs = 0;
    double sidebarStallMs = 0;
    double sidebarBusyMs = 0;
    QList<double> recordChangeMs;
    // The main thread's CPU time of each: on a loaded machine a change can wait for a core.
    QList<double> recordChangeCpuMs;
    int sidebarRowsAnnounced = 0;
    int gridRowsAnnounced = 0;
    RowPaints sidebarPaints;
    RowPaints gridPaints;
    int resets = 0;
    QList<double> firstPaintMs;
    QList<double> completeMs;
    double switchStallMs = 0;
    double switchBusyMs = 0;
    double coversShownMs = 0;
    qsizetype flingAssets = 0;
    int flingSteps = 0;
    double flingStallMs = 0;
    QList<double> flingPaintMs;
    double flingBusyMs = 0;
    // A decode is counted for each opening of a watched file, so an asset whose file is opened
    // twice counts twice.
    int decodes = 0;
    int decodesNeverWanted = 0;
    int decodesNoLongerWanted = 0;
    double residentBeforeMiB = 0;
    double residentAfterMiB = 0;
    double peakDuringFlingMiB = 0;
    HeapFigures heapBefore;
    HeapFigures heapAfter;
    // Taken with cachedThumbnailsMiB so that the cache's own growth can be subtracted from the
    // process's. If resident memory goes from 400 to 520 MiB while the cache goes from 50 to 150
    // MiB, the growth beside the images is 120 - 100 = 20 MiB.
    double cachedBeforeMiB = 0;
    double cachedThumbnailsMiB = 0;
    double cacheLimitMiB = 0;
    qint64 cachedThumbnails = 0;
    qsizetype loadersAlive = 0;
    qsizetype loadersOffScreen = 0;
    QList<double> cachedJumpPaintMs;
    bool cachedThumbnailSameTurn = false;
    // Stays -1 when no visible tile had a decoded thumbnail, in which case nothing was selected
    // and "no" is printed for the same turn.
    double cachedThumbnailMs = -1;
    QList<double> previewMs;
    QSize previewSize;
    double settingsPaintMs = 0;
    double tickMs = 0;
    double onboardingPaintMs = 0;
    double revealStallMs = 0;
    double acknowledgementsMs = 0;
};

// One method for each stage, all working on the same AppCore, so what one stage loads into the
// manager or commits to the record store is there for the next. Figures from a later stage
// therefore depend on the order in main(). Only sidebar() leaves a view behind; the other stages
// build theirs and drop them when they end.
class Run {
public:
    Run(AppCore& core, const QString& libraryFolder)
        : m_core(core)
        , m_libraryFolder(libraryFolder)
        , m_library(PhotoLibrary::open(libraryFolder))
        , m_manager(core.photoLibraryManager())
        , m_records(core.exportRecordStore())
        , m_exports(core.exportManager())
    {
        // Sorted upwards, so that first() is the oldest year and last() the newest in the stages
        // below. The years are read once, so the manager must be ready when Run is built.
        m_years = m_manager.years();
        std::sort(m_years.begin(), m_years.end());
    }

    void sidebar(Figures& figures)
    {
        // The same steps twice, each with a new view over the same manager and record store. The
        // first round finds nothing counted by an earlier sidebar and gives the cold figures; the
        // second profits from whatever the services kept and gives the warm one.
        for (const bool warm : {false, true}) {
            auto view = std::make_unique<TimelineSidebarView>(m_manager, m_manager, m_records, m_exports);
            view->resize(260, 800);
            PaintProbe probe(view->tree()->viewport());
            QElapsedTimer clock;
            double yearsPainted = -1;
            probe.onPainted = [&] {
                // Takes only the first paint that had every year as a row. An earlier paint of an
                // empty or partial tree does not count, and later paints do not overwrite the
                // time.
                if (yearsPainted < 0 && view->model().rowCount() == m_years.size())
                    yearsPainted = msSince(clock);
            };
            bench::StallMeter turns(1);
            turns.start();
            clock.start();
            view->show();
            // Both conditions are needed because either may come first: the counts can be complete
            // before the rows have been painted.
            bench::spinUntil([&] { return yearsPainted >= 0 && counted(view->counts()); });
            const double countedMs = msSince(clock);
            turns.stop();
            (warm ? figures.countedWarmMs : figures.countedColdMs) = countedMs;
            if (!warm) {
                figures.yearsPaintedMs = yearsPainted;
                figures.sidebarStallMs = turns.longestStallMs();
                figures.sidebarBusyMs = turns.longestBusyMs();
            } else {
                // The warm view is kept, with its counts complete, for recordChanges(). The probe
                // is local to this round and goes away here, taking its callback with it.
                m_sidebar = std::move(view);
            }
        }
    }

    // One record after another committed in the newest year's June, with its
    // sidebar rows and its grid tile in view: from the commit to the views having
    // painted what they asked for (their posted updates, as the next turn of the
    // loop delivers them). Which rows they painted is counted from the paints.
    void recordChanges(Figures& figures)
    {
        const int year = m_years.last();
        const int month = 6;
        // m_sidebar is null until sidebar() has run, which is why main() never leaves that stage
        // out.
        QTreeView& tree = *m_sidebar->tree();
        const TimelineSidebarModel& sidebar = m_sidebar->model();
        // The year has to be open, or its month rows would not be among the rows shown and their
        // repaints would go uncounted.
        tree.expand(sidebar.yearIndex(year));
        MonthContentView pane(m_manager, m_records, m_exports, m_core.exportDestinationManager(),
                              *m_core.environment().clock, nullptr);
        // Tall enough to show every changed tile without scrolling.
        pane.resize(1000, 3600);
        pane.setMonth(year, month);
        pane.show();
        bench::spinUntil([&] { return pane.model().hasCompleteSnapshot(); });
        QCoreApplication::processEvents();
        QSet<QModelIndex> sidebarRows;
        QSet<int> gridRows;
        QObject::connect(&sidebar, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row(); ++row)
                sidebarRows.insert(from.siblingAtRow(row));
        });
        QObject::connect(&sidebar, &QAbstractItemModel::modelReset, [&] { ++figures.resets; });
        QAbstractItemModel* grid = pane.grid().model();
        QObject::connect(grid, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row(); ++row)
                gridRows.insert(row);
        });
        QObject::connect(grid, &QAbstractItemModel::modelReset, [&] { ++figures.resets; });
        PaintedRegion sidebarPainted(tree.viewport());
        PaintedRegion gridPainted(pane.grid().viewport());
        // Thumbnails arriving are no paint of a change.
        settle(pane.grid());
        const QList<AssetDescriptor> assets = pane.model().assets();
        const ExportPlacement placement = ExportPlacementResolver().timelinePlacement(year, month);
        // Each change takes another asset, counted from the start of the month. The cap keeps to
        // as many changes as tiles are in view: with 150 tiles shown there are 150 changes, not
        // 200.
        const qsizetype changes = std::min<qsizetype>(kRecordChanges, shownRows(pane.grid()).size());
        for (int n = 0; n < changes; ++n) {
            // Emptied before each commit, so that the announced rows and painted regions below
            // belong to this change alone.
            sidebarRows.clear();
            gridRows.clear();
            sidebarPainted.region = {};
            gridPainted.region = {};
            ExportRecordStore::CommittedVariant committed{assets[n].id, ExportVariant::original, year, month,
                                                          placement.relativePath, std::nullopt, false};
            QElapsedTimer clock;
            clock.start();
            // CPU time is read beside the wall clock. If a change takes 3 ms by the clock and 0.4
            // ms of CPU, the thread mostly waited.
            const double cpuAtStart = bench::StallMeter::threadCpuMs();
            // The commit is made between enter() and leave() of the store's admission; keep the
            // pair around any further mutation added here.
            m_records.mutationAdmission().enter();
            m_records.markVariantExported(QStringLiteral("BENCH_%1.JPG").arg(n), committed);
            m_records.mutationAdmission().leave();
            // Published right after the commit, and the posted updates are then sent directly
            // instead of by a turn of the event loop. sendPostedEvents() does not wait for
            // anything, so the time holds work and no idling.
            m_records.publishPendingChanges();
            QCoreApplication::sendPostedEvents();
            figures.recordChangeMs << msSince(clock);
            figures.recordChangeCpuMs << bench::StallMeter::threadCpuMs() - cpuAtStart;
            // Keeps the largest number of rows announced for a single change, not the sum over all
            // changes.
            figures.sidebarRowsAnnounced = std::max(figures.sidebarRowsAnnounced, int(sidebarRows.size()));
            figures.gridRowsAnnounced = std::max(figures.gridRowsAnnounced, int(gridRows.size()));
            const auto sidebarRect = [&](const QModelIndex& index) { return tree.visualRect(index); };
            const auto gridRect = [&](int row) { return pane.grid().visualRect(grid->index(row, 0)); };
            // The tally comes after both clocks have been read, so walking the rows does not add
            // to the change's time.
            tallyPaints(figures.sidebarPaints, sidebarPainted.region, sidebarRows, shownRows(tree), sidebarRect);
            tallyPaints(figures.gridPaints, gridPainted.region, gridRows, shownRows(pane.grid()), gridRect);
        }
        pane.hide();
        // Hidden but still loading, the pane would take time from the next stage; this lets the
        // load end before the pane is destroyed.
        bench::spinUntil([&] { return !pane.model().isLoading(); });
    }

    // From setMonth to the first paint with tiles and to the whole month, month after month.
    void monthSwitches(Figures& figures)
    {
        MonthContentView pane(m_manager, m_records, m_exports, m_core.exportDestinationManager(),
                              *m_core.environment().clock, nullptr);
        pane.resize(1280, 800);
        // January is loaded before anything is measured, so the loop times 11 real switches,
        // February to December, and not the building of the pane.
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
                // The month is recognised by the creation date of its first asset. A paint with no
                // assets, or with a first asset that has no date, does not count as the new
                // month's.
                const QList<AssetDescriptor>& shown = pane.model().assets();
                if (firstPaint < 0 && !shown.isEmpty() && shown.first().creationDate
                    && shown.first().creationDate->month() == month)
                    firstPaint = msSince(clock);
            };
            clock.start();
            pane.setMonth(m_years.first(), month);
            // Waits for the complete month and for the first paint. The time added to completeMs
            // is therefore that of the later of the two, and never below the first paint's.
            bench::spinUntil([&] { return pane.model().hasCompleteSnapshot() && firstPaint >= 0; });
            figures.completeMs << msSince(clock);
            figures.firstPaintMs << firstPaint;
        }
        // The meter ran over all the switches, so its stall and CPU figures are the worst of the
        // whole series and not of one month.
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
        // The year in the middle of the sorted list: with 10 years that is index 5, the sixth
        // oldest.
        pane.setYear(m_years[m_years.size() / 2]);
        bench::spinUntil([&] {
            // The last cover can settle without a paint following it, and only a paint sets
            // `shown`. Asking for an update brings that paint; without it the wait might not end.
            if (shown < 0 && coversSettled(pane.months()))
                pane.tiles()->viewport()->update();
            return shown >= 0;
        });
        figures.coversShownMs = shown;
    }

    // The "Family" album's grid at 1280 x 800, one viewport every 16 ms to the end
    // and back: the turns, which assets the decodes opened, the memory and the
    // loaders left; then a selection of a tile whose thumbnail is decoded.
    void fling(Figures& figures)
    {
        const std::optional<LibraryCollection> family = album(QStringLiteral("Family"));
        // Without the album the stage returns at once and its figures stay at their defaults.
        if (!family)
            return;
        const QHash<QString, QString> assetOfFile = assetsByFileName(*family);
        AssetSelectionModel selection;
        CollectionContentView pane(m_manager, m_core.collectionExportRecordStore(), m_core.exportDestinationManager(),
                                   m_exports, *m_core.environment().clock, &selection);
        pane.resize(1280, 800);
        pane.setSelection(LibrarySelection::album(family->localIdentifier), family->localizedTitle.value_or(QString()));
        pane.show();
        bench::spinUntil([&] { return pane.model().hasCompleteSnapshot(); });
        AssetGridScrollView& grid = pane.grid();
        settle(grid);
        figures.flingAssets = pane.model().assets().size();

        // The watch begins after the first screen has settled, so the decodes for that screen are
        // not counted as decodes of the fling.
        const ResourceOpens opens(m_libraryFolder + QStringLiteral("/resources"));
        WantedAssets wanted(grid, pane.model());
        // The wanted set as it stood at the previous check. An open is only seen at the next
        // check, by which time the grid may have moved on, so an asset wanted at either end of
        // that interval is not counted as "no longer wanted".
        QSet<QString> wantedBefore;
        // Every visible set the grid reports counts, also one that left before the next check.
        const QMetaObject::Connection reports =
            QObject::connect(&grid, &AssetGridScrollView::visibleAssetsChanged, &grid, [&] { wanted.refresh(); });
        qsizetype next = 0;
        const auto checkDecodes = [&] {
            // Refreshed before the opens are read, so that an asset that became wanted and was
            // opened in the same turn is already in the set.
            wanted.refresh();
            for (const QString& name : opens.drain()) {
                // A file that belongs to no asset of the album gives an empty id. No wanted set
                // holds that, so its opening counts as a decode never wanted.
                const QString asset = assetOfFile.value(name);
                ++figures.decodes;
                figures.decodesNeverWanted += wanted.ever().contains(asset) ? 0 : 1;
                if (!wanted.ever().contains(asset))
                    std::fprintf(stderr, "decode never wanted: %s at %lld, step %lld, visible %s, preheated %s\n",
                                 qPrintable(asset), qlonglong(pane.model().indexOf(asset)), qlonglong(next),
                                 qPrintable(indexRange(pane.model(), grid.visibleAssetIds())),
                                 qPrintable(indexRange(pane.model(), windowIds(pane.model()))));
                // The || binds tighter than the ?:, so this adds 0 if the asset is wanted now or
                // was at the last check, and 1 otherwise. A decode that was never wanted is
                // counted here as well as above.
                figures.decodesNoLongerWanted += wanted.now().contains(asset) || wantedBefore.contains(asset) ? 0 : 1;
            }
            wantedBefore = wanted.now();
        };

        QScrollBar* bar = grid.verticalScrollBar();
        // Steps of one page, then the exact end, then the same places backwards without repeating
        // the end. With a maximum of 2500 and a page of 800 that is 0, 800, 1600, 2400, 2500,
        // 2400, 1600, 800, 0: 9 steps.
        QList<int> positions;
        for (int position = 0; position < bar->maximum(); position += bar->pageStep())
            positions.append(position);
        positions.append(bar->maximum());
        for (qsizetype n = positions.size() - 2; n >= 0; --n)
            positions.append(positions[n]);
        figures.flingSteps = int(positions.size());

        // Gives the allocator's free pages back to the system, here and again after the fling, so
        // the two resident figures compare memory in use and not what malloc happens to hold on
        // to.
        malloc_trim(0);
        figures.residentBeforeMiB = bench::residentMiB("VmRSS:");
        figures.heapBefore = heapFigures();
        figures.cachedBeforeMiB = m_manager.decodedThumbnailCache().storedCost() / double(1 << 20);
        // Reset last, directly before the scrolling, so that the peak belongs to the fling and not
        // to loading the album.
        bench::resetPeakResident();
        QTimer step;
        // Qt's default coarse timers may be off by 5 % of the interval; a precise one keeps to the
        // millisecond.
        step.setTimerType(Qt::PreciseTimer);
        step.setInterval(16);
        QObject::connect(&step, &QTimer::timeout, [&] {
            // The timer can fire once more after the last position and before it is stopped; the
            // check keeps `next` inside the list.
            if (next < positions.size())
                bar->setValue(positions[next++]);
        });
        PaintProbe probe(grid.viewport());
        probe.timed = true;
        bench::StallMeter turns(1);
        turns.start();
        step.start();
        // checkDecodes() runs each time the condition is tested, so opens are matched with the
        // wanted sets of about the same moment. Draining only at the end would judge every decode
        // by the final screen.
        bench::spinUntil([&] {
            checkDecodes();
            return next == positions.size();
        });
        step.stop();
        turns.stop();
        // The paint and stall figures are read before settle(), so the half second of rest and the
        // late thumbnails do not enter them.
        figures.flingPaintMs = probe.paintMs;
        figures.flingStallMs = turns.longestStallMs();
        figures.flingBusyMs = turns.longestBusyMs();
        // Decodes still under way at the last step open their files now, so the check goes on
        // until the grid is at rest.
        settle(grid, checkDecodes);
        QObject::disconnect(reports);
        figures.peakDuringFlingMiB = bench::peakResidentBytes() / double(1 << 20);
        malloc_trim(0);
        figures.residentAfterMiB = bench::residentMiB("VmRSS:");
        figures.heapAfter = heapFigures();
        figures.cachedThumbnailsMiB = m_manager.decodedThumbnailCache().storedCost() / double(1 << 20);
        // The limit is worked out from the machine's physical memory, number of pages times page
        // size: 4,194,304 pages of 4096 bytes are 16 GiB. Both factors are widened before the
        // multiplication so that it is done in 64 bits.
        figures.cacheLimitMiB = PhotoLibraryManager::decodedThumbnailCacheLimits(
                                    qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGE_SIZE)))
                                    .first
                                / double(1 << 20);
        figures.cachedThumbnails = m_manager.decodedThumbnailCache().storedCount();
        const AssetGridModel& tiles = grid.gridModel();
        figures.loadersAlive = tiles.loaderCount();
        // Starts from all the loaders and takes off one for each visible asset that has one. With
        // 30 loaders, 24 of them for visible tiles, 6 remain as off screen.
        figures.loadersOffScreen = tiles.loaderCount();
        for (const QString& id : grid.visibleAssetIds())
            figures.loadersOffScreen -= tiles.loader(id) ? 1 : 0;
        // These two come after the memory, cache and loader figures have been taken, because they
        // load and scroll on the same pane and would change them.
        cachedSelection(figures, pane);
        cachedPageJump(figures, grid);
        pane.hide();
        bench::spinUntil([&] { return !pane.model().isLoading(); });
    }

    // The detail pane's 2560 px preview of a 12 MP JPEG, five times.
    void preview(Figures& figures)
    {
        const std::optional<LibraryCollection> large = album(QString::fromLatin1(kLargePhotoAlbum));
        if (!large)
            return;
        const std::optional<AssetDescriptor> asset = firstAsset(PhotoFetchScope::album(large->localIdentifier));
        if (!asset)
            return;
        AssetDetailView detail(m_manager, m_records, m_core.collectionExportRecordStore());
        detail.resize(2560, 2200);
        detail.show();
        QCoreApplication::processEvents();
        for (int n = 0; n < 5; ++n) {
            // Clearing the asset first makes each round a real change of selection; setting the
            // same asset again could find it already shown.
            detail.setAsset(std::nullopt);
            QCoreApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            detail.setAsset(asset);
            const AssetDetailImageLoader& loader = detail.imageLoader();
            // The asset's id is checked too, because "not loading" is also true of a loader that
            // has not begun with this asset.
            bench::spinUntil([&] { return !loader.state().isLoading && loader.state().assetId == asset->id; });
            figures.previewMs << msSince(clock);
            // A load that ends without an image also ends the wait; the size is then empty and its
            // time is still recorded.
            figures.previewSize = loader.state().image ? loader.state().image->size() : QSize();
        }
    }

    void settings(Figures& figures)
    {
        QElapsedTimer clock;
        // Started before the window is built, so the figure covers construction, layout and first
        // paint together.
        clock.start();
        SettingsRootView window(m_core.environment());
        PaintProbe probe(&window);
        window.resize(700, 600);
        window.show();
        bench::spinUntil([&] { return probe.paints > 0; });
        figures.settingsPaintMs = msSince(clock);

        auto ticker = std::make_unique<BenchTicker>();
        // The row takes ownership of the ticker, so this plain pointer is valid only as long as
        // `row` lives.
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
            // repaint() paints at once, where update() would merge the paints of many ticks into
            // one. So each tick pays for its own paint: 1000 rounds in 250 ms are 0.25 ms a tick.
            row.repaint();
        }
        figures.tickMs = msSince(clock) / kTicks;
    }

    void onboarding(Figures& figures)
    {
        QElapsedTimer clock;
        // The first-paint time includes building the page. The meter starts later, so its stall
        // figure covers showing the page and the reveal but not the construction.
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
        // The wait is by time, with the event loop turning, because the stage has no signal for
        // the end of the reveal.
        bench::spinUntil([&] { return reveal.elapsed() > 2000; });
        turns.stop();
        figures.revealStallMs = turns.longestStallMs();

        // The sheet is timed like the page above, from before its construction to the first paint
        // of any part of it. The onboarding page is still open meanwhile.
        clock.restart();
        AcknowledgementsView sheet(QString::fromLatin1(AboutView::kLicenceResource));
        PaintProbe sheetProbe(&sheet);
        sheet.show();
        bench::spinUntil([&] { return sheetProbe.paints > 0; });
        figures.acknowledgementsMs = msSince(clock);
    }

private:
    // A page down and back again, each settled, then the page down once more:
    // its tiles' pictures are all in the decoded cache and arrive in one turn.
    void cachedPageJump(Figures& figures, AssetGridScrollView& grid)
    {
        QScrollBar* bar = grid.verticalScrollBar();
        const int top = bar->value();
        // Limited to the end of the range, so a grid shorter than two pages moves by less than a
        // page, and one that fits its viewport does not move at all.
        const int below = std::min(bar->maximum(), top + bar->pageStep());
        // The order matters: ending at `top` makes the later jump to `below` a real scroll. Each
        // place is settled so that the thumbnails of both pages are decoded before the timed move.
        for (const int position : {below, top}) {
            bar->setValue(position);
            settle(grid);
        }
        // Created only now, so the paints of the two preparing moves are not among the measured
        // ones.
        PaintProbe probe(grid.viewport());
        probe.timed = true;
        bar->setValue(below);
        settle(grid);
        figures.cachedJumpPaintMs = probe.paintMs;
    }
    // A visible tile whose high-quality thumbnail is decoded, selected into a
    // detail pane: is its picture there before the loop turns again?
    void cachedSelection(Figures& figures, CollectionContentView& pane)
    {
        DecodedThumbnailCache& cache = m_manager.decodedThumbnailCache();
        const QStringList& visible = pane.grid().visibleAssetIds();
        const auto decoded = std::find_if(visible.begin(), visible.end(), [&](const QString& id) {
            // The cache is asked with the target size and the asset's current content revision, so
            // an image kept for another size or an older revision does not make the tile a
            // candidate.
            return cache.cachedImage(id, ThumbnailView::kTargetSize, m_manager.thumbnailContentRevision(id)).has_value();
        });
        if (decoded == visible.end())
            return;
        const QList<AssetDescriptor>& assets = pane.model().assets();
        const auto asset = std::find_if(assets.begin(), assets.end(),
                                        [&](const AssetDescriptor& each) { return each.id == *decoded; });
        AssetDetailView detail(m_manager, m_records, m_core.collectionExportRecordStore());
        detail.resize(600, 800);
        detail.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        detail.setAsset(*asset);
        // Read directly after setAsset() with no turn of the event loop between, so a picture that
        // arrives by a posted event or a finished task is too late and gives false.
        figures.cachedThumbnailSameTurn = detail.shownPreview().image.has_value();
        figures.cachedThumbnailMs = msSince(clock);
    }
    // Until the grid's loaders are idle and the loop has served a quiet 0.5 s.
    static void settle(AssetGridScrollView& grid, const std::function<void()>& eachTurn = {})
    {
        // Each visible loader still at work starts the half second anew, so the wait ends only
        // after 500 ms without one loading. It never takes less than that, even on an idle grid,
        // so call it outside a timed stretch. Loaders of tiles out of view are not looked at.
        QElapsedTimer quiet;
        quiet.start();
        bench::spinUntil([&] {
            if (eachTurn)
                eachTurn();
            for (const QString& id : grid.visibleAssetIds()) {
                const ThumbnailLoader* loader = grid.gridModel().loader(id);
                if (loader && loader->isLoading())
                    quiet.restart();
            }
            return quiet.elapsed() > 500;
        });
    }
    // Looks through the top-level user collections only and returns the first with that title; a
    // second album of the same name is never reached.
    std::optional<LibraryCollection> album(const QString& title) const
    {
        const FetchResult<LibraryCollection> albums = m_library->fetchTopLevelUserCollections();
        for (qsizetype n = 0; n < albums.count(); ++n) {
            if (albums.object(n).localizedTitle == title)
                return albums.object(n);
        }
        return std::nullopt;
    }
    // The file names of the album's assets' resources, read before the fling.
    QHash<QString, QString> assetsByFileName(const LibraryCollection& collection) const
    {
        QHash<QString, QString> assets;
        m_library->fetchAssets(collection).enumerate([&](const Asset& asset, qsizetype, bool&) {
            // An asset may have several resource files, and each leads back to the same id. The
            // key is the name without its folder, as ResourceOpens reports it; if two assets had
            // files of the same name, the later one would replace the earlier.
            for (const AssetResource& resource : m_library->resources(asset))
                assets.insert(QFileInfo(resource.relativePath).fileName(), asset.localIdentifier);
        });
        return assets;
    }
    std::optional<AssetDescriptor> firstAsset(const PhotoFetchScope& scope)
    {
        std::optional<AssetDescriptor> first;
        // The lambda is a coroutine whose captures live in the lambda object, not in the
        // coroutine's frame. That temporary exists until the end of the whole statement, so
        // await() has to be in the same statement. Storing the task and awaiting it later would
        // leave it reading destroyed captures.
        bench::await([this, scope, &first]() -> Task<void> {
            PhotoLibraryService::AssetBatches batches = m_manager.assetBatches(PhotoLibraryQuery{scope}, 1);
            Task<std::optional<QList<AssetDescriptor>>> next = batches.next();
            const std::optional<QList<AssetDescriptor>> batch = co_await std::move(next);
            // A missing batch and an empty one both leave `first` unset, and preview() then
            // returns without measuring.
            if (batch && !batch->isEmpty())
                first = batch->first();
        }());
        return first;
    }
    // Asks for all 12 months of each year, also those that may hold no assets. One month without
    // counts, or with counts whose `adjusted` is not there yet, keeps the sidebar's wait going.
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
        // Before the year's tiles are in the model the loop below would find nothing unsettled and
        // report success, so an empty model counts as not settled.
        if (months.rowCount() == 0)
            return false;
        for (int row = 0; row < months.rowCount(); ++row) {
            const CoverTileContent::Kind kind = months.tile(row).content.kind;
            // Idle is a cover not begun and loading one under way; every other kind counts as
            // settled.
            if (kind == CoverTileContent::Kind::idle || kind == CoverTileContent::Kind::loading)
                return false;
        }
        return true;
    }
    // Run only refers to the core, its manager and its stores, so the core has to outlive it;
    // main() declares it first for that.
    AppCore& m_core;
    QString m_libraryFolder;
    // The bench's own reader of the library, for what the views do not show.
    std::shared_ptr<PhotoLibrary> m_library;
    PhotoLibraryManager& m_manager;
    ExportRecordStore& m_records;
    ExportManager& m_exports;
    QList<int> m_years;
    // The view from the warm round of sidebar(), used by recordChanges(). As the last member it is
    // destroyed first, before the lists and the library reader above.
    std::unique_ptr<TimelineSidebarView> m_sidebar;
};

// The bounds are part of the printed text only. Nothing here compares a figure with its bound, so
// a run that misses one still ends with exit code 0.
void print(const Figures& f)
{
    std::printf("library views over %d assets and %d records, offscreen\n", kAssets, kAssets);
    std::printf("  sidebar: every year row painted %.1f ms (bound 100 ms)\n", f.yearsPaintedMs);
    std::printf("  sidebar: all months counted cold %.1f ms (bound 1000 ms), warm %.1f ms (bound 100 ms)\n",
                f.countedColdMs, f.countedWarmMs);
    std::printf("  sidebar: longest main-loop stall while counting cold %.1f ms (bound 16 ms), of it main-thread CPU"
                " at most %.1f ms\n",
                f.sidebarStallMs, f.sidebarBusyMs);
    // value(0) and mid(1) accept an empty list, so this line prints zeros when the stage was left
    // out. The first change is shown apart from the others so that a slow start does not hide in
    // the maximum.
    std::printf("  record change to its rows repainted: median %.3f ms, max %.3f ms over %lld (bounds 0.5 / 1 ms), the"
                " first %.3f ms, max of the others %.3f ms, main-thread CPU of one change at most %.3f ms; sidebar rows"
                " announced %d, grid rows %d, model resets %d\n",
                median(f.recordChangeMs), maximum(f.recordChangeMs), qlonglong(f.recordChangeMs.size()),
                f.recordChangeMs.value(0), maximum(f.recordChangeMs.mid(1)), maximum(f.recordChangeCpuMs),
                f.sidebarRowsAnnounced, f.gridRowsAnnounced, f.resets);
    std::printf("  record change, rows painted: sidebar at most %d, grid at most %d; announced rows left unpainted %d /"
                " %d, other rows painted %d / %d (sidebar / grid, bound 0)\n",
                f.sidebarPaints.mostPainted, f.gridPaints.mostPainted, f.sidebarPaints.announcedUnpainted,
                f.gridPaints.announcedUnpainted, f.sidebarPaints.unannouncedPainted, f.gridPaints.unannouncedPainted);
    std::printf("  month switch: first paint with tiles median %.1f ms, max %.1f ms (bound 50 ms); month complete"
                " median %.1f ms, max %.1f ms (bound 250 ms); longest stall %.1f ms (bound 16 ms), main-thread CPU between"
                " two ticks at most %.1f ms\n",
                median(f.firstPaintMs), maximum(f.firstPaintMs), median(f.completeMs), maximum(f.completeMs),
                f.switchStallMs, f.switchBusyMs);
    std::printf("  year pane: every cover shown cold %.1f ms (bound 300 ms)\n", f.coversShownMs);
    std::printf("  fling through \"Family\" (%lld assets, %d viewports 16 ms apart, to the end and back): longest stall"
                " %.1f ms (bound 16 ms), main-thread CPU between two ticks at most %.1f ms\n",
                qlonglong(f.flingAssets), f.flingSteps, f.flingStallMs, f.flingBusyMs);
    std::printf("  fling: the grid's paints median %.2f ms, max %.2f ms over %lld\n", median(f.flingPaintMs),
                maximum(f.flingPaintMs), qlonglong(f.flingPaintMs.size()));
    std::printf("  fling decodes: %d, of them %d for an asset never visible nor preheated before (bound 0), %d for one"
                " neither visible nor preheated any more when its file was opened\n",
                f.decodes, f.decodesNeverWanted, f.decodesNoLongerWanted);
    std::printf("  after the fling: resident %.1f MiB, before %.1f MiB, growth %.1f MiB (bound: cache limit %.0f MiB + 30"
                " MiB), peak %.1f MiB; decoded thumbnails cached %lld; loaders alive %lld, off screen %lld (bound 0)\n",
                f.residentAfterMiB, f.residentBeforeMiB, f.residentAfterMiB - f.residentBeforeMiB, f.cacheLimitMiB,
                f.peakDuringFlingMiB, qlonglong(f.cachedThumbnails), qlonglong(f.loadersAlive),
                qlonglong(f.loadersOffScreen));
    // How full the cache gets depends on how many decodes the machine's load lets finish; what else grew does not.
    std::printf("  after the fling: growth beside the decoded thumbnails' images %.1f MiB (bound 30 MiB); the images"
                " %.1f MiB, before %.1f MiB\n",
                f.residentAfterMiB - f.residentBeforeMiB - (f.cachedThumbnailsMiB - f.cachedBeforeMiB),
                f.cachedThumbnailsMiB, f.cachedBeforeMiB);
    std::printf("  heap before / after the fling (trimmed): in use %.1f / %.1f MiB, free in arenas %.1f / %.1f MiB,"
                " mapped %.1f / %.1f MiB, arenas %d / %d\n",
                f.heapBefore.inUseMiB, f.heapAfter.inUseMiB, f.heapBefore.freeMiB, f.heapAfter.freeMiB,
                f.heapBefore.mappedMiB, f.heapAfter.mappedMiB, f.heapBefore.arenas, f.heapAfter.arenas);
    std::printf("  a page down to tiles whose pictures are all cached: longest paint %.2f ms over %lld paints\n",
                maximum(f.cachedJumpPaintMs), qlonglong(f.cachedJumpPaintMs.size()));
    std::printf("  selection of a decoded tile: cached thumbnail shown in the same turn: %s (%.3f ms)\n",
                f.cachedThumbnailSameTurn ? "yes" : "no", f.cachedThumbnailMs);
    std::printf("  detail preview of a %dx%d JPEG at %dx%d: median %.1f ms, max %.1f ms over %lld (bound 150 ms)\n",
                kLargePhotoSize.width(), kLargePhotoSize.height(), f.previewSize.width(), f.previewSize.height(),
                median(f.previewMs), maximum(f.previewMs), qlonglong(f.previewMs.size()));
    std::printf("  settings window on Auto Export: first paint %.1f ms (bound 100 ms); status tick %.3f ms (bound 1 ms)\n",
                f.settingsPaintMs, f.tickMs);
    std::printf("  onboarding: first paint %.1f ms (bound 100 ms); longest stall during the reveal %.1f ms (bound 16 ms)\n",
                f.onboardingPaintMs, f.revealStallMs);
    std::printf("  acknowledgements sheet open %.1f ms (bound 100 ms)\n", f.acknowledgementsMs);
}

// Lets main() add the photo only where it is missing, so a library that already has the album does
// not collect a second one.
bool hasLargePhoto(const QString& libraryFolder)
{
    const FetchResult<LibraryCollection> albums = PhotoLibrary::open(libraryFolder)->fetchTopLevelUserCollections();
    for (qsizetype n = 0; n < albums.count(); ++n) {
        if (albums.object(n).localizedTitle == QString::fromLatin1(kLargePhotoAlbum))
            return true;
    }
    return false;
}

// A 12 MP JPEG without a date (so no timeline figure moves), alone in an album.
void addLargePhoto(const QString& libraryFolder, const QString& scratchFile)
{
    // RGB888 has three bytes a pixel in the order red, green, blue, which the 3 * x indexing below
    // relies on.
    QImage picture(kLargePhotoSize, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        // Rows are fetched one at a time because QImage pads each to a multiple of four bytes; a
        // single running index would only fit widths that need no padding.
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            // Red rises from left to right and green from top to bottom: at x = 2000 red is 2000 *
            // 255 / 4000 = 127. Blue, x ^ y cut to its low eight bits, changes from pixel to
            // pixel, so the JPEG has fine detail to decode as well as smooth gradients.
            line[3 * x] = uchar(x * 255 / picture.width());
            line[3 * x + 1] = uchar(y * 255 / picture.height());
            line[3 * x + 2] = uchar((x ^ y) & 0xff);
        }
    }
    // The file must be on disk before the asset is added, since the new resource names it by its
    // path.
    picture.save(scratchFile, "JPEG", 90);
    LibraryWriter writer = LibraryWriter::open(libraryFolder);
    NewAsset asset;
    asset.creationDate = std::nullopt;
    asset.pixelWidth = kLargePhotoSize.width();
    asset.pixelHeight = kLargePhotoSize.height();
    asset.uniformTypeIdentifier = QStringLiteral("public.jpeg");
    asset.resources = {NewResource{AssetResourceType::photo, scratchFile, QStringLiteral("LARGE.JPG"),
                                   QStringLiteral("public.jpeg")}};
    const QString id = writer.addAsset(asset);
    writer.addToAlbum(writer.createAlbum(QString::fromLatin1(kLargePhotoAlbum)), {id});
}

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    using namespace lv;
    // Set before QApplication is built, because Qt chooses its platform plugin there. A value
    // already in the environment is kept, so the run can also be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application and the core, and so destroyed after them: the folders and
    // defaults it holds stay in place while they shut down.
    bench::SeededDemo demo;
    // The large photo goes in during seeding, before the core opens the library, so it is part of
    // the library from the start and no stage sees it arrive as a change.
    const bool seeded = demo.seed(argc, argv, kAssets, [](bench::SeededDemo& made) {
        if (!hasLargePhoto(made.library))
            addLargePhoto(made.library, made.profile.filePath(QStringLiteral("large.jpg")));
    });
    if (!seeded)
        return 1;
    const QString& stateRoot = demo.stateRoot;
    const QString& library = demo.library;

    QApplication application(argc, argv);
    LumvaleApp::Dialogs dialogs = LumvaleApp::makeDialogs();
    // The seams take plain pointers to the dialogs, so `dialogs` has to outlive the core; being
    // declared earlier, it is destroyed later.
    AppComposition::Seams seams{dialogs.folderPanel.get(), dialogs.sameFolderAlert.get(),
                                std::make_unique<bench::GrantingPrompt>()};
    AppCore core(AppComposition::production(std::move(seams), demo.defaults, stateRoot, library),
                 StateRootLock::acquire(stateRoot));
    core.start();
    std::fprintf(stderr, "bench stage: stores\n");
    // Both record stores must be ready before the first stage, or loading them would be measured
    // as part of the sidebar's cold start.
    bench::spinUntil([&core] {
        return core.exportRecordStore().state() == RecordStoreState::ready
               && core.collectionExportRecordStore().state() == RecordStoreState::ready;
    });

    Figures figures;
    Run run(core, library);
    // The order is part of the measurement: the sidebar stage comes first because it measures the
    // cold counts and leaves the view that the record changes need.
    const std::pair<const char*, void (Run::*)(Figures&)> stages[] = {
        {"sidebar", &Run::sidebar},       {"record changes", &Run::recordChanges}, {"month switches", &Run::monthSwitches},
        {"year covers", &Run::yearCovers}, {"fling", &Run::fling},                 {"preview", &Run::preview},
        {"settings", &Run::settings},      {"onboarding", &Run::onboarding},
    };
    // LUMVALE_BENCH_STAGES="month switches,year covers" runs only those (the sidebar always runs first).
    const QStringList only = qEnvironmentVariable("LUMVALE_BENCH_STAGES").split(u',', Qt::SkipEmptyParts);
    for (const auto& [name, stage] : stages) {
        // Names are compared exactly, with no trimming, so a space after a comma makes the name
        // that follows match nothing. With the variable unset or empty the list is empty and every
        // stage runs.
        if (!only.isEmpty() && stage != &Run::sidebar && !only.contains(QString::fromLatin1(name)))
            continue;
        // The monotonic clock lines a stage up with a profile taken with `perf record -k CLOCK_MONOTONIC`.
        timespec now{};
        // Printed in seconds with six decimals: 12 s and 345,000 ns appear as 12.000345. It goes
        // to stderr like the other progress lines, so stdout holds the figures.
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "bench stage: %s at %lld.%06ld\n", name, qlonglong(now.tv_sec), now.tv_nsec / 1000);
        (run.*stage)(figures);
    }
    print(figures);
    return 0;
}
