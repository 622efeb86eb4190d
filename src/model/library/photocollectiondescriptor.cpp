/*
 * Searches the collection tree and works out which albums a selection covers and how that
 * selection changes. Two kinds of identifier are in play: selections hold node ids, while album
 * lists hold local identifiers. The static searches take a list of nodes and the selection methods
 * look at one folder's direct children. Hashing walks the whole subtree.
 */
#include "model/library/photocollectiondescriptor.h"

#include "model/coding/rawvaluenames.h"

#include <algorithm>

namespace lv {

namespace {
// Listed in the order of Kind, since the position selects the name.
constexpr RawValueNames<PhotoCollectionDescriptor::Kind, 4> kNames({
    QLatin1String("favorites"),
    QLatin1String("album"),
    QLatin1String("folder"),
    QLatin1String("sharedAlbum"),
});

// Returns a pointer into the given tree, valid only while that tree is unchanged; the public
// folder() copies the node with its subtree.
const PhotoCollectionDescriptor* findFolder(const QString& localIdentifier,
                                            const QList<PhotoCollectionDescriptor>& nodes)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        // A node without a local identifier never matches. The children of every node are
        // searched, whatever its kind, before the next sibling.
        if (node.kind == PhotoCollectionDescriptor::Kind::folder && node.localIdentifier == localIdentifier)
            return &node;
        if (const auto* found = findFolder(localIdentifier, node.children))
            return found;
    }
    return nullptr;
}

// Only folders are entered. Favorites, shared albums and albums without a local identifier add
// nothing.
void appendAlbumIdentifiers(const QList<PhotoCollectionDescriptor>& nodes, QStringList& result)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.kind == PhotoCollectionDescriptor::Kind::album && node.localIdentifier)
            result.append(*node.localIdentifier);
        else if (node.kind == PhotoCollectionDescriptor::Kind::folder)
            appendAlbumIdentifiers(node.children, result);
    }
}

QStringList childIds(const PhotoCollectionDescriptor& folder)
{
    QStringList ids;
    for (const PhotoCollectionDescriptor& child : folder.children)
        ids.append(child.id);
    return ids;
}
} // namespace

std::optional<PhotoCollectionDescriptor>
PhotoCollectionDescriptor::folder(const QString& localIdentifier, const QList<PhotoCollectionDescriptor>& nodes)
{
    if (const auto* found = findFolder(localIdentifier, nodes))
        return *found;
    return std::nullopt;
}

QStringList PhotoCollectionDescriptor::albumIdentifiers(const QList<PhotoCollectionDescriptor>& nodes)
{
    QStringList result;
    appendAlbumIdentifiers(nodes, result);
    return result;
}

QStringList PhotoCollectionDescriptor::sharedAlbumIdentifiers(const QList<PhotoCollectionDescriptor>& nodes)
{
    QStringList result;
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.kind == Kind::sharedAlbum && node.localIdentifier)
            result.append(*node.localIdentifier);
    }
    return result;
}

QStringList PhotoCollectionDescriptor::albumIdentifiers(const QSet<QString>& selectedIds) const
{
    QStringList result;
    // The linear lookup drops repeats while keeping the order of first appearance, which a set
    // would lose.
    const auto add = [&result](const QString& identifier) {
        if (!result.contains(identifier))
            result.append(identifier);
    };
    // Walking the children rather than the selected set gives the result tree order, as QSet has
    // none. Selected ids that are not direct children have no effect.
    for (const PhotoCollectionDescriptor& child : children) {
        if (!selectedIds.contains(child.id))
            continue;
        // A selected folder brings in every album below it, whether or not those are selected
        // themselves; the list argument picks the static overload.
        if (child.kind == Kind::album && child.localIdentifier)
            add(*child.localIdentifier);
        else if (child.kind == Kind::folder)
            std::ranges::for_each(albumIdentifiers(child.children), add);
    }
    return result;
}

PhotoCollectionDescriptor::RangeSelection
PhotoCollectionDescriptor::rangeSelection(const std::optional<QString>& anchor, const QString& target,
                                          const QSet<QString>& current) const
{
    const QStringList ids = childIds(*this);
    const qsizetype anchorIndex = anchor ? ids.indexOf(*anchor) : -1;
    const qsizetype targetIndex = ids.indexOf(target);
    // Without an anchor, or when either id is not a child here, the click starts afresh: the
    // target alone is selected and becomes the anchor.
    if (anchorIndex < 0 || targetIndex < 0)
        return {{target}, target};
    // The range is added to the current selection and works in both directions. With children a,
    // b, c, d, anchor c, target a and current {d}, indexes 0 to 2 are inserted, giving {a, b, c,
    // d}. The anchor stays c, so a further range can start from the same place.
    QSet<QString> selection = current;
    for (qsizetype i = std::min(anchorIndex, targetIndex); i <= std::max(anchorIndex, targetIndex); ++i)
        selection.insert(ids[i]);
    return {selection, *anchor};
}

PhotoCollectionDescriptor::PrunedSelection
PhotoCollectionDescriptor::prunedSelection(const QSet<QString>& selected, const std::optional<QString>& focused,
                                           const PhotoCollectionDescriptor* folder)
{
    if (!folder)
        return {};
    const QStringList ids = childIds(*folder);
    PrunedSelection result;
    for (const QString& id : selected) {
        if (ids.contains(id))
            result.selection.insert(id);
    }
    // Focus survives only on an id that is still selected; being a child of the folder is not
    // enough.
    if (focused && result.selection.contains(*focused))
        result.focused = focused;
    return result;
}

size_t qHash(const PhotoCollectionDescriptor& descriptor, size_t seed)
{
    // has_value() tells a missing local identifier from an empty one, which value_or() alone would
    // hash alike.
    seed = qHashMulti(seed, descriptor.id, descriptor.localIdentifier.value_or(QString()),
                      descriptor.localIdentifier.has_value(), descriptor.title, descriptor.kind,
                      descriptor.pathComponents);
    // Each child's hash seeds the next, so the order of children counts, as it does in the
    // comparison.
    for (const PhotoCollectionDescriptor& child : descriptor.children)
        seed = qHash(child, seed);
    return seed;
}

QString toRawValue(PhotoCollectionDescriptor::Kind kind)
{
    return kNames.name(kind);
}

std::optional<PhotoCollectionDescriptor::Kind> fromRawValue(std::type_identity<PhotoCollectionDescriptor::Kind>,
                                                            QStringView raw)
{
    return kNames.value(raw);
}

} // namespace lv
