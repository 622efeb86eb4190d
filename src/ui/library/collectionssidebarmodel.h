#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "model/selection/libraryselection.h"
#include "ui/library/collectionrowpresentation.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

#include <optional>

namespace lv {

class CollectionExportRecordStore;

// The collections sidebar's rows: the sections "Favorites", "Albums" (folders as
// groups of their albums and sub-folders) and "Shared Albums", whose headers cannot
// be selected. Each collection row carries its selection value and badge; a badge
// follows its collection's status in the record store, and a change of one status
// repaints only that row. Main thread.
class CollectionsSidebarModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        AccessibilityIdRole = Qt::UserRole + 1,
        BadgeTextRole,
        BadgeSymbolRole,
        BadgeToneRole,
        SymbolRole,
        SymbolToneRole,
        IsSectionRole,
        IsFolderRole,
        DescriptorIdRole,
    };

    // `records` outlives the model.
    explicit CollectionsSidebarModel(CollectionExportRecordStore& records, QObject* parent = nullptr);
    ~CollectionsSidebarModel() override;

    // The Favorites descriptor of a tree: its own node, or the stand-in.
    static PhotoCollectionDescriptor favoritesDescriptor(const QList<PhotoCollectionDescriptor>& tree);

    // The last tree applied; an equal tree changes nothing.
    void setTree(const QList<PhotoCollectionDescriptor>& tree);
    const QList<PhotoCollectionDescriptor>& tree() const { return m_tree; }
    void setCounts(const QHash<QString, qint64>& counts);
    const QHash<QString, qint64>& counts() const { return m_counts; }
    bool hasSharedAlbums() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Absent for a section header.
    std::optional<LibrarySelection> selection(const QModelIndex& index) const;
    const PhotoCollectionDescriptor* descriptor(const QModelIndex& index) const;
    QModelIndex indexOf(const LibrarySelection& selection) const;
    QModelIndex indexOfId(const QString& descriptorId) const;
    // The section headers, for the view to keep open.
    QList<QModelIndex> sectionIndexes() const;
    // The badge a row shows now.
    TimelineRowBadge badge(const QModelIndex& index) const;
    CollectionRowPresentation collectionRow(const QModelIndex& index) const;
    CollectionRowPresentation folderRow(const QModelIndex& index) const;

private:
    struct Node {
        // Empty for a section header.
        std::optional<PhotoCollectionDescriptor> descriptor;
        QString header;
        int parent = -1;
        int row = 0;
        int depth = 0;
        QList<int> children;
    };

    void rebuild();
    int addNode(Node node);
    void addTree(const QList<PhotoCollectionDescriptor>& nodes, int parent, int depth);
    QModelIndex indexOfNode(int node) const;
    const Node* node(const QModelIndex& index) const;
    void watch(int node);

    CollectionExportRecordStore& m_records;
    QList<PhotoCollectionDescriptor> m_tree;
    QHash<QString, qint64> m_counts;
    QList<Node> m_nodes;
    QList<int> m_sections;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace lv
