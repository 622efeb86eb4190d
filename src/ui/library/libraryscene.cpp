#include "ui/library/libraryscene.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"
#include "ui/design/typography.h"
#include "ui/library/assetdetailview.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/thumbnailloader.h"
#include "ui/library/timelineassettile.h"
#include "ui/library/timelinegridsummary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

namespace lv {

namespace {

const QStringList kScenes{QStringLiteral("grid-month"), QStringLiteral("grid-loading"),
                          QStringLiteral("detail-photo"), QStringLiteral("detail-video")};

} // namespace

bool LibraryScene::handles(const QString& scene)
{
    return kScenes.contains(scene);
}

LibraryScene::LibraryScene(AppEnvironment environment, QString scene, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_scene(std::move(scene))
{
    PhotoLibraryManager& manager = *m_environment.photoLibraryManager;
    ExportRecordStore& records = *m_environment.exportRecordStore;
    m_model = std::make_unique<MonthViewModel>(manager);
    m_selection = std::make_unique<AssetSelectionModel>();
    m_tile = std::make_unique<TimelineAssetTile>(records);
    m_gridModel = std::make_unique<AssetGridModel>(*m_model, *m_tile, manager, *m_environment.clock);

    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 12, 0, 0);
    columnLayout->setSpacing(6);
    m_title = new QLabel(column);
    m_title->setTextFormat(Qt::PlainText);
    QFont title = Typography::font(Typography::Style::title2);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    m_summary = new TimelineGridSummary(records, column);
    m_grid = new AssetGridScrollView(*m_gridModel, m_selection.get(), column);
    columnLayout->addWidget(m_title);
    columnLayout->addWidget(m_summary);
    columnLayout->addWidget(m_grid, 1);

    m_detail = new AssetDetailView(manager, records, *m_environment.collectionExportRecordStore, this);
    auto* split = new QSplitter(this);
    split->addWidget(column);
    split->addWidget(m_detail);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);
    m_detail->setMinimumWidth(260);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    connect(m_model.get(), &MonthViewModel::assetsChanged, this, &LibraryScene::followAssets);
    connect(m_model.get(), &MonthViewModel::hasCompleteSnapshotChanged, this, &LibraryScene::followAssets);
    connect(m_selection.get(), &AssetSelectionModel::assetChanged, this, &LibraryScene::followSelection);
    connect(m_model.get(), &MonthViewModel::selectedAssetIdChanged, this, [this] {
        if (!m_model->currentScope())
            return;
        if (std::optional<AssetDescriptor> asset = m_model->selectedAsset(*m_model->currentScope()))
            m_selection->select(asset);
    });
    ExportManager* exports = m_environment.exportManager;
    connect(exports, &ExportManager::isRunningChanged, this, &LibraryScene::followExport);
    connect(exports, &ExportManager::queueCountChanged, this, &LibraryScene::followExport);
    // The services start once the window shows; the library is read after that.
    m_start.setInterval(50);
    connect(&m_start, &QTimer::timeout, this, &LibraryScene::begin);
    m_start.start();
}

LibraryScene::~LibraryScene()
{
    m_model->cancelLoading();
}

void LibraryScene::begin()
{
    PhotoLibraryManager& manager = *m_environment.photoLibraryManager;
    if (!manager.isAuthorized() || m_environment.exportRecordStore->state() == RecordStoreState::loading)
        return;
    m_start.stop();
    const QList<int> years = manager.years();
    m_year = years.isEmpty() ? 2024 : years.first();
    const bool wholeYear = m_scene == QLatin1String("grid-loading");
    m_title->setText(wholeYear ? QString::number(m_year) : monthName(m_month) + u' ' + QString::number(m_year));
    m_tile->setSettings(m_environment.exportManager->versionSelection(),
                        m_environment.exportManager->livePhotosPairedExport());
    m_detail->setPlacement(ExportPlacementResolver().timelinePlacement(m_year, m_month));
    const PhotoFetchScope scope = wholeYear ? PhotoFetchScope::timeline(m_year) : PhotoFetchScope::timeline(m_year, m_month);
    QPointer<MonthViewModel> model = m_model.get();
    spawn([model, scope]() -> Task<void> {
        if (!model)
            co_return;
        Task<void> loading = model->load(scope);
        co_await std::move(loading);
    });
    if (m_scene == QLatin1String("grid-month"))
        exportPartOfTheMonth();
}

// Exports the month's edited versions only, then asks for originals too: the
// edited photos then lack a version, and the month reads as partly exported.
void LibraryScene::exportPartOfTheMonth()
{
    if (!m_environment.exportDestinationManager->canExport())
        return;
    m_export = Export::waiting;
    m_environment.exportManager->setVersionSelection(ExportVersionSelection::edited);
    m_environment.exportManager->startExportMonth(m_year, m_month);
}

void LibraryScene::followExport()
{
    ExportManager& exports = *m_environment.exportManager;
    if (m_export == Export::waiting && exports.hasExportWork())
        m_export = Export::running;
    if (m_export != Export::running || exports.hasExportWork())
        return;
    m_export = Export::done;
    exports.setVersionSelection(ExportVersionSelection::editedWithOriginals);
    m_tile->setSettings(exports.versionSelection(), exports.livePhotosPairedExport());
    followAssets();
}

void LibraryScene::followAssets()
{
    m_summary->setInputs({m_model->assets(), m_model->hasCompleteSnapshot(), m_tile->versionSelection(),
                          m_tile->livePhotosPaired()});
    if (!m_model->hasCompleteSnapshot() || !m_scene.startsWith(QLatin1String("detail-")))
        return;
    const AssetMediaType wanted =
        m_scene == QLatin1String("detail-video") ? AssetMediaType::video : AssetMediaType::image;
    for (const AssetDescriptor& asset : m_model->assets()) {
        if (asset.mediaType == wanted) {
            m_selection->select(asset);
            m_model->setSelectedAssetId(asset.id);
            m_grid->scrollTo(m_gridModel->index(int(m_model->indexOf(asset.id))));
            return;
        }
    }
}

void LibraryScene::followSelection()
{
    m_detail->setAsset(m_selection->asset());
}

bool LibraryScene::thumbnailsSettled() const
{
    for (const QString& id : m_grid->visibleAssetIds()) {
        const ThumbnailLoader* loader = m_gridModel->loader(id);
        if (!loader || loader->isLoading())
            return false;
    }
    return !m_grid->visibleAssetIds().isEmpty();
}

bool LibraryScene::isSettled() const
{
    if (m_scene == QLatin1String("grid-loading"))
        return !m_model->assets().isEmpty();
    if (!m_model->hasCompleteSnapshot() || !thumbnailsSettled())
        return false;
    if (m_scene == QLatin1String("grid-month"))
        return m_export == Export::none || m_export == Export::done;
    const AssetDetailImageLoader::State& preview = m_detail->imageLoader().state();
    return m_selection->asset() && preview.assetId == m_selection->asset()->id && !preview.isLoading;
}

} // namespace lv
