/*
 * Checks the words of a collection tile: the caption under it, the label spoken for it and the
 * title used when it has none. One table drives the first two, so each row shows how caption and
 * label differ for the same input. Titles have a short test of their own.
 */
#include "ui/design/collectiontiletexts.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Kind = PhotoCollectionDescriptor::Kind;

PhotoCollectionDescriptor collection(Kind kind, const QString& title)
{
    PhotoCollectionDescriptor descriptor;
    descriptor.kind = kind;
    descriptor.title = title;
    return descriptor;
}

// The first five fields and content are the input; caption and label are the expected results. An
// unset photos means the count is not known, which is different from 0.
struct TextCase {
    Kind kind;
    QString title;
    std::optional<qint64> photos;
    qint64 albums;
    bool exported;
    CoverTileContent::Kind content;
    QString caption;
    QString label;
};

class CollectionTileTextsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CollectionTileTextsTest, CaptionAndSpokenLabel)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(coverTileCaption(c.kind, c.photos, c.albums), c.caption);
    EXPECT_EQ(collectionTileAccessibilityLabel(collection(c.kind, c.title), c.photos, c.albums, c.exported,
                                               {c.content, {}}),
              c.label);
}

using Content = CoverTileContent::Kind;

// An unknown count is left out of the label, and an album's caption is then a single space. A
// folder with 0 photos and 1 album is captioned "1 album", yet its label still says "0 photos".
// Only album labels mention the export or the preview, where idle reads as loading too; the folder
// row that is exported and failed mentions neither. Favorites and shared albums get a blank
// caption and just their title, whatever their counts.
INSTANTIATE_TEST_SUITE_P(
    Table, CollectionTileTextsTest,
    ::testing::Values(
        TextCase{Kind::album, u"Trip"_qs, std::nullopt, 0, false, Content::loading, u" "_qs, u"Album, Trip, Loading preview"_qs},
        TextCase{Kind::album, u"Trip"_qs, 1, 0, true, Content::images, u"1 photo"_qs, u"Album, Trip, 1 photo, fully exported"_qs},
        TextCase{Kind::album, u"Trip"_qs, 0, 0, false, Content::empty, u"0 photos"_qs, u"Album, Trip, 0 photos"_qs},
        TextCase{Kind::album, u"Trip"_qs, 12, 0, false, Content::failed, u"12 photos"_qs,
                 u"Album, Trip, 12 photos, Couldn't load preview"_qs},
        TextCase{Kind::album, u""_qs, 3, 0, false, Content::idle, u"3 photos"_qs, u"Album, Untitled, 3 photos, Loading preview"_qs},
        TextCase{Kind::folder, u"Travel"_qs, 0, 1, true, Content::failed, u"1 album"_qs, u"Folder, Travel, 1 album, 0 photos"_qs},
        TextCase{Kind::folder, u"Travel"_qs, std::nullopt, 2, false, Content::idle, u"2 albums"_qs, u"Folder, Travel, 2 albums"_qs},
        TextCase{Kind::folder, u"Travel"_qs, 1, 3, false, Content::idle, u"3 albums \u00B7 1 photo"_qs,
                 u"Folder, Travel, 3 albums, 1 photo"_qs},
        TextCase{Kind::folder, u""_qs, 40, 1, false, Content::idle, u"1 album \u00B7 40 photos"_qs,
                 u"Folder, Untitled folder, 1 album, 40 photos"_qs},
        TextCase{Kind::favorites, u"Favorites"_qs, 5, 0, true, Content::loading, u" "_qs, u"Favorites"_qs},
        TextCase{Kind::sharedAlbum, u""_qs, 5, 0, true, Content::failed, u" "_qs, u"Untitled"_qs}));

TEST(CollectionTileTitleTest, EmptyTitlesGetAStandIn)
{
    EXPECT_EQ(collectionTileTitle(collection(Kind::album, u""_qs)), u"Untitled"_qs);
    EXPECT_EQ(collectionTileTitle(collection(Kind::folder, u""_qs)), u"Untitled folder"_qs);
    EXPECT_EQ(collectionTileTitle(collection(Kind::sharedAlbum, u""_qs)), u"Untitled"_qs);
    // Only an empty title is replaced; one made of a space is kept as it is.
    EXPECT_EQ(collectionTileTitle(collection(Kind::folder, u" "_qs)), u" "_qs);
}

} // namespace
} // namespace lv
