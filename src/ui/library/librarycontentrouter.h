#pragma once

#include "app/appenvironment.h"
#include "model/library/photocollectiondescriptor.h"
#include "model/selection/librarysection.h"
#include "model/selection/libraryselection.h"

#include <QPointer>
#include <QStackedWidget>

#include <optional>

class QLabel;

namespace lv {

class AssetSelectionModel;
class CollectionContentView;
class FolderContentView;
class LibrarySelectionState;
class MonthContentView;
class MonthViewModel;
class YearContentView;

// The content column: one view per kind of focused sidebar item (a year, a month,
// an album, a folder, a shared album, Favorites) or a prompt without focus. A new
// kind replaces the view with a fresh one; another item of the same kind hands the
// existing view its new item. Year and folder panes drill down through the
// selection state. Main thread.
class LibraryContentRouter : public QStackedWidget {
    Q_OBJECT

public:
    enum class Route { prompt, year, month, album, folder, sharedAlbum, favorites };

    // The environment's services and `state` outlive the router.
    LibraryContentRouter(AppEnvironment environment, LibrarySelectionState& state, AssetSelectionModel& assets,
                         QWidget* parent = nullptr);
    ~LibraryContentRouter() override;

    static Route route(const std::optional<LibrarySelection>& focus);
    // "Select a collection" or "Select a month".
    static QString promptText(LibrarySection section);
    // The first node of that kind and local identifier, depth first in pre-order.
    static std::optional<QString> collectionTitle(PhotoCollectionDescriptor::Kind kind, const QString& collectionId,
                                                  const QList<PhotoCollectionDescriptor>& nodes);

    Route currentRoute() const { return m_route; }
    // The routed view; the prompt without focus.
    QWidget* currentView() const { return currentWidget(); }
    MonthContentView* monthView() const;
    YearContentView* yearView() const;
    CollectionContentView* collectionView() const;
    FolderContentView* folderView() const;
    QLabel* prompt() const { return m_prompt; }
    // The routed pane is a grid that has not had its first assets, an error or an
    // empty answer yet.
    bool awaitsFirstAssets() const;

signals:
    // The route changed, or the routed grid's assets, error or completeness did.
    void routedContentChanged();

private:
    void follow();
    void refreshPrompt();
    void retitle();
    QWidget* makeView(Route route, const LibrarySelection& focus);
    void showFocus(QWidget* view, Route route, const LibrarySelection& focus);
    const MonthViewModel* gridModel() const;
    void observeGridModel();
    QList<PhotoCollectionDescriptor> tree() const;

    AppEnvironment m_environment;
    LibrarySelectionState& m_state;
    AssetSelectionModel& m_assets;
    QLabel* m_prompt;
    QPointer<QWidget> m_view;
    Route m_route = Route::prompt;
};

} // namespace lv
