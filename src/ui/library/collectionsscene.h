#pragma once

#include "app/appenvironment.h"
#include "model/library/photocollectiondescriptor.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace lv {

class AssetSelectionModel;
class CollectionContentView;
class CollectionsSidebarView;
class FolderContentView;
class SceneExport;

// The screenshot scenes of the collection views over the library at hand:
// "collections-sidebar" (the sidebar with a folder open, one album exported),
// "album-pane" (an album's pane), "shared-album-pane" (a shared album's pane with
// its note) and "folder-pane" (a folder's pane, all its children selected). Main thread.
class CollectionsScene : public QWidget {
    Q_OBJECT

public:
    static const QStringList& names();

    CollectionsScene(AppEnvironment environment, QString scene, QWidget* parent = nullptr);
    ~CollectionsScene() override;

    // Ready to be captured.
    bool isSettled() const;

private:
    // What a scene shows and does.
    struct Spec;
    static const QList<Spec>& specs();

    void begin();
    void showCollection(const PhotoCollectionDescriptor& collection);
    bool sidebarSettled() const;
    bool paneSettled() const;

    AppEnvironment m_environment;
    const Spec& m_spec;
    std::unique_ptr<AssetSelectionModel> m_selection;
    CollectionsSidebarView* m_sidebar = nullptr;
    CollectionContentView* m_collectionPane = nullptr;
    FolderContentView* m_folderPane = nullptr;
    QTimer m_start;
    QTimer m_selectAll;
    SceneExport* m_export = nullptr;
};

} // namespace lv
