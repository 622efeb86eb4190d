/*
 * Checks that a collection's title is found by walking a tree of descriptors and comparing both
 * kind and local identifier, the first match in depth-first order winning. A table of lookups runs
 * against one tree made with a small node builder.
 */
#include "ui/library/librarycontentrouter.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Kind = PhotoCollectionDescriptor::Kind;

PhotoCollectionDescriptor node(Kind kind, std::optional<QString> id, const QString& title,
                               QList<PhotoCollectionDescriptor> children = {})
{
    PhotoCollectionDescriptor made;
    // Without an identifier the title serves as id, while localIdentifier stays unset. The value
    // is read here because the next line moves from it.
    made.id = id.value_or(title);
    made.localIdentifier = std::move(id);
    made.title = title;
    made.kind = kind;
    made.children = std::move(children);
    return made;
}

TEST(LibraryContentRouterTest, CollectionTitlesAreFoundDepthFirstByKindAndIdentifier)
{
    // A1 occurs twice: a search level by level would meet the top-level "Paris again" before the
    // nested "Paris".
    const QList<PhotoCollectionDescriptor> tree{
        node(Kind::folder, u"F1"_qs, u"Travel"_qs,
             {node(Kind::folder, u"F2"_qs, u"Europe"_qs, {node(Kind::album, u"A1"_qs, u"Paris"_qs)}),
              node(Kind::album, u"A2"_qs, u"Oslo"_qs)}),
        node(Kind::album, u"A1"_qs, u"Paris again"_qs),
        node(Kind::album, std::nullopt, u"No identifier"_qs),
        node(Kind::sharedAlbum, u"S1"_qs, u"Family"_qs),
    };
    // The last row asks for the text that is that node's id and title but not its localIdentifier,
    // so comparing the wrong field would show up as a match.
    const struct {
        const char* name;
        Kind kind;
        QString id;
        std::optional<QString> expected;
    } cases[] = {
        {"an album nested two folders down, before a later match", Kind::album, u"A1"_qs, u"Paris"_qs},
        {"a nested folder", Kind::folder, u"F2"_qs, u"Europe"_qs},
        {"a shared album", Kind::sharedAlbum, u"S1"_qs, u"Family"_qs},
        {"the right id of the wrong kind", Kind::album, u"S1"_qs, std::nullopt},
        {"a missing id", Kind::album, u"A9"_qs, std::nullopt},
        {"a node without identifier never matches", Kind::album, u"No identifier"_qs, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryContentRouter::collectionTitle(c.kind, c.id, tree), c.expected) << c.name;
    EXPECT_EQ(LibraryContentRouter::collectionTitle(Kind::album, u"A1"_qs, {}), std::nullopt);
}

} // namespace
} // namespace lv
