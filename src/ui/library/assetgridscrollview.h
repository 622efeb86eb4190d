#pragma once

#include "model/library/assetdescriptor.h"

#include <QListView>
#include <QStringList>

class QAction;

namespace lv {

class AssetGridModel;
class AssetGridTileDelegate;
class AssetSelectionModel;

// The grid of a month's or a collection's tiles: their pictures in as many columns
// as fit, one gap of at least 10 px between them across and down and at the edges. A click on empty space, Escape anywhere in the window
// or the accessible action "Clear Selection" clears the selection. The arrow keys
// move between tiles; Space or Enter selects one, or retries its failed thumbnail.
// A screen reader meets one element per tile. After scrolling, resizing, inserts and
// resets it works out which tiles show (more than 1% of each picture), once per turn of the
// event loop, and tells the month model when that set changed. Rows inserted or
// removed and a new width keep the first tile on screen where it was, also while
// the rows are laid out again in batches. Main thread.
class AssetGridScrollView : public QListView {
    Q_OBJECT

public:
    static constexpr int kMinimumColumn = 100;
    static constexpr int kMaximumColumn = 160;
    static constexpr int kSpacing = 10;
    static constexpr auto kClearSelectionAction = "Clear Selection";
    static constexpr auto kRetryAction = "Retry";
    static constexpr auto kLoadingThumbnail = "Loading thumbnail";

    enum class Activation { select, retry };

    // `selection` is the content view's selection, written on a click; may be null.
    AssetGridScrollView(AssetGridModel& model, AssetSelectionModel* selection, QWidget* parent = nullptr);
    ~AssetGridScrollView() override;

    AssetGridModel& gridModel() const { return m_model; }
    QAction* clearSelectionAction() const { return m_clearAction; }
    const QStringList& visibleAssetIds() const { return m_visibleIds; }
    int columnCount() const { return m_columns; }
    // The gap between the pictures and at the edges.
    int gap() const { return m_gap; }
    // Where the tile's picture lies.
    QRect visualRect(const QModelIndex& index) const override;
    // The ids of the tiles now showing, in row order.
    QStringList computeVisibleAssetIds() const;
    // A tile shows when more than 1% of its picture lies inside the viewport: a row
    // of one pixel is drawn but does not show.
    static bool showsTile(const QRect& tile, const QRect& viewport);
    // What Space or Enter on the tile, or its accessible action, does; it becomes the current tile.
    void activateTile(int row, Activation activation);

signals:
    void visibleAssetsChanged(const QStringList& assetIds);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void updateGeometries() override;

private:
    // The first tile of the top line on screen, and how far that line is scrolled past.
    struct Anchor {
        QString assetId;
        int top = 0;
    };
    void holdAnchor();
    void select(const AssetDescriptor& asset);
    void clearSelection();
    void layOutColumns();
    int layoutWidth() const;
    int rowStep() const;
    int rowTop(int line) const;
    void scheduleVisibleReport();
    void reportVisible();

    AssetGridModel& m_model;
    AssetSelectionModel* m_selection;
    AssetGridTileDelegate* m_delegate;
    QAction* m_clearAction;
    QStringList m_visibleIds;
    int m_columns = 1;
    int m_gap = kSpacing;
    bool m_reportScheduled = false;
    std::optional<Anchor> m_anchor;
};

} // namespace lv
