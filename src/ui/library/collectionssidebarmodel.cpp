/*
 * Turns a tree of collection descriptors into the flat list m_nodes, where a node's position is
 * its id and parent, children and model indexes refer to it by that id. setTree stores a changed
 * tree and rebuild lays the nodes out again inside a model reset; setCounts keeps the structure
 * and announces changed rows. While nodes are added, watch ties each collection to its status in
 * the record store, so a status change repaints one row. The lookups and data() find their node
 * through node() and build the row's presentation on demand from descriptor, count and committed
 * status.
 */
#include "ui/library/collectionssidebarmodel.h"

#include "records/collectionexportrecordstore.h"

#include <algorithm>

namespace lv {

namespace {

using Kind = PhotoCollectionDescriptor::Kind;

// Gives the selection value that stands for a collection; indexOf compares these values to find a
// row again. Favorites needs no identifier, the other kinds carry the descriptor's
// localIdentifier, or an empty string when it has none.
std::optional<LibrarySelection> selectionOf(const PhotoCollectionDescriptor& descriptor)
{
    const QString id = descriptor.localIdentifier.value_or(QString());
    switch (descriptor.kind) {
    case Kind::favorites:
        return LibrarySelection::favorites();
    case Kind::album:
        return LibrarySelection::album(id);
    case Kind::folder:
        return LibrarySelection::folder(id);
    case Kind::sharedAlbum:
        return LibrarySelection::sharedAlbum(id);
    }
    // Reached only if kind holds a value outside the four enumerators.
    return std::nullopt;
}

// Keeps "not counted yet" apart from "counted, and empty": an id missing from the hash gives
// nullopt, while an id stored with 0 gives 0.
std::optional<qint64> countOf(const QHash<QString, qint64>& counts, const QString& id)
{
    const auto found = counts.constFind(id);
    return found == counts.cend() ? std::nullopt : std::optional<qint64>(*found);
}

} // namespace

CollectionsSidebarModel::CollectionsSidebarModel(CollectionExportRecordStore& records, QObject* parent)
    : QAbstractItemModel(parent)
    , m_records(records)
{
    rebuild();
}

CollectionsSidebarModel::~CollectionsSidebarModel()
{
    // The watches' lambdas read m_nodes, and QObject would cut the connections only after this
    // class's members are gone, so they are cut here first.
    for (const QMetaObject::Connection& watch : std::as_const(m_watches))
        disconnect(watch);
}

PhotoCollectionDescriptor CollectionsSidebarModel::favoritesDescriptor(const QList<PhotoCollectionDescriptor>& tree)
{
    const auto found = std::ranges::find(tree, Kind::favorites, &PhotoCollectionDescriptor::kind);
    if (found != tree.cend())
        return *found;
    return {QStringLiteral("favorites"), std::nullopt, QStringLiteral("Favorites"), Kind::favorites, {}, {}};
}

// A rebuild resets the model, which makes the view lose its open rows and its selection; the
// comparison avoids that when a reload brings the same tree.
void CollectionsSidebarModel::setTree(const QList<PhotoCollectionDescriptor>& tree)
{
    if (std::ranges::equal(tree, m_tree))
        return;
    m_tree = tree;
    rebuild();
}

void CollectionsSidebarModel::setCounts(const QHash<QString, qint64>& counts)
{
    if (counts == m_counts)
        return;
    m_counts = counts;
    // Rows are announced one by one instead of by a reset, so the view keeps its expansion and
    // selection. Headers show no count and are skipped.
    for (int node = 0; node < m_nodes.size(); ++node) {
        if (m_nodes[node].descriptor) {
            const QModelIndex changed = indexOfNode(node);
            emit dataChanged(changed, changed);
        }
    }
}

bool CollectionsSidebarModel::hasSharedAlbums() const
{
    return std::ranges::any_of(m_tree, [](const PhotoCollectionDescriptor& node) { return node.kind == Kind::sharedAlbum; });
}

// Appends a node and returns its id. The row passed in is a placeholder: it is set here from the
// number of siblings already present, so nodes must be added in display order. A parent of -1
// makes the node a section.
int CollectionsSidebarModel::addNode(Node node)
{
    const int id = int(m_nodes.size());
    if (node.parent >= 0) {
        node.row = int(m_nodes[node.parent].children.size());
        m_nodes[node.parent].children.append(id);
    } else {
        node.row = int(m_sections.size());
        m_sections.append(id);
    }
    m_nodes.append(std::move(node));
    // The node must already be in m_nodes, since watch reads its descriptor from there by id.
    watch(id);
    return id;
}

// Adds the nodes depth first, each parent before its children, so that a child can name its
// parent's id. Only folders are descended into: an album directly in a section has depth 0, one in
// a top-level folder depth 1, one in that folder's sub-folder depth 2.
void CollectionsSidebarModel::addTree(const QList<PhotoCollectionDescriptor>& nodes, int parent, int depth)
{
    for (const PhotoCollectionDescriptor& descriptor : nodes) {
        // Favorites has a section of its own, filled by rebuild.
        if (descriptor.kind == Kind::favorites)
            continue;
        const int id = addNode({descriptor, {}, parent, 0, depth, {}});
        if (descriptor.kind == Kind::folder)
            addTree(descriptor.children, id, depth + 1);
    }
}

// Ids are handed out anew in display order: the Favorites header is 0, its row 1, and the Albums
// header, if there is one, 2 with its first entry at 3. Favorites is present even for an empty
// tree; the other two sections appear only when they have something to show.
void CollectionsSidebarModel::rebuild()
{
    beginResetModel();
    // The old watches captured ids of the nodes about to be cleared. Left connected, a status
    // change would announce whichever new row now has that id.
    for (const QMetaObject::Connection& watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    m_nodes.clear();
    m_sections.clear();
    const int favorites = addNode({std::nullopt, QStringLiteral("Favorites"), -1, 0, 0, {}});
    addNode({favoritesDescriptor(m_tree), {}, favorites, 0, 0, {}});
    QList<PhotoCollectionDescriptor> albums;
    QList<PhotoCollectionDescriptor> shared;
    // Sorts only the top level into sections. The order within each section stays that of the
    // tree, and nested nodes travel along inside their folder.
    for (const PhotoCollectionDescriptor& node : std::as_const(m_tree)) {
        if (node.kind == Kind::album || node.kind == Kind::folder)
            albums.append(node);
        else if (node.kind == Kind::sharedAlbum)
            shared.append(node);
    }
    if (!albums.isEmpty())
        addTree(albums, addNode({std::nullopt, QStringLiteral("Albums"), -1, 0, 0, {}}), 0);
    if (!shared.isEmpty())
        addTree(shared, addNode({std::nullopt, QStringLiteral("Shared Albums"), -1, 0, 0, {}}), 0);
    endResetModel();
}

// Connects a collection's status to a repaint of its row. The lambda holds the id and makes the
// index when the signal comes, so it is valid only until the next rebuild, which drops the
// connection.
void CollectionsSidebarModel::watch(int node)
{
    if (!m_nodes[node].descriptor)
        return;
    CollectionSidebarStatus* status = m_records.sidebarStatus(*m_nodes[node].descriptor);
    m_watches.append(connect(status, &CollectionSidebarStatus::committedChanged, this, [this, node] {
        const QModelIndex changed = indexOfNode(node);
        emit dataChanged(changed, changed);
    }));
}

// Makes the index for a node id, storing the id as the internal id that node() reads back. An id
// of -1, the parent of a section, gives the invalid index that Qt takes for the root.
QModelIndex CollectionsSidebarModel::indexOfNode(int node) const
{
    if (node < 0 || node >= m_nodes.size())
        return {};
    return createIndex(m_nodes[node].row, 0, quintptr(node));
}

// Returns null for the root, for another model's index and for an id out of range. The pointer
// goes into m_nodes and must not be kept across a rebuild.
const CollectionsSidebarModel::Node* CollectionsSidebarModel::node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() >= quintptr(m_nodes.size()))
        return nullptr;
    return &m_nodes[int(index.internalId())];
}

QModelIndex CollectionsSidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<int>& rows = parent.isValid() ? node(parent)->children : m_sections;
    return row < rows.size() ? indexOfNode(rows[row]) : QModelIndex();
}

QModelIndex CollectionsSidebarModel::parent(const QModelIndex& child) const
{
    const Node* found = node(child);
    return found ? indexOfNode(found->parent) : QModelIndex();
}

int CollectionsSidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    const Node* found = node(parent);
    return found ? int(found->children.size()) : 0;
}

int CollectionsSidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::ItemFlags CollectionsSidebarModel::flags(const QModelIndex& index) const
{
    const Node* found = node(index);
    if (!found)
        return Qt::NoItemFlags;
    // A header stays enabled so that it isn't drawn as disabled, but without the selectable flag a
    // click can't put it into the selection.
    return found->descriptor ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

std::optional<LibrarySelection> CollectionsSidebarModel::selection(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found && found->descriptor ? selectionOf(*found->descriptor) : std::nullopt;
}

const PhotoCollectionDescriptor* CollectionsSidebarModel::descriptor(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found && found->descriptor ? &*found->descriptor : nullptr;
}

// Searches in id order and returns the first match, or an invalid index when the collection has no
// row, for instance before the tree is loaded.
QModelIndex CollectionsSidebarModel::indexOf(const LibrarySelection& selection) const
{
    for (int id = 0; id < m_nodes.size(); ++id) {
        if (m_nodes[id].descriptor && selectionOf(*m_nodes[id].descriptor) == selection)
            return indexOfNode(id);
    }
    return {};
}

QModelIndex CollectionsSidebarModel::indexOfId(const QString& descriptorId) const
{
    for (int id = 0; id < m_nodes.size(); ++id) {
        if (m_nodes[id].descriptor && m_nodes[id].descriptor->id == descriptorId)
            return indexOfNode(id);
    }
    return {};
}

QList<QModelIndex> CollectionsSidebarModel::sectionIndexes() const
{
    QList<QModelIndex> sections;
    for (int id : m_sections)
        sections.append(indexOfNode(id));
    return sections;
}

// Needs the index of a collection row: the descriptor is read unchecked, and a header has none.
// badge() and data() rule headers out before they call this or folderRow.
CollectionRowPresentation CollectionsSidebarModel::collectionRow(const QModelIndex& index) const
{
    const Node* found = node(index);
    const PhotoCollectionDescriptor& row = *found->descriptor;
    return CollectionRowPresentation::make(row, countOf(m_counts, row.id), found->depth,
                                           m_records.sidebarStatus(row)->committed());
}

// Has the same precondition as collectionRow, and also passes the number of album identifiers
// found among the folder's children.
CollectionRowPresentation CollectionsSidebarModel::folderRow(const QModelIndex& index) const
{
    const Node* found = node(index);
    const PhotoCollectionDescriptor& row = *found->descriptor;
    return FolderRowPresentation::make(row, found->depth, PhotoCollectionDescriptor::albumIdentifiers(row.children).size(),
                                       countOf(m_counts, row.id), m_records.sidebarStatus(row)->committed());
}

TimelineRowBadge CollectionsSidebarModel::badge(const QModelIndex& index) const
{
    const PhotoCollectionDescriptor* row = descriptor(index);
    if (!row)
        return {};
    return (row->kind == Kind::folder ? folderRow(index) : collectionRow(index)).badge;
}

QVariant CollectionsSidebarModel::data(const QModelIndex& index, int role) const
{
    const Node* found = node(index);
    if (!found)
        return {};
    // A header answers just two roles, its text and IsSectionRole; the others get an empty
    // QVariant.
    if (!found->descriptor) {
        if (role == Qt::DisplayRole)
            return found->header;
        return role == IsSectionRole ? QVariant(true) : QVariant();
    }
    const bool isFolder = found->descriptor->kind == Kind::folder;
    if (role == AccessibilityIdRole)
        return QStringLiteral("collection-row:") + found->descriptor->id;
    if (role == IsSectionRole)
        return false;
    if (role == IsFolderRole)
        return isFolder;
    if (role == DescriptorIdRole)
        return found->descriptor->id;
    // The roles above need only the descriptor. Building the presentation asks the record store
    // for a status, and for a folder gathers its album identifiers, so it waits until a role may
    // need it.
    const CollectionRowPresentation row = isFolder ? folderRow(index) : collectionRow(index);
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::ToolTipRole:
        return row.tooltip;
    case Qt::AccessibleTextRole:
        return row.spokenText();
    case BadgeTextRole:
        return row.badge.text;
    case BadgeSymbolRole:
        return row.badge.symbol;
    case BadgeToneRole:
        return int(row.badge.tone);
    case SymbolRole:
        return row.symbol.symbol;
    case SymbolToneRole:
        return int(row.symbol.tone);
    default:
        break;
    }
    return {};
}

} // namespace lv
