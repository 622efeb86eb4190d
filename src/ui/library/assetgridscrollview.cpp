#include "ui/library/assetgridscrollview.h"

#include "platform/async/spawn.h"
#include "ui/design/accessibleviewitem.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridtiledelegate.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/thumbnailview.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

namespace lv {

namespace {

constexpr double kVisibleFraction = 0.01;

// One tile as a screen reader meets it: its spoken text, whether it is selected,
// Press to select it and Retry while its thumbnail failed. Known by its asset, so
// that it follows the tile when rows come and go.
class AccessibleAssetTile : public AccessibleViewItem {
public:
    AccessibleAssetTile(AssetGridScrollView* grid, QString assetId)
        : AccessibleViewItem(grid)
        , m_assetId(std::move(assetId))
    {
    }
    const QString& assetId() const { return m_assetId; }
    int row() const
    {
        if (!grid())
            return -1;
        const qsizetype row = grid()->gridModel().month().indexOf(m_assetId);
        return row < grid()->gridModel().rowCount() ? int(row) : -1;
    }

    bool isValid() const override { return row() >= 0; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        const QModelIndex tile = index();
        if (kind == QAccessible::Description)
            return tile.data(Qt::AccessibleDescriptionRole).toString();
        if (kind != QAccessible::Name)
            return {};
        const QString label = tile.data(Qt::AccessibleTextRole).toString();
        const bool placeholder = !tile.data(AssetGridModel::ThumbnailShownRole).toBool()
                              && !tile.data(AssetGridModel::ThumbnailFailedRole).toBool();
        return placeholder ? label + u", "_qs + QLatin1String(AssetGridScrollView::kLoadingThumbnail) : label;
    }
    QRect rect() const override { return isValid() ? screenRect(index()) : QRect(); }
    QAccessible::State state() const override
    {
        QAccessible::State state = stateOf(isValid() ? index() : QModelIndex());
        state.selectable = true;
        state.selected = isValid() && index().data(AssetGridModel::SelectedRole).toBool();
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (isValid() && index().data(AssetGridModel::ThumbnailFailedRole).toBool())
            names << QString::fromLatin1(AssetGridScrollView::kRetryAction);
        return names;
    }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        if (name == pressAction())
            grid()->activateTile(row(), AssetGridScrollView::Activation::select);
        else if (name == QLatin1String(AssetGridScrollView::kRetryAction))
            grid()->activateTile(row(), AssetGridScrollView::Activation::retry);
    }

private:
    AssetGridScrollView* grid() const { return static_cast<AssetGridScrollView*>(itemView()); }
    QModelIndex index() const { return grid()->gridModel().index(row()); }

    QString m_assetId;
};

// The grid, "Photos": one child per tile, and the action that clears the selection.
class AccessibleAssetGrid : public QAccessibleWidget {
public:
    explicit AccessibleAssetGrid(AssetGridScrollView* grid)
        : QAccessibleWidget(grid, QAccessible::List)
    {
    }
    ~AccessibleAssetGrid() override
    {
        for (const QAccessible::Id id : std::as_const(m_tiles))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return grid()->gridModel().rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const QString& assetId = grid()->gridModel().asset(index).id;
        if (const auto known = m_tiles.constFind(assetId); known != m_tiles.cend())
            return QAccessible::accessibleInterface(*known);
        auto* tile = new AccessibleAssetTile(grid(), assetId);
        m_tiles.insert(assetId, QAccessible::registerAccessibleInterface(tile));
        return tile;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* tile = dynamic_cast<const AccessibleAssetTile*>(child);
        return tile ? tile->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex tile = grid()->indexAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
        return tile.isValid() ? child(tile.row()) : nullptr;
    }
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << QString::fromLatin1(AssetGridScrollView::kClearSelectionAction);
    }
    void doAction(const QString& actionName) override
    {
        if (actionName != QLatin1String(AssetGridScrollView::kClearSelectionAction))
            return QAccessibleWidget::doAction(actionName);
        grid()->clearSelectionAction()->trigger();
    }

private:
    AssetGridScrollView* grid() const { return static_cast<AssetGridScrollView*>(widget()); }

    mutable QHash<QString, QAccessible::Id> m_tiles;
};

QAccessibleInterface* accessibleGrid(const QString& className, QObject* object)
{
    if (className == QLatin1String(AssetGridScrollView::staticMetaObject.className()))
        return new AccessibleAssetGrid(static_cast<AssetGridScrollView*>(object));
    return nullptr;
}

} // namespace

AssetGridScrollView::AssetGridScrollView(AssetGridModel& model, AssetSelectionModel* selection, QWidget* parent)
    : QListView(parent)
    , m_model(model)
    , m_selection(selection)
    , m_delegate(new AssetGridTileDelegate(this))
    , m_clearAction(new QAction(QString::fromLatin1(kClearSelectionAction), this))
{
    static const bool installed = (QAccessible::installFactory(accessibleGrid), true);
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Photos"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(400);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(m_delegate);
    setModel(&model);

    // Anywhere in the window, whenever an asset is selected.
    m_clearAction->setShortcut(Qt::Key_Escape);
    m_clearAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_clearAction);
    MonthViewModel& month = model.month();
    auto followSelection = [this, &month] { m_clearAction->setEnabled(month.selectedAssetId().has_value()); };
    followSelection();
    connect(&month, &MonthViewModel::selectedAssetIdChanged, this, followSelection);
    connect(m_clearAction, &QAction::triggered, this, &AssetGridScrollView::clearSelection);
    connect(m_delegate, &AssetGridTileDelegate::selectRequested, this, &AssetGridScrollView::select);
    connect(m_delegate, &AssetGridTileDelegate::clearRequested, this, &AssetGridScrollView::clearSelection);

    connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this, &AssetGridScrollView::holdAnchor);
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &AssetGridScrollView::holdAnchor);
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { m_anchor.reset(); });
    connect(&model, &QAbstractItemModel::rowsInserted, this, &AssetGridScrollView::scheduleVisibleReport);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &AssetGridScrollView::scheduleVisibleReport);
    connect(&model, &QAbstractItemModel::modelReset, this, &AssetGridScrollView::scheduleVisibleReport);
    connect(this, &AssetGridScrollView::visibleAssetsChanged, this, [this](const QStringList& ids) {
        m_model.keepLoaders(QSet<QString>(ids.cbegin(), ids.cend()));
        QPointer<MonthViewModel> month = &m_model.month();
        spawn([month, ids]() -> Task<void> {
            if (!month)
                co_return;
            Task<void> update = month->updateVisibleAssets(ids);
            co_await std::move(update);
        });
    });
    layOutColumns();
}

AssetGridScrollView::~AssetGridScrollView() = default;

void AssetGridScrollView::activateTile(int row, Activation activation)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    setCurrentIndex(m_model.index(row));
    if (activation == Activation::retry)
        m_model.retryThumbnail(row);
    else
        select(m_model.asset(row));
}

void AssetGridScrollView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!press || !current.isValid() || event->modifiers() != Qt::NoModifier) {
        QListView::keyPressEvent(event);
        return;
    }
    // A tile whose thumbnail failed shows Retry as its control.
    const bool failed = current.data(AssetGridModel::ThumbnailFailedRole).toBool();
    activateTile(current.row(), failed ? Activation::retry : Activation::select);
}

void AssetGridScrollView::select(const AssetDescriptor& asset)
{
    if (m_selection)
        m_selection->select(asset);
    m_model.month().setSelectedAssetId(asset.id);
}

void AssetGridScrollView::clearSelection()
{
    m_model.month().clearSelection();
}

void AssetGridScrollView::layOutColumns()
{
    // One gap between the pictures, across and down, and beside and above them: as
    // many columns as leave gaps of at least 10 px, the width left over shared among
    // the gaps, each at most what makes a column of 160 px. A cell is a picture and
    // the gap before it, to its left and above it.
    const int picture = ThumbnailView::kSide;
    const int width = layoutWidth();
    m_columns = std::max(1, (width - kSpacing) / (picture + kSpacing));
    m_gap = std::clamp((width - m_columns * picture) / (m_columns + 1), int(kSpacing), kMaximumColumn - picture);
    const QSize cell(picture + m_gap, picture + m_gap);
    if (gridSize() != cell)
        setGridSize(cell);
}

int AssetGridScrollView::layoutWidth() const
{
    // The list view keeps room for the scroll bar whether or not it shows.
    return std::max(maximumViewportSize().width() - verticalScrollBar()->sizeHint().width(), kMinimumColumn);
}

int AssetGridScrollView::rowStep() const
{
    return gridSize().height();
}

int AssetGridScrollView::rowTop(int line) const
{
    return line * rowStep() + m_gap;
}

QRect AssetGridScrollView::visualRect(const QModelIndex& index) const
{
    // The picture, after the gap of its cell, wherever the list view puts the item in it.
    const QRect item = QListView::visualRect(index);
    if (!item.isValid())
        return item;
    const QPoint content = item.topLeft() + QPoint(horizontalOffset(), verticalOffset());
    const int side = gridSize().width();
    const QPoint cell(content.x() - content.x() % side, content.y() - content.y() % side);
    return QRect(cell + QPoint(m_gap - horizontalOffset(), m_gap - verticalOffset()),
                 QSize(ThumbnailView::kSide, ThumbnailView::kSide));
}

void AssetGridScrollView::resizeEvent(QResizeEvent* event)
{
    // A new width lays the rows out again in batches: the first tile on screen stays.
    if (event->size().width() != event->oldSize().width())
        holdAnchor();
    QListView::resizeEvent(event);
    layOutColumns();
    scheduleVisibleReport();
}

void AssetGridScrollView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    scheduleVisibleReport();
}

void AssetGridScrollView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        clearSelection();
        return;
    }
    QListView::mousePressEvent(event);
}

void AssetGridScrollView::holdAnchor()
{
    // The cells are uniform: where a row lies follows from its index and the columns
    // it was laid out in, without asking the layout, which may be pending and would
    // start over. Only the place before the first change of a series counts.
    const int offset = verticalOffset();
    if (m_anchor || offset == 0 || m_model.rowCount() == 0)
        return;
    const int line = offset / rowStep();
    const int row = std::min(line * m_columns, m_model.rowCount() - 1);
    m_anchor = Anchor{m_model.asset(row).id, offset - rowTop(line)};
}

void AssetGridScrollView::updateGeometries()
{
    QListView::updateGeometries();
    QScrollBar* bar = verticalScrollBar();
    // The layout ends at the last row: the gap goes below it too.
    const int padded = contentsSize().height() + m_gap - viewport()->height();
    if (bar->maximum() > 0 && padded > bar->maximum())
        bar->setMaximum(padded);
    if (!m_anchor)
        return;
    const qsizetype row = m_model.month().indexOf(m_anchor->assetId);
    if (row < 0 || row >= m_model.rowCount()) {
        m_anchor.reset();
        return;
    }
    const int target = rowTop(int(row) / m_columns) + m_anchor->top;
    // The list view places its last row only with its last batch.
    if (rectForIndex(m_model.index(m_model.rowCount() - 1)).isValid()) {
        m_anchor.reset();
        bar->setValue(target);
        return;
    }
    // Until the batches reach the anchor's line, the range reaches it too.
    if (target > bar->maximum())
        bar->setRange(0, target);
    bar->setValue(target);
}

void AssetGridScrollView::scheduleVisibleReport()
{
    if (std::exchange(m_reportScheduled, true))
        return;
    QTimer::singleShot(0, this, &AssetGridScrollView::reportVisible);
}

void AssetGridScrollView::reportVisible()
{
    m_reportScheduled = false;
    QStringList ids = computeVisibleAssetIds();
    if (ids == m_visibleIds)
        return;
    m_visibleIds = std::move(ids);
    emit visibleAssetsChanged(m_visibleIds);
}

QStringList AssetGridScrollView::computeVisibleAssetIds() const
{
    const QRect shown = viewport()->rect();
    const int rows = m_model.rowCount();
    if (rows == 0 || shown.isEmpty())
        return {};
    // From a row of tiles above the viewport's top, every tile until one lies below it.
    const int firstRow = std::max(0, (verticalOffset() / rowStep() - 1) * m_columns);
    QStringList ids;
    for (int row = firstRow; row < rows; ++row) {
        const QRect tile = visualRect(m_model.index(row));
        if (tile.top() > shown.bottom())
            break;
        if (showsTile(tile, shown))
            ids << m_model.asset(row).id;
    }
    return ids;
}

bool AssetGridScrollView::showsTile(const QRect& tile, const QRect& viewport)
{
    const QRect inside = tile.intersected(viewport);
    const double area = double(tile.width()) * tile.height();
    return area > 0 && double(inside.width()) * inside.height() > kVisibleFraction * area;
}

} // namespace lv
