/*
 * Exercises the collection tree: finding folders, listing album identifiers, selecting ranges
 * among a folder's children, pruning stale selections and turning library selections into export
 * buckets. Nearly all tests share one small tree, whose order and missing identifiers are chosen
 * to expose mistakes in traversal. Node ids carry a prefix such as "album:A2", while local
 * identifiers are bare, such as "A2"; child selections use the former and album lists return the
 * latter.
 */
#include "model/library/photocollectiondescriptor.h"

#include "model/selection/collectionselectionbuckets.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Kind = PhotoCollectionDescriptor::Kind;

// The id text is used twice, so a node needs no separate title. An empty localId makes a node that
// identifier lists must skip.
PhotoCollectionDescriptor node(Kind kind, const char* id, std::optional<QString> localId,
                               QList<PhotoCollectionDescriptor> children = {})
{
    return {QString::fromLatin1(id), localId, QString::fromLatin1(id), kind, {}, std::move(children)};
}

// Favorites, a top-level album, folder F1 (A2, folder F2 (A4, an album without
// identifier), A3, A5), a shared album and a shared album without identifier.
QList<PhotoCollectionDescriptor> tree()
{
    // F2 sits between A2 and A3 inside F1, so a walk that handles albums first and folders later
    // gives a visibly different order.
    const auto f2 = node(Kind::folder, "folder:F2", QStringLiteral("F2"),
                         {node(Kind::album, "album:A4", QStringLiteral("A4")), node(Kind::album, "album:", {})});
    const auto f1 = node(Kind::folder, "folder:F1", QStringLiteral("F1"),
                         {node(Kind::album, "album:A2", QStringLiteral("A2")), f2,
                          node(Kind::album, "album:A3", QStringLiteral("A3")),
                          node(Kind::album, "album:A5", QStringLiteral("A5"))});
    return {node(Kind::favorites, "favorites", {}), node(Kind::album, "album:A1", QStringLiteral("A1")), f1,
            node(Kind::sharedAlbum, "shared-album:S1", QStringLiteral("S1")),
            node(Kind::sharedAlbum, "shared-album:", {})};
}

const PhotoCollectionDescriptor& folderF1()
{
    // Index 2 relies on the order in tree(). The static copy outlives each call, so tests may hold
    // a reference or pass its address.
    static const PhotoCollectionDescriptor f1 = tree()[2];
    return f1;
}

QSet<QString> ids(std::initializer_list<const char*> list)
{
    QSet<QString> set;
    for (const char* id : list)
        set.insert(QString::fromLatin1(id));
    return set;
}

TEST(PhotoCollectionDescriptorTest, WalksTheTree)
{
    const auto nodes = tree();
    // F2 lies inside F1, so the lookup has to descend. A1 in the next check does exist, but as an
    // album, and is therefore not found as a folder.
    EXPECT_EQ(PhotoCollectionDescriptor::folder(QStringLiteral("F2"), nodes)->id, QStringLiteral("folder:F2"));
    EXPECT_FALSE(PhotoCollectionDescriptor::folder(QStringLiteral("A1"), nodes).has_value());
    EXPECT_FALSE(PhotoCollectionDescriptor::folder(QStringLiteral("F9"), nodes).has_value());
    // Depth first in tree order: A4 appears where its folder F2 stands, between A2 and A3. The
    // album without an identifier and the shared albums are left out.
    EXPECT_EQ(PhotoCollectionDescriptor::albumIdentifiers(nodes), (QStringList{"A1", "A2", "A4", "A3", "A5"}));
    EXPECT_EQ(PhotoCollectionDescriptor::sharedAlbumIdentifiers(nodes), QStringList{"S1"});
    // mid(1, 1) appends the top-level album A1 a second time; the listing keeps the duplicate
    // rather than removing it.
    EXPECT_EQ(PhotoCollectionDescriptor::albumIdentifiers(nodes + nodes.mid(1, 1)),
              (QStringList{"A1", "A2", "A4", "A3", "A5", "A1"}));
}

TEST(PhotoCollectionDescriptorTest, AlbumIdentifiersOfSelectedChildren)
{
    const struct {
        QSet<QString> selected;
        QStringList expected;
    } cases[] = {
        {{}, {}},
        {ids({"album:A3", "folder:F2", "album:A2", "favorites"}), {"A2", "A4", "A3"}},
        {ids({"album:A4"}), {}},
        {ids({"album:A5", "album:A1"}), {"A5"}},
    };
    // Order comes from the children, not from the unordered set: A3, F2 and A2 give A2, A4, A3,
    // with F2 expanded in place. Selecting A4 alone gives nothing, because it is a grandchild of
    // F1, and ids from elsewhere, such as A1, are ignored.
    for (const auto& c : cases)
        EXPECT_EQ(folderF1().albumIdentifiers(c.selected), c.expected) << c.expected.join(',').toStdString();
}

TEST(PhotoCollectionDescriptorTest, RangeSelectionAmongChildren)
{
    const struct {
        const char* name;
        std::optional<QString> anchor;
        const char* target;
        QSet<QString> expected;
        QString expectedAnchor;
    } cases[] = {
        {"backwards from the fourth to the second", QStringLiteral("album:A5"), "folder:F2",
         ids({"picked", "folder:F2", "album:A3", "album:A5"}), QStringLiteral("album:A5")},
        {"forwards onto itself", QStringLiteral("album:A2"), "album:A2", ids({"picked", "album:A2"}),
         QStringLiteral("album:A2")},
        {"anchor gone", QStringLiteral("album:A1"), "album:A3", ids({"album:A3"}), QStringLiteral("album:A3")},
        {"no anchor", std::nullopt, "album:A3", ids({"album:A3"}), QStringLiteral("album:A3")},
        {"target not a child", QStringLiteral("album:A2"), "album:A4", ids({"album:A4"}), QStringLiteral("album:A4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // F1's children are A2, F2, A3, A5 at 0 to 3. Anchor A5 and target F2 select 1 to 3, add
        // them to "picked" and keep the anchor. If the anchor is absent, or either end is not a
        // child, the result is the target alone: "picked" is dropped and the target becomes the
        // new anchor.
        const auto result = folderF1().rangeSelection(c.anchor, QString::fromLatin1(c.target), ids({"picked"}));
        EXPECT_EQ(result.selection, c.expected);
        EXPECT_EQ(result.anchor, c.expectedAnchor);
    }
}

TEST(PhotoCollectionDescriptorTest, PrunesSelectionToChildren)
{
    const QSet<QString> selected = ids({"album:A2", "album:A1", "folder:F2"});
    const auto keepsFocus
        = PhotoCollectionDescriptor::prunedSelection(selected, QStringLiteral("folder:F2"), &folderF1());
    EXPECT_EQ(keepsFocus.selection, ids({"album:A2", "folder:F2"}));
    EXPECT_EQ(keepsFocus.focused, QStringLiteral("folder:F2"));
    // A1 is outside F1, so it leaves the selection and the focus is cleared rather than moved to a
    // remaining child.
    const auto losesFocus
        = PhotoCollectionDescriptor::prunedSelection(selected, QStringLiteral("album:A1"), &folderF1());
    EXPECT_EQ(losesFocus.selection, ids({"album:A2", "folder:F2"}));
    EXPECT_FALSE(losesFocus.focused.has_value());
    // Without a folder there are no children to keep, so both selection and focus come back empty.
    EXPECT_EQ(PhotoCollectionDescriptor::prunedSelection(selected, QStringLiteral("album:A2"), nullptr),
              PhotoCollectionDescriptor::PrunedSelection{});
}

TEST(PhotoCollectionDescriptorTest, ResolvesCollectionSelections)
{
    const auto nodes = tree();
    // Mixes entries that overlap or no longer resolve: A2 is chosen directly and through F1,
    // "Gone" and S9 are not in the tree, and the folder "Missing" has no contents to expand.
    const QSet<LibrarySelection> selection = {
        LibrarySelection::folder(QStringLiteral("F1")),
        LibrarySelection::album(QStringLiteral("A2")),
        LibrarySelection::album(QStringLiteral("Gone")),
        LibrarySelection::folder(QStringLiteral("Missing")),
        LibrarySelection::favorites(),
        LibrarySelection::sharedAlbum(QStringLiteral("S1")),
        LibrarySelection::sharedAlbum(QStringLiteral("S9")),
        LibrarySelection::timelineYear(2024),
    };
    const auto buckets = collectionSelectionBuckets(selection, nodes);
    EXPECT_TRUE(buckets.favorites);
    QStringList albums = buckets.albumIds;
    // Iteration order of a QSet is unspecified, so membership is compared on a sorted copy. A2
    // must occur once despite its two sources, and the unknown album identifier is kept.
    std::ranges::sort(albums);
    EXPECT_EQ(albums, (QStringList{"A2", "A3", "A4", "A5", "Gone"}));
    // Albums that come only from F1 must still keep tree order. A2 is left out of this check
    // because its direct selection may place it anywhere.
    const qsizetype a4 = buckets.albumIds.indexOf(QStringLiteral("A4"));
    EXPECT_LT(a4, buckets.albumIds.indexOf(QStringLiteral("A3")));
    EXPECT_LT(buckets.albumIds.indexOf(QStringLiteral("A3")), buckets.albumIds.indexOf(QStringLiteral("A5")));
    QStringList shared = buckets.sharedAlbumIds;
    std::ranges::sort(shared);
    EXPECT_EQ(shared, (QStringList{"S1", "S9"}));

    const QSet<LibrarySelection> timelineOnly
        = {LibrarySelection::timelineYear(2023), LibrarySelection::timelineMonth(2024, 2)};
    EXPECT_EQ(collectionSelectionBuckets(timelineOnly, nodes), CollectionSelectionBuckets{});
}

TEST(PhotoCollectionDescriptorTest, EqualityAndHashCoverChildren)
{
    auto changed = tree();
    // Path 2, 1, 0 leads through F1 and F2 to A4, so a change two levels down must make F1
    // unequal.
    changed[2].children[1].children[0].title = QStringLiteral("renamed");
    EXPECT_NE(changed[2], tree()[2]);
    EXPECT_EQ(qHash(tree()[2]), qHash(tree()[2]));
    EXPECT_EQ(fromRawValue(std::type_identity<Kind>{}, u"sharedAlbum"), Kind::sharedAlbum);
    EXPECT_FALSE(fromRawValue(std::type_identity<Kind>{}, u"smartAlbum").has_value());
}

} // namespace
} // namespace lv
