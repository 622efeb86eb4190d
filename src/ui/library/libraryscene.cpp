/*
 * Builds one screenshot scene from a row of a table and drives it until it can be captured. The
 * constructor lays out the panes; a timer then calls begin() until the library is authorized and
 * the records are no longer loading, and from there the year, the month and the export are set
 * going. In a month scene the pane's snapshot signal leads to selectFirst(), whose choice reaches
 * the detail pane through the selection model. isSettled() waits for nothing itself, so the caller
 * asks again until it holds.
 */
#include "ui/library/libraryscene.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"
#include "ui/library/assetdetailview.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/scenesettling.h"
#include "ui/library/timelinesidebarcounts.h"
#include "ui/library/timelinesidebarmodel.h"
#include "ui/library/timelinesidebarview.h"
#include "ui/library/yearcontentview.h"
#include "ui/library/yearmonthsmodel.h"

#include <QHBoxLayout>
#include <QSplitter>

namespace lv {

// Without yearPane a scene gets the month pane and the detail pane together, even when detail
// names no type.
struct LibraryScene::Spec {
    QString name;
    bool sidebar = false;
    bool yearPane = false;
    bool exportsMonth = false;
    // The detail of the month's first asset of that type.
    std::optional<AssetMediaType> detail;
    // Captured as the month arrives.
    bool whileLoading = false;
};

const QList<LibraryScene::Spec>& LibraryScene::specs()
{
    // Static because m_spec is a reference: the rows have to outlive the scenes. A flag left out
    // of a row stays false.
    static const QList<Spec> table{
        {.name = QStringLiteral("grid-month"), .exportsMonth = true},
        {.name = QStringLiteral("grid-loading"), .whileLoading = true},
        {.name = QStringLiteral("detail-photo"), .detail = AssetMediaType::image},
        {.name = QStringLiteral("detail-video"), .detail = AssetMediaType::video},
        {.name = QStringLiteral("timeline-sidebar"), .sidebar = true, .exportsMonth = true},
        {.name = QStringLiteral("month-pane")},
        {.name = QStringLiteral("year-pane"), .sidebar = true, .yearPane = true, .exportsMonth = true},
    };
    return table;
}

const QStringList& LibraryScene::names()
{
    static const QStringList names = sceneNames(specs());
    return names;
}

LibraryScene::LibraryScene(AppEnvironment environment, QString scene, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_spec(sceneSpec(specs(), scene))
    , m_selection(std::make_unique<AssetSelectionModel>())
{
    // The parameter has been moved from, so the services are taken from the member.
    PhotoLibraryManager& manager = *m_environment.photoLibraryManager;
    ExportRecordStore& records = *m_environment.exportRecordStore;
    ExportManager& exports = *m_environment.exportManager;
    ExportDestinationManager& destination = *m_environment.exportDestinationManager;
    auto* split = new QSplitter(this);
    split->setChildrenCollapsible(false);
    if (m_spec.sidebar) {
        m_sidebar = new TimelineSidebarView(manager, manager, records, exports, split);
        m_sidebar->setMinimumWidth(180);
        split->addWidget(m_sidebar);
    }
    if (m_spec.yearPane) {
        m_yearPane = new YearContentView(manager, manager, records, exports, destination, m_selection.get(), split);
        split->addWidget(m_yearPane);
    } else {
        m_monthPane = new MonthContentView(manager, records, exports, destination, *m_environment.clock,
                                           m_selection.get(), split);
        m_detail = new AssetDetailView(manager, records, *m_environment.collectionExportRecordStore, split);
        m_detail->setMinimumWidth(200);
        split->addWidget(m_monthPane);
        split->addWidget(m_detail);
        // The detail pane isn't given the selection model; this connection is what brings it the
        // selected asset.
        connect(m_selection.get(), &AssetSelectionModel::assetChanged, this,
                [this] { m_detail->setAsset(m_selection->asset()); });
        // The signal also comes when the flag turns false, which is why selectFirst() checks it
        // again.
        connect(&m_monthPane->model(), &MonthViewModel::hasCompleteSnapshotChanged, this, &LibraryScene::selectFirst);
    }
    // The sidebar and the detail keep their widths; the content takes the rest.
    const int content = m_sidebar ? 1 : 0;
    for (int n = 0; n < split->count(); ++n)
        split->setStretchFactor(n, n == content ? 1 : 0);
    QList<int> sizes;
    // QSplitter shares its real width out by these numbers. With a sidebar a month scene asks for
    // 200, 4000 and 260, without one for 4000 and 260; the minimum widths keep the side panes from
    // shrinking to almost nothing.
    for (int n = 0; n < split->count(); ++n)
        sizes << (n == content ? 4000 : n < content ? 200 : 260);
    split->setSizes(sizes);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    // But for the year's scene, originals are asked for once the edited versions are out.
    m_export = new SceneExport(exports, [this, &exports] {
        if (!m_yearPane)
            exports.setVersionSelection(ExportVersionSelection::editedWithOriginals);
    }, this);
    // The services start once the window shows; the library is read after that.
    m_start.setInterval(50);
    connect(&m_start, &QTimer::timeout, this, &LibraryScene::begin);
    m_start.start();
}

LibraryScene::~LibraryScene() = default;

void LibraryScene::begin()
{
    PhotoLibraryManager& manager = *m_environment.photoLibraryManager;
    // Returning leaves the timer running, so the check repeats 50 ms later. Once it passes, the
    // timer is stopped and the rest runs a single time.
    if (!manager.isAuthorized() || m_environment.exportRecordStore->state() == RecordStoreState::loading)
        return;
    m_start.stop();
    const QList<int> years = manager.years();
    m_year = years.isEmpty() ? 2024 : years.first();
    if (m_sidebar) {
        // Nothing here links the sidebar's selection to the panes, so the same year or month is
        // set on each of them.
        m_sidebar->setSelectionSet({m_yearPane ? LibrarySelection::timelineYear(m_year)
                                               : LibrarySelection::timelineMonth(m_year, m_month)});
    }
    if (m_yearPane)
        m_yearPane->setYear(m_year);
    if (m_monthPane) {
        // The placement comes first, since setting the month can lead to selectFirst() and so to
        // an asset in the detail pane.
        m_detail->setPlacement(ExportPlacementResolver().timelinePlacement(m_year, m_month));
        m_monthPane->setMonth(m_year, m_month);
    }
    if (m_spec.exportsMonth)
        exportTheMonth();
}

// Exports the month's edited versions only and, but for the year's scene, then
// asks for originals too: the edited photos then lack a version and the month
// reads as partly exported.
void LibraryScene::exportTheMonth()
{
    // Without a usable destination the scene simply goes on without its export.
    if (!m_environment.exportDestinationManager->canExport())
        return;
    // Has to be set before the export starts; the callback given to m_export widens it later.
    m_environment.exportManager->setVersionSelection(ExportVersionSelection::edited);
    m_environment.exportManager->startExportMonth(m_year, m_month);
    m_export->start();
}

void LibraryScene::selectFirst()
{
    MonthViewModel& model = m_monthPane->model();
    if (!model.hasCompleteSnapshot() || !m_spec.detail)
        return;
    for (const AssetDescriptor& asset : model.assets()) {
        if (asset.mediaType == *m_spec.detail) {
            // The selection model feeds the detail pane, while the month's own model and the grid
            // have to be told separately to mark the asset and bring it into view.
            m_selection->select(asset);
            model.setSelectedAssetId(asset.id);
            AssetGridScrollView& grid = m_monthPane->grid();
            grid.scrollTo(grid.gridModel().index(int(model.indexOf(asset.id))));
            return;
        }
    }
}

bool LibraryScene::sidebarSettled() const
{
    if (!m_sidebar)
        return true;
    const QList<int> years = m_sidebar->model().years();
    // No years counts as not loaded, so a scene with a sidebar doesn't settle over an empty
    // library.
    if (years.isEmpty())
        return false;
    // All twelve months of the first year need their counts, the adjusted one included; a single
    // month without it keeps the scene waiting.
    for (int month = 1; month <= 12; ++month) {
        const auto counts = m_sidebar->counts().counts(years.first(), month);
        if (!counts || !counts->adjusted)
            return false;
    }
    return true;
}

bool LibraryScene::monthSettled() const
{
    // The grid must show at least one asset, or a pane still waiting for its first assets could
    // pass as settled.
    return !m_monthPane->grid().visibleAssetIds().isEmpty()
        && gridPaneSettled(m_monthPane->model(), m_monthPane->grid());
}

bool LibraryScene::isSettled() const
{
    if (m_export->isBusy() || !sidebarSettled())
        return false;
    // Asked before the month's cases because m_monthPane is null in the year's scene. A summary
    // ending in an ellipsis counts as unfinished.
    if (m_yearPane)
        return !m_yearPane->showsLoadingMonths() && !m_yearPane->summaryText().endsWith(u'\u2026');
    // One asset is enough here; waiting on monthSettled() would miss the loading state this scene
    // is meant to show.
    if (m_spec.whileLoading)
        return !m_monthPane->model().assets().isEmpty();
    if (!monthSettled())
        return false;
    if (!m_spec.detail)
        return true;
    // The ids are compared because a finished load may still belong to another asset. If the month
    // has no asset of the wanted type, nothing is selected and this stays false.
    const AssetDetailImageLoader::State& preview = m_detail->imageLoader().state();
    return m_selection->asset() && preview.assetId == m_selection->asset()->id && !preview.isLoading;
}

} // namespace lv
