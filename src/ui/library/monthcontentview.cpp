/*
 * Ties one month's pane together. setMonth writes the texts and hands the query a new scope and
 * key; as the model fills, its signals refresh the summary and, by way of the notices, the export
 * button. The export settings reach the summary through the tile: followSettings stores them there
 * and refreshSummary reads them back.
 */
#include "ui/library/monthcontentview.h"

#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/core/errorsignature.h"
#include "records/exportrecordstore.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/contentpanelayout.h"
#include "ui/library/gridpanenotices.h"
#include "ui/library/gridpanequery.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/timelineassettile.h"
#include "ui/library/timelinegridsummary.h"

#include <QLabel>

namespace lv {

// The header's member order decides the order of construction: the library model and the tile must
// exist before the grid model that refers to them, and the grid model before the grid. The
// button's callback reads m_year and m_month when it runs, so it exports the month shown then.
MonthContentView::MonthContentView(PhotoLibraryManager& manager, ExportRecordStore& records, ExportManager& exports,
                                   ExportDestinationManager& destination, AutoSyncClock& clock,
                                   AssetSelectionModel* selection, QWidget* parent)
    : QWidget(parent)
    , m_exports(exports)
    , m_model(std::make_unique<MonthViewModel>(manager))
    , m_tile(std::make_unique<TimelineAssetTile>(records))
    , m_gridModel(std::make_unique<AssetGridModel>(*m_model, *m_tile, manager, clock))
    , m_title(contentPaneTitle(this))
    , m_summary(new TimelineGridSummary(records, this))
    , m_exportButton(new PaneExportButton(exports, destination, records, QStringLiteral("Export Month"),
                                          QString::fromUtf8(kExportHelp),
                                          [this] { m_exports.startExportMonth(m_year, m_month); }, this))
    , m_grid(new AssetGridScrollView(*m_gridModel, selection, this))
    , m_notices(new GridPaneNotices(*m_model, this))
    , m_query(new GridPaneQuery(this, manager, *m_model, selection))
{
    layOutContentPane(*this, {.title = m_title,
                              .summary = m_summary,
                              .button = m_exportButton,
                              .content = {m_grid},
                              .overlay = m_notices->layout()});

    // An empty month's button goes off with the same sentence its notice says.
    connect(m_notices, &GridPaneNotices::refreshed, this, [this] {
        // The signal carries no text, so the sentence is fetched here; an empty one becomes
        // nullopt, meaning that there is no reason to block the export.
        const QString empty = m_notices->emptyNotice();
        m_exportButton->setNothingToExport(empty.isEmpty() ? std::nullopt : std::optional(empty));
    });
    connect(m_model.get(), &MonthViewModel::assetsChanged, this, &MonthContentView::refreshSummary);
    // An empty month can complete without its asset list ever changing, so assetsChanged alone
    // would leave the summary stale.
    connect(m_model.get(), &MonthViewModel::hasCompleteSnapshotChanged, this, &MonthContentView::refreshSummary);
    connect(&exports, &ExportManager::versionSelectionChanged, this, &MonthContentView::followSettings);
    connect(&exports, &ExportManager::livePhotosPairedExportChanged, this, &MonthContentView::followSettings);
    // No settings signal has come yet, so the tile and the summary get their first values here.
    followSettings();
}

MonthContentView::~MonthContentView()
{
    // The query lets go of the model before the model goes.
    delete m_query;
}

QString MonthContentView::loadKey(int year, int month)
{
    return QString::number(year) + u'-' + QString::number(month);
}

PhotoLibraryQuery MonthContentView::query(int year, int month)
{
    return {PhotoFetchScope::timeline(year, month), std::nullopt};
}

QString MonthContentView::title() const
{
    return m_title->text();
}

void MonthContentView::setMonth(int year, int month)
{
    // Setting the shown month again keeps the running query and the loaded grid.
    if (year == m_year && month == m_month)
        return;
    m_year = year;
    m_month = month;
    const QString name = monthName(month) + u' ' + QString::number(year);
    m_title->setText(name);
    // Both texts are set before the query switches, so a notice that follows already names the new
    // month.
    m_notices->setEmptyText(QStringLiteral("No photos in ") + name);
    m_query->setQuery(query(year, month), loadKey(year, month));
}

void MonthContentView::followSettings()
{
    // The tile comes first, because refreshSummary takes the settings from it.
    m_tile->setSettings(m_exports.versionSelection(), m_exports.livePhotosPairedExport());
    refreshSummary();
}

void MonthContentView::refreshSummary()
{
    m_summary->setInputs({m_model->assets(), m_model->hasCompleteSnapshot(), m_tile->versionSelection(),
                          m_tile->livePhotosPaired()});
}

bool MonthContentView::showsLoadingNotice() const
{
    return m_notices->showsLoading();
}

QString MonthContentView::emptyNotice() const
{
    return m_notices->emptyNotice();
}

QString MonthContentView::errorNotice() const
{
    return m_notices->errorText();
}

} // namespace lv
