/*
 * Shows one year as a grid of month tiles under a title, a photo count and an export button.
 * setYear hands the year to the model and renews the task key, made of year and library revision;
 * the task runs countYear, which fetches the year's total and then has m_counts refresh the
 * months. While the model has no rows, a loading pane takes the grid's place. Clicks, key presses
 * and the accessibility action all end in openMonth, which asks for the month through a signal and
 * doesn't switch the view itself.
 */
#include "ui/library/yearcontentview.h"

#include "export/exportmanager.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/cancellation.h"
#include "records/exportrecordstore.h"
#include "ui/design/accessibleitemrows.h"
#include "ui/design/counttexts.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/contentpanelayout.h"
#include "ui/library/covertilegrid.h"
#include "ui/library/monthtiledelegate.h"
#include "ui/library/monthtileview.h"
#include "ui/library/timelinesidebarcounts.h"
#include "ui/library/yearmonthsmodel.h"

#include <QAccessible>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kTileSpacing = 20;

QLabel* secondaryLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(Typography::Style::subheadline));
    QPalette secondary = label->palette();
    // WindowText is the palette role in which a label draws its text.
    secondary.setColor(QPalette::WindowText, LvPalette::secondary(label->palette()));
    label->setPalette(secondary);
    return label;
}

} // namespace

YearContentView::YearContentView(PhotoLibraryManager& manager, PhotoLibraryService& service,
                                 ExportRecordStore& records, ExportManager& exports,
                                 ExportDestinationManager& destination, AssetSelectionModel* selection, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_records(records)
    , m_selection(selection)
    , m_counts(std::make_unique<TimelineSidebarCounts>(service))
    , m_months(new YearMonthsModel(*m_counts, records, exports, service, this))
    , m_title(contentPaneTitle(this, Typography::Style::title))
    , m_summary(secondaryLabel(this))
    , m_exportButton(new PaneExportButton(exports, destination, records, QStringLiteral("Export Year"),
                                          QString::fromUtf8(kExportHelp),
                                          [this, &exports] { exports.startExportYear(m_year); }, this))
    , m_tiles(new CoverTileGridView(this))
    , m_loadingMonths(new QWidget(this))
    , m_countTask(this, [self = QPointer<YearContentView>(this)](QString) {
        // The key passed in is not needed: the year is read from the view when the task starts, by
        // which time setYear has stored it.
        return countYear(self, self ? self->m_year : 0);
    })
{
    m_tiles->setModel(m_months);
    m_tiles->setItemDelegate(new MonthTileDelegate(m_tiles));
    setUpCoverTileGrid(m_tiles, CoverTileStyle::month, kTileSpacing, kTileSpacing);
    m_months->setDisplayScale(devicePixelRatioF());
    connect(m_tiles, &QListView::clicked, this, &YearContentView::openMonth);
    m_tiles->setFocusPolicy(Qt::StrongFocus);
    // The filter sees the list's key and focus events before the list does, so eventFilter can
    // claim some and let the rest through.
    m_tiles->installEventFilter(this);
    // The focus ring reaches past a tile's own rectangle: the whole grid is drawn again.
    connect(m_tiles->selectionModel(), &QItemSelectionModel::currentChanged, m_tiles->viewport(),
            qOverload<>(&QWidget::update));
    AccessibleItemRows::install(
        *m_tiles,
        [](const QModelIndex&) {
            return QList<AccessibleItemRows::Action>{
                {QAccessibleActionInterface::pressAction(), MonthTileView::accessibilityHint()}};
        },
        [this](const QModelIndex& tile, const QString&) { openMonth(tile); });

    auto* loadingLayout = new QVBoxLayout(m_loadingMonths);
    loadingLayout->addStretch();
    auto* spinner = new QProgressBar(m_loadingMonths);
    // A range of 0 to 0 turns the bar into a busy indicator, as there is no progress to measure.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(80);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    QLabel* loadingText = secondaryLabel(m_loadingMonths);
    loadingText->setText(QStringLiteral("Loading months\u2026"));
    loadingLayout->addWidget(loadingText, 0, Qt::AlignCenter);
    loadingLayout->addStretch();

    layOutContentPane(*this, {.title = m_title,
                              .symbol = new SymbolView(QStringLiteral("calendar"), 14, this),
                              .summary = m_summary,
                              .button = m_exportButton,
                              .content = {m_tiles, m_loadingMonths}});

    // Exactly one of grid and loading pane is visible. The swap hangs on modelReset alone, so a
    // row count that changed through inserted or removed rows would leave the wrong one showing.
    auto followMonths = [this] {
        const bool none = m_months->rowCount() == 0;
        m_tiles->setVisible(!none);
        m_loadingMonths->setVisible(none);
    };
    connect(m_months, &QAbstractItemModel::modelReset, this, followMonths);
    // No reset has arrived yet, so the first choice between the two is made by hand.
    followMonths();
    connect(&records, &RecordStoreBase::stateChanged, this, &YearContentView::refreshSummary);
    connect(&manager.libraryRefresh(), &LibraryRefreshState::revisionChanged, this, &YearContentView::refreshKey);
    refreshSummary();
}

YearContentView::~YearContentView() = default;

void YearContentView::setYear(int year)
{
    if (year == m_year)
        return;
    // Set before the calls below, because refreshSummary and refreshKey both read m_year. Asking
    // for the year already shown returns above and so keeps the asset selection.
    m_year = year;
    m_title->setText(QString::number(year));
    m_months->setYear(year);
    // The selection model is optional. A photo picked in the former year must not remain selected
    // in the new one.
    if (m_selection)
        m_selection->select(std::nullopt);
    // m_totalCount may still hold the former year's total; summaryText compares the years and
    // shows the counting text until the new total is in.
    refreshSummary();
    refreshKey();
}

QString YearContentView::title() const
{
    return m_title->text();
}

QString YearContentView::summaryText() const
{
    return m_summary->text();
}

bool YearContentView::showsLoadingMonths() const
{
    return m_months->rowCount() == 0;
}

// Loading history comes first, even when a total is known. A total of 120 for 2023 is ignored
// while 2024 is shown, which gives the counting text; once the years match, the count is spelled
// out.
QString YearContentView::summaryText(bool historyLoading, const std::optional<PhotoLibraryYearCount>& total, int year)
{
    if (historyLoading)
        return QStringLiteral("Loading export history\u2026");
    if (!total || total->year != year)
        return QStringLiteral("Counting\u2026");
    return photoCountText(total->count);
}

void YearContentView::refreshSummary()
{
    m_summary->setText(summaryText(m_records.state() == RecordStoreState::loading, m_totalCount, m_year));
}

void YearContentView::refreshKey()
{
    // Year 0 means that no year has been set, and nothing is counted for it. Otherwise the key
    // reads like "2024|7", and a new library revision makes it "2024|8" and counts again.
    if (m_year != 0)
        m_countTask.setKey(QStringLiteral("%1|%2").arg(m_year).arg(m_manager.libraryRefresh().revision()));
}

// Takes a QPointer and the year by value, since the view may vanish or move to another year while
// the count is awaited.
Task<void> YearContentView::countYear(QPointer<YearContentView> self, int year)
{
    if (!self)
        co_return;
    PhotoLibraryManager& manager = self->m_manager;
    const qint64 start = manager.libraryRevision();
    // Stays empty if the count throws. The function carries on regardless, so the months are still
    // refreshed after a failed total.
    std::optional<qint64> count;
    try {
        Task<qint64> counting = manager.assetCount(PhotoFetchScope::timeline(year));
        count = co_await std::move(counting);
    } catch (const std::exception&) {
        // A failed count leaves the year uncounted: the summary keeps saying so.
    }
    const bool cancelled = co_await isCancelled();
    // A cancelled run, or one that spans a library change, must not overwrite what a newer run has
    // set. self is tested first because the view may be gone.
    if (!self || cancelled || manager.libraryRevision() != start)
        co_return;
    // The total is shown before the months are counted, so the summary doesn't wait for the slower
    // part.
    self->applyTotal(year, count);
    Task<void> refreshing = self->m_counts->refresh({year});
    co_await std::move(refreshing);
}

void YearContentView::applyTotal(int year, std::optional<qint64> count)
{
    // Cleared first, so that a failed count doesn't leave an outdated number in the summary.
    m_totalCount.reset();
    if (count)
        m_totalCount = PhotoLibraryYearCount{year, *count};
    refreshSummary();
}

bool YearContentView::eventFilter(QObject* watched, QEvent* event)
{
    // The focus ring depends on whether the grid has focus, so gaining and losing it both need a
    // repaint. The event is not consumed and still reaches the list.
    if (watched == m_tiles && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_tiles->viewport()->update();
    // A tile is a button: Space or Enter presses the one the arrows reached.
    if (watched == m_tiles && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool press = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (press && key->modifiers() == Qt::NoModifier && m_tiles->currentIndex().isValid()) {
            // Returning true afterwards keeps the list from handling the same key as well. Without
            // a current tile the key is passed on as usual.
            openMonth(m_tiles->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void YearContentView::openMonth(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The tile supplies only the month's number; the year is the one the view shows.
    emit selectionRequested(LibrarySelection::timelineMonth(m_year, index.data(YearMonthsModel::MonthRole).toInt()));
    if (m_selection)
        m_selection->select(std::nullopt);
}

} // namespace lv
