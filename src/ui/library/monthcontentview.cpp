#include "ui/library/monthcontentview.h"

#include "export/exportmanager.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "records/exportrecordstore.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/queryobservation.h"
#include "ui/library/timelineassettile.h"
#include "ui/library/timelinegridsummary.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lv {

namespace {

// A notice over the grid: padded, on the window's colour, rounded.
QWidget* notice(QWidget* content, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setAutoFillBackground(true);
    QPalette background = frame->palette();
    background.setColor(QPalette::Window, LvPalette::withOpacity(background.color(QPalette::Window), 0.85));
    frame->setPalette(background);
    frame->setStyleSheet(QStringLiteral("border-radius: 8px;"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    content->setParent(frame);
    layout->addWidget(content);
    return frame;
}

} // namespace

MonthContentView::MonthContentView(PhotoLibraryManager& manager, ExportRecordStore& records, ExportManager& exports,
                                   ExportDestinationManager& destination, AutoSyncClock& clock,
                                   AssetSelectionModel* selection, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_exports(exports)
    , m_selection(selection)
    , m_model(std::make_unique<MonthViewModel>(manager))
    , m_tile(std::make_unique<TimelineAssetTile>(records))
    , m_gridModel(std::make_unique<AssetGridModel>(*m_model, *m_tile, manager, clock))
    , m_title(new QLabel(this))
    , m_summary(new TimelineGridSummary(records, this))
    , m_exportButton(new PaneExportButton(exports, destination, records, QStringLiteral("Export Month"),
                                          QString::fromUtf8(kExportHelp),
                                          [this] { m_exports.startExportMonth(m_year, m_month); }, this))
    , m_grid(new AssetGridScrollView(*m_gridModel, selection, this))
    , m_loadingNotice(nullptr)
    , m_errorNotice(new QLabel())
    , m_loadTask(this, [self = QPointer<MonthContentView>(this)](QString) {
        return load(self, self ? self->m_year : 0, self ? self->m_month : 0);
    })
{
    m_title->setTextFormat(Qt::PlainText);
    QFont title = Typography::font(Typography::Style::title2);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);

    auto* loading = new QWidget();
    auto* loadingLayout = new QHBoxLayout(loading);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(80);
    loadingLayout->addWidget(spinner);
    auto* loadingText = new QLabel(QStringLiteral("Loading assets\u2026"), loading);
    loadingText->setTextFormat(Qt::PlainText);
    loadingLayout->addWidget(loadingText);
    m_loadingNotice = notice(loading, this);
    m_errorNotice->setTextFormat(Qt::PlainText);
    m_errorNotice->setWordWrap(true);
    QPalette red = m_errorNotice->palette();
    red.setColor(QPalette::WindowText, LvPalette::red());
    m_errorNotice->setPalette(red);
    QWidget* error = notice(m_errorNotice, this);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(16, 8, 16, 0);
    column->setSpacing(12);
    column->addWidget(m_title);
    auto* header = new QHBoxLayout();
    header->addWidget(m_summary, 1);
    header->addWidget(m_exportButton);
    column->addLayout(header);
    column->addWidget(m_grid, 1);
    auto* layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addLayout(column, 0, 0);
    auto* notices = new QVBoxLayout();
    notices->addWidget(m_loadingNotice, 0, Qt::AlignCenter);
    notices->addWidget(error, 0, Qt::AlignCenter);
    layers->addLayout(notices, 0, 0, Qt::AlignCenter);

    connect(m_model.get(), &MonthViewModel::assetsChanged, this, &MonthContentView::refreshSummary);
    connect(m_model.get(), &MonthViewModel::hasCompleteSnapshotChanged, this, &MonthContentView::refreshSummary);
    connect(m_model.get(), &MonthViewModel::isLoadingChanged, this, &MonthContentView::refreshNotices);
    connect(m_model.get(), &MonthViewModel::assetsChanged, this, &MonthContentView::refreshNotices);
    connect(m_model.get(), &MonthViewModel::errorMessageChanged, this, &MonthContentView::refreshNotices);
    connect(m_model.get(), &MonthViewModel::selectionChanges, this, &MonthContentView::syncSelection);
    connect(&manager.libraryRefresh(), &LibraryRefreshState::revisionChanged, this,
            &MonthContentView::followRevision);
    connect(&exports, &ExportManager::versionSelectionChanged, this, &MonthContentView::followSettings);
    connect(&exports, &ExportManager::livePhotosPairedExportChanged, this, &MonthContentView::followSettings);
    followSettings();
    refreshNotices();
}

MonthContentView::~MonthContentView()
{
    if (m_observed)
        m_manager.stopObserving(*m_observed);
    if (m_model->currentScope())
        m_model->cancelLoading();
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
    if (year == m_year && month == m_month)
        return;
    m_year = year;
    m_month = month;
    m_title->setText(monthName(month) + u' ' + QString::number(year));
    const PhotoLibraryQuery shown = query(year, month);
    if (m_observed) {
        switchQueryObservation(m_manager, m_observed, shown);
        m_observed = shown;
    } else if (isVisible()) {
        retainQueryObservation(m_manager, shown);
        m_manager.libraryRefresh().markLoaded(shown);
        m_observed = shown;
    }
    m_seenRevision = m_manager.libraryRefresh().revision(shown);
    m_loadTask.setKey(loadKey(year, month));
}

void MonthContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_observed || m_year == 0)
        return;
    m_observed = query(m_year, m_month);
    retainQueryObservation(m_manager, *m_observed);
    m_manager.libraryRefresh().markLoaded(*m_observed);
    m_seenRevision = m_manager.libraryRefresh().revision(*m_observed);
}

void MonthContentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_observed)
        m_manager.stopObserving(*std::exchange(m_observed, std::nullopt));
    m_model->cancelLoading();
}

Task<void> MonthContentView::load(QPointer<MonthContentView> self, int year, int month)
{
    if (!self)
        co_return;
    PhotoLibraryManager& manager = self->m_manager;
    const PhotoLibraryQuery monthQuery = query(year, month);
    const qint64 start = manager.libraryRefresh().sourceRevision(monthQuery);
    Task<void> loading = self->m_model->load(
        monthQuery.scope, [&manager, monthQuery, start] { return isQueryRevisionCurrent(manager, monthQuery, start); });
    co_await std::move(loading);
}

void MonthContentView::followRevision()
{
    if (!m_observed)
        return;
    const qint64 revision = m_manager.libraryRefresh().revision(*m_observed);
    if (revision == m_seenRevision)
        return;
    m_seenRevision = revision;
    // In place: the assets on screen stay until the new list is in.
    PhotoLibraryManager& manager = m_manager;
    const PhotoLibraryQuery monthQuery = *m_observed;
    const qint64 start = manager.libraryRefresh().sourceRevision(monthQuery);
    QPointer<MonthViewModel> model = m_model.get();
    spawn([model, &manager, monthQuery, start]() -> Task<void> {
        if (!model)
            co_return;
        Task<void> reloading = model->reload(
            monthQuery.scope, [&manager, monthQuery, start] { return isQueryRevisionCurrent(manager, monthQuery, start); });
        co_await std::move(reloading);
    });
}

void MonthContentView::syncSelection()
{
    if (!m_selection || m_year == 0)
        return;
    const std::optional<AssetDescriptor>& shown = m_selection->asset();
    const std::optional<MonthViewModel::SelectionUpdate> update = m_model->selectionUpdate(
        PhotoFetchScope::timeline(m_year, m_month), shown ? std::optional<QString>(shown->id) : std::nullopt);
    if (!update)
        return;
    if (update->asset != shown)
        m_selection->select(update->asset);
    const std::optional<QString> id = update->asset ? std::optional<QString>(update->asset->id) : std::nullopt;
    if (id != m_model->selectedAssetId())
        m_model->setSelectedAssetId(id);
}

void MonthContentView::followSettings()
{
    m_tile->setSettings(m_exports.versionSelection(), m_exports.livePhotosPairedExport());
    refreshSummary();
}

void MonthContentView::refreshSummary()
{
    m_summary->setInputs({m_model->assets(), m_model->hasCompleteSnapshot(), m_tile->versionSelection(),
                          m_tile->livePhotosPaired()});
}

void MonthContentView::refreshNotices()
{
    m_loadingNotice->setVisible(showsLoadingNotice());
    const std::optional<QString>& error = m_model->errorMessage();
    m_errorNotice->setText(error ? QStringLiteral("Error: ") + *error : QString());
    m_errorNotice->parentWidget()->setVisible(error.has_value());
}

bool MonthContentView::showsLoadingNotice() const
{
    return m_model->isLoading() && m_model->assets().isEmpty();
}

QString MonthContentView::errorNotice() const
{
    return m_model->errorMessage() ? m_errorNotice->text() : QString();
}

} // namespace lv
