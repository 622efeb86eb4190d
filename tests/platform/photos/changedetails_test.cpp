/*
 * Compares two ways of learning how a change affects fetched results: one built from the catalog's
 * change rows, the other from the same change details without those rows. A writer alters the
 * library step by step while one reader observes it. After a step, both ways must report the same
 * removed, inserted and changed indexes, the same moves and the same assets for the queries in the
 * table. The results then become the starting point of the next step, so steps and results must
 * stay in order.
 */
#include "platform/photos/catalogreader.h"
#include "platform/photos/librarychange.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Spec = test::LibraryBuilder::AssetSpec;

// Reads the whole result as a list, so that two results are compared by their assets and order and
// not just by count.
QList<Asset> objectsOf(const FetchResult<Asset>& result)
{
    return result.objects(0, result.count());
}

// A change brought forward from the touched assets must tell exactly what a
// full new read of the result tells.
TEST(ChangeDetailsTest, resultsBroughtForwardMatchAFullRead)
{
    test::LibraryBuilder builder;
    QList<Spec> specs;
    // Spreads the properties so that the queries overlap: videos are 0, 4 and 8, favourites 0, 3,
    // 6 and 9, edited ones 1, 6 and 11, and 5 has no date. Dates do not follow the order of
    // adding: asset 6 gets 6 and so comes before asset 1 with 1001.
    for (int i = 0; i < 12; ++i) {
        specs.append({.mediaType = i % 4 == 0 ? AssetMediaType::video : AssetMediaType::image,
                      .creationDate = i == 5 ? std::nullopt : std::optional<Date>(Date(1000.0 * (i % 6) + i)),
                      .favorite = i % 3 == 0,
                      .edited = i % 5 == 1});
    }
    const QStringList ids = builder.addAll(specs);
    LibraryWriter& writer = builder.writer();
    const QString album = writer.createAlbum("Album");
    // An order that is neither that of adding nor that of the dates, so the two album queries give
    // different sequences.
    writer.addToAlbum(album, {ids[7], ids[2], ids[9], ids[4], ids[11]});
    const auto reader = CatalogReader::open(builder.folder() + "/catalog.sqlite");

    // Builds the options for one query: the sort order first, then whatever the passed function
    // changes.
    const auto options = [](FetchOptions::Sort sort, auto adjust) {
        FetchOptions result;
        result.sort = sort;
        adjust(result);
        return result;
    };
    const auto none = [](FetchOptions&) {};
    using Sort = FetchOptions::Sort;
    // Name, then options, album and identifiers; an empty album or list leaves that filter out.
    // "gone" belongs to no asset, so a query naming an unknown one is covered too.
    const QList<std::pair<const char*, AssetQuery>> queries{
        {"by date", {options(Sort::creationDateAscending, none), {}, {}}},
        {"favourites newest first", {options(Sort::creationDateDescending, [](auto& o) { o.favoritesOnly = true; }), {}, {}}},
        {"library order with hidden", {options(Sort::libraryOrder, [](auto& o) { o.includeHiddenAssets = true; }), {}, {}}},
        {"videos", {options(Sort::creationDateAscending, [](auto& o) { o.mediaType = AssetMediaType::video; }), {}, {}}},
        {"edited", {options(Sort::creationDateAscending, [](auto& o) { o.hasAdjustments = true; }), {}, {}}},
        {"album", {options(Sort::libraryOrder, none), album, {}}},
        {"album by date", {options(Sort::creationDateAscending, none), album, {}}},
        {"some assets", {options(Sort::libraryOrder, none), {}, QStringList{ids[1], ids[3], ids[6], ids[8], "gone"}}},
        {"first five", {options(Sort::creationDateAscending, [](auto& o) { o.fetchLimit = 5; }), {}, {}}},
    };
    const QString edit = builder.jpegFile(QSize(3, 3));
    // These run in order and build on each other. Asset 1 was created edited and becomes a
    // favourite first, so its revert has an edit to undo. The new album order names 11, 7, 4 and
    // 9, which are the first members less asset 2, deleted by then.
    const QList<std::pair<const char*, std::function<void()>>> steps{
        {"favourite", [&] { writer.setFavorite(ids[1], true); }},
        {"no longer favourite", [&] { writer.setFavorite(ids[3], false); }},
        {"edit", [&] { writer.edit(ids[6], {NewResource{AssetResourceType::fullSizePhoto, edit}}); }},
        {"delete", [&] { writer.deleteAssets({ids[2], ids[8]}); }},
        {"add", [&] { builder.addAll({{.creationDate = Date(1500), .favorite = true}, {.creationDate = std::nullopt}}); }},
        {"hide", [&] { writer.setHidden(ids[9], true); }},
        {"revert and favourite", [&] {
             writer.revert(ids[1]);
             writer.setFavorite(ids[7], true);
         }},
        {"album order", [&] { writer.reorderAlbum(album, {ids[11], ids[7], ids[4], ids[9]}); }},
        {"album member removed", [&] { writer.removeFromAlbum(album, {ids[4]}); }},
    };

    // Filled in the order of the queries; the same index joins the two lists below.
    QList<FetchResult<Asset>> results;
    for (const auto& [name, query] : queries)
        results.append(reader->fetchAssets(query));
    for (const auto& [step, change] : steps) {
        // Taken before the change, so the rows read after it belong to this step alone. Taken
        // afterwards, it would leave nothing to compare.
        const qint64 seen = reader->lastSequence();
        change();
        const LibraryChange forward = LibraryChange::fromRows(reader->changesAfter(seen), seen, reader);
        // Carries over what changed for the three object types, but not the rows themselves. The
        // second change therefore knows the same identifiers and has to work out the rest by
        // reading.
        QHash<ChangeObjectType, PersistentChangeDetails> named;
        for (ChangeObjectType type : {ChangeObjectType::asset, ChangeObjectType::assetCollection, ChangeObjectType::collectionList})
            named.insert(type, forward.details(type));
        const LibraryChange reread(named, reader);
        for (qsizetype q = 0; q < queries.size(); ++q) {
            // Both start from the same earlier result. An empty answer must come from both or from
            // neither; the result then stays as it is for the next step.
            const auto got = forward.changeDetails(results[q]);
            const auto expected = reread.changeDetails(results[q]);
            const std::string where = std::string(step) + ", " + queries[q].first;
            ASSERT_EQ(got.has_value(), expected.has_value()) << where;
            if (!got)
                continue;
            EXPECT_EQ(got->removedIndexes, expected->removedIndexes) << where;
            EXPECT_EQ(got->insertedIndexes, expected->insertedIndexes) << where;
            EXPECT_EQ(got->changedIndexes, expected->changedIndexes) << where;
            EXPECT_EQ(got->moves, expected->moves) << where;
            EXPECT_EQ(objectsOf(got->fetchResultAfterChanges), objectsOf(expected->fetchResultAfterChanges)) << where;
            // The next step continues from the result brought forward, not from a fresh fetch, so
            // an error that went unseen here can still surface later.
            results[q] = got->fetchResultAfterChanges;
        }
    }
}

} // namespace
} // namespace lv
