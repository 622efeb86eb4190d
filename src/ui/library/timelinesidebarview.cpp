/*
 * Shows the library's years as a tree below a heading, with an error row and its Retry button on
 * top. Authorization, library revision and a retry counter form the key of the years task; a new
 * key runs loadYears, after which applyYears fills the model and starts the month counting.
 * m_selectionSet and m_expandedYears hold the lasting state, and showSelection puts them back into
 * the tree whenever rows are replaced. While it does so, m_showingSelection keeps
 * followListSelection from taking the change for a user's click.
 */
#include "ui/library/timelinesidebarview.h"

#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/library/timelinesidebarcounts.h"
#include "ui/library/timelinesidebardelegate.h"
#include "ui/library/timelinesidebarmodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace lv {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default; with plain text, characters that look like markup are
    // shown as they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The button is handed back through retry so that the caller can connect it; the row owns it as
// its parent.
QWidget* makeErrorRow(QWidget* parent, QPushButton*& retry)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 14, row));
    QLabel* text = plainLabel(QStringLiteral("Couldn't load years from your photo library"), row);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    retry = new QPushButton(QStringLiteral("Retry"), row);
    retry->setFlat(true);
    retry->setObjectName(QStringLiteral("timeline-years-retry"));
    layout->addWidget(retry);
    return row;
}

} // namespace

TimelineSidebarView::TimelineSidebarView(PhotoLibraryManager& manager, PhotoLibraryService& service,
                                         ExportRecordStore& records, ExportManager& exports, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_counts(std::make_unique<TimelineSidebarCounts>(service))
    , m_model(new TimelineSidebarModel(*m_counts, records, exports, this))
    , m_tree(new QTreeView(this))
    , m_errorRow(nullptr)
    , m_yearsTask(this, [self = QPointer<TimelineSidebarView>(this)](QString) { return loadYears(self); })
{
    QPushButton* retryButton = nullptr;
    m_errorRow = makeErrorRow(this, retryButton);
    connect(retryButton, &QPushButton::clicked, this, &TimelineSidebarView::retry);
    QLabel* header = plainLabel(QStringLiteral("Photos by Year"), this);
    QFont headerFont = Typography::font(Typography::Style::subheadline);
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    QPalette secondary = header->palette();
    secondary.setColor(QPalette::WindowText, LvPalette::secondary(header->palette()));
    header->setPalette(secondary);

    // Before the view's own handlers: rows leaving while the months are recounted are no deselection.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_showingSelection = true; });
    // The selection model lets go of leaving rows during rowsAboutToBeRemoved, so the muting can
    // end here. If months are inserted again, rowsInserted leads to showSelection, which selects
    // them anew from m_selectionSet.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { m_showingSelection = false; });
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The tree measures one row and uses its height for all of them, so no row may need more
    // height than the others.
    m_tree->setUniformRowHeights(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setFrameShape(QFrame::NoFrame);
    auto* delegate = new TimelineSidebarDelegate(m_tree);
    m_tree->setItemDelegate(delegate);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_errorRow);
    auto* headerRow = new QHBoxLayout();
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->addWidget(header);
    layout->addLayout(headerRow);
    layout->addWidget(m_tree, 1);

    // These signals also fire when the code opens or closes a year. setExpanded then finds its set
    // already up to date and stops.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        setExpanded(m_model->selection(index).year, true);
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        setExpanded(m_model->selection(index).year, false);
    });
    // The tree gets its selection model in setModel, so this connection has to come after that
    // call.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TimelineSidebarView::followListSelection);
    // Connected after setModel so that the tree has handled the reset or the insertion first;
    // selecting earlier would be undone by the tree's own handling.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TimelineSidebarView::showSelection);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TimelineSidebarView::showSelection);
    // The model sends dataChanged when a watched month's queue changes, so the spinner timer
    // starts and stops along with the exports.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this, delegate] { delegate->setSpinning(m_model->hasSpinner()); });

    LibraryRefreshState& refresh = manager.libraryRefresh();
    connect(&manager, &PhotoLibraryManager::isAuthorizedChanged, this, &TimelineSidebarView::refreshKey);
    connect(&manager, &PhotoLibraryManager::isAuthorizedChanged, this, &TimelineSidebarView::refreshErrorRow);
    connect(&refresh, &LibraryRefreshState::revisionChanged, this, &TimelineSidebarView::refreshKey);
    connect(&refresh, &LibraryRefreshState::yearsLoadFailedChanged, this, &TimelineSidebarView::refreshErrorRow);
    // The signals above report changes only, so the present state is taken over by hand.
    // refreshKey sets the first key and with it starts the first load.
    refreshErrorRow();
    refreshKey();
}

TimelineSidebarView::~TimelineSidebarView() = default;

QString TimelineSidebarView::yearsTaskKey() const
{
    return QStringLiteral("%1|%2|%3")
        .arg(m_manager.isAuthorized() ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(m_manager.libraryRefresh().revision())
        .arg(m_yearsRetryToken);
}

void TimelineSidebarView::refreshKey()
{
    m_yearsTask.setKey(yearsTaskKey());
}

void TimelineSidebarView::retry()
{
    // After a failed load the revision may be unchanged, and the same key would start nothing. The
    // counter turns "true|7|0" into "true|7|1".
    ++m_yearsRetryToken;
    refreshKey();
}

void TimelineSidebarView::refreshErrorRow()
{
    // Without authorization no years are loaded, so an earlier failure is not shown either.
    m_errorRow->setVisible(m_manager.isAuthorized() && m_manager.libraryRefresh().yearsLoadFailed());
}

// Static and given a QPointer by value, because the view may be destroyed while the coroutine is
// suspended; self has to be tested again after each co_await.
Task<void> TimelineSidebarView::loadYears(QPointer<TimelineSidebarView> self)
{
    if (!self)
        co_return;
    PhotoLibraryManager& manager = self->m_manager;
    if (!manager.isAuthorized()) {
        // Without access the rows, the open years and the counts are all dropped. m_selectionSet
        // is left alone, so a later load can select the same rows again.
        self->m_model->setYears({}, {});
        self->m_expandedYears.clear();
        self->m_counts->invalidate();
        co_return;
    }
    // Remembered so that a result gathered across a library change can be told apart and
    // discarded.
    const qint64 startRevision = manager.libraryRevision();
    Task<void> loading = manager.libraryRefresh().loadYears();
    co_await std::move(loading);
    const bool cancelled = co_await isCancelled();
    // The order matters: self is tested first, and manager is touched again only once the view is
    // known to exist. Leaving here keeps the rows as they were.
    if (!self || cancelled || manager.libraryRevision() != startRevision || !manager.isAuthorized())
        co_return;
    self->applyYears();
}

void TimelineSidebarView::applyYears()
{
    QList<int> years;
    QHash<int, qint64> assetCounts;
    for (const PhotoLibraryYearCount& year : m_manager.libraryRefresh().years()) {
        years << year.year;
        assetCounts.insert(year.year, year.count);
    }
    m_model->setYears(years, assetCounts);
    // The newest month of the selection opens its year and is counted first.
    std::optional<int> first;
    // With May 2021 and February 2023 selected, first becomes 2023. Selected years don't count,
    // and without a selected month first stays empty.
    for (const LibrarySelection& selection : std::as_const(m_selectionSet)) {
        if (selection.kind == LibrarySelection::Kind::timelineMonth
            && (!first || selection.year > *first))
            first = selection.year;
    }
    // Has to follow setYears, since the year can only be opened in the tree once it has a row.
    if (first)
        setExpanded(*first, true);
    showSelection();
    // Counting runs on its own and is not awaited by the years task. The QPointer shows whether
    // the counts object is gone by the time the coroutine starts.
    QPointer<TimelineSidebarCounts> counts = m_counts.get();
    spawn([counts, years, first]() -> Task<void> {
        if (!counts)
            co_return;
        Task<void> counting = counts->refresh(years, first);
        co_await std::move(counting);
    });
}

void TimelineSidebarView::setExpanded(int year, bool expanded)
{
    // Must be read before the set is altered below. A year without a row is still remembered and
    // gets opened by showSelection when its row appears. Asking the tree for its state as well
    // avoids repeating what a user's click has just done.
    const bool changed = expanded ? !m_expandedYears.contains(year) : m_expandedYears.contains(year);
    if (expanded)
        m_expandedYears.insert(year);
    else
        m_expandedYears.remove(year);
    const QModelIndex index = m_model->yearIndex(year);
    if (changed && index.isValid() && m_tree->isExpanded(index) != expanded)
        m_tree->setExpanded(index, expanded);
}

void TimelineSidebarView::setSelectionSet(const QSet<LibrarySelection>& selections)
{
    // Ends the round trip when a listener of selectionSetChanged hands the same set back.
    if (m_selectionSet == selections)
        return;
    // A month opened from elsewhere (the year pane) shows as a selected row: its year opens.
    // Before the years load, the newest selected month alone opens its year.
    for (const LibrarySelection& selection : selections) {
        // Only months new to the selection open their year, so a year the user has closed stays
        // closed while its month remains selected.
        if (selection.kind == LibrarySelection::Kind::timelineMonth && !m_selectionSet.contains(selection)
            && m_model->yearIndex(selection.year).isValid())
            setExpanded(selection.year, true);
    }
    m_selectionSet = selections;
    showSelection();
    emit selectionSetChanged(m_selectionSet);
}

void TimelineSidebarView::showSelection()
{
    // A reset leaves every year closed, so the remembered ones are opened again. Years without a
    // row are skipped but stay in the set.
    for (int year : std::as_const(m_expandedYears)) {
        const QModelIndex index = m_model->yearIndex(year);
        if (index.isValid())
            m_tree->setExpanded(index, true);
    }
    QItemSelection rows;
    for (const LibrarySelection& selection : std::as_const(m_selectionSet)) {
        // Collections have no row here and get an invalid index, as do months that have not been
        // counted yet.
        const QModelIndex index = selection.kind == LibrarySelection::Kind::timelineYear
            ? m_model->yearIndex(selection.year)
            : selection.kind == LibrarySelection::Kind::timelineMonth ? m_model->monthIndex(selection.year, selection.month)
                                                                      : QModelIndex();
        if (index.isValid())
            rows.select(index, index);
    }
    // select() emits selectionChanged before it returns, so the flag is needed just around this
    // call. Without it followListSelection would rebuild the set from the visible rows and lose
    // each selected month whose row is still to come.
    m_showingSelection = true;
    m_tree->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    m_showingSelection = false;
}

void TimelineSidebarView::followListSelection()
{
    if (m_showingSelection)
        return;
    QSet<LibrarySelection> selections;
    // The collections section's selections stay as they are.
    for (const LibrarySelection& selection : std::as_const(m_selectionSet)) {
        if (selection.kind != LibrarySelection::Kind::timelineYear
            && selection.kind != LibrarySelection::Kind::timelineMonth)
            selections.insert(selection);
    }
    for (const QModelIndex& index : m_tree->selectionModel()->selectedIndexes())
        selections.insert(m_model->selection(index));
    if (selections == m_selectionSet)
        return;
    // Stored before the signal, so that a listener calling setSelectionSet with this set meets the
    // equality test and returns.
    m_selectionSet = selections;
    emit selectionSetChanged(m_selectionSet);
}

} // namespace lv
