/*
 * Fixes how a library selection and a collection tree become an export placement, with its id,
 * display name, folder and date. The tests build small trees and lists of stored placements by
 * hand and ask the resolver for the result; the static hash and path helpers are also tested
 * directly. For an album, a stored placement of the same collection is reused, and otherwise a
 * free folder name is chosen among its siblings. Each call uses a new resolver, so earlier
 * placements reach a later call through the list passed in and nowhere else.
 */
#include "records/exportplacementresolver.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Kind = PhotoCollectionDescriptor::Kind;
using Resolver = ExportPlacementResolver;

// The ids expected in WorkedExamples contain hashes that depend on these identifiers. The naming
// tests also need kTripId to sort before kOtherTripId, as "9" comes before "E".
const QString kTripId = u"9F3C2A10-5B7E-4D21-8C3A-1E2F3A4B5C6D/L0/040"_qs;
const QString kOtherTripId = u"E0D1C2B3-0000-4000-8000-000000000000/L0/040"_qs;
const QString kGardenId = u"7B6A5948-3726-4150-8F9E-0D1C2B3A4958/L0/040"_qs;
const Date kNow(700'000'000);

// The local identifier also serves as the tree id. A node without one, such as favorites, falls
// back to its title.
PhotoCollectionDescriptor node(Kind kind, const QString& title, const std::optional<QString>& localId,
                               const QStringList& path = {}, QList<PhotoCollectionDescriptor> children = {})
{
    return {localId.value_or(title), localId, title, kind, path, std::move(children)};
}

// The path lists the titles of the folders above the album. It is not derived from the nesting, so
// a caller must pass one that matches the place in the tree.
PhotoCollectionDescriptor album(const QString& title, const QString& localId, const QStringList& path = {})
{
    return node(Kind::album, title, localId, path);
}

PhotoCollectionDescriptor folder(const QString& title, QList<PhotoCollectionDescriptor> children,
                                 const QStringList& path = {})
{
    return node(Kind::folder, title, u"folder-"_qs + title, path, std::move(children));
}

// Uses the id as the display name too, because these tests do not look at the name of a stored
// placement.
ExportPlacement stored(ExportPlacement::Kind kind, const QString& id, const std::optional<QString>& localId,
                       const QString& relativePath, double createdAt)
{
    return {kind, id, id, localId, relativePath, Date(createdAt)};
}

// The constant clock makes a newly built placement recognisable: it carries kNow, while the stored
// ones carry small dates such as 10.
Resolver resolver()
{
    return Resolver([] { return kNow; });
}

TEST(ExportPlacementResolver, WorkedExamples)
{
    const Resolver::Tree tree{
        node(Kind::favorites, u"Favorites"_qs, std::nullopt),
        folder(u"Travel"_qs, {album(u"Trip"_qs, kTripId, {u"Travel"_qs})}),
        node(Kind::sharedAlbum, u"Garden"_qs, kGardenId),
    };
    struct Case {
        LibrarySelection selection;
        QString id;
        QString displayName;
        QString relativePath;
        ExportPlacement::Kind kind;
    };
    // Timeline folders pad the year to four digits but ids and display names do not, so 999 gives
    // "0999/11/" next to "timeline:999-11". Album ids end in a 16-digit part tied to the local
    // identifier and the 8-digit hash of the display path. For Garden that is c5cda22f, the value
    // HashesAndPaths expects from displayPathHash.
    const Case cases[] = {
        {LibrarySelection::timelineMonth(2024, 3), u"timeline:2024-03"_qs, u"2024/03"_qs, u"2024/03/"_qs,
         ExportPlacement::Kind::timeline},
        {LibrarySelection::timelineMonth(999, 11), u"timeline:999-11"_qs, u"999/11"_qs, u"0999/11/"_qs,
         ExportPlacement::Kind::timeline},
        {LibrarySelection::favorites(), u"collections:favorites"_qs, u"Favorites"_qs,
         u"Collections/Favorites/"_qs, ExportPlacement::Kind::favorites},
        {LibrarySelection::album(kTripId), u"collections:album:2f61fac7bd2fc42e:dffd43e5"_qs,
         u"Travel/Trip"_qs, u"Collections/Albums/Travel/Trip/"_qs, ExportPlacement::Kind::album},
        {LibrarySelection::sharedAlbum(kGardenId), u"collections:shared-album:50101ef61a14b183:c5cda22f"_qs,
         u"Garden"_qs, u"Collections/Shared Albums/Garden/"_qs, ExportPlacement::Kind::sharedAlbum},
    };
    for (const Case& c : cases) {
        // No stored placements are passed, so each case is built anew and dated kNow.
        const ExportPlacement placement = resolver().placement(c.selection, tree, {});
        EXPECT_EQ(placement.id, c.id);
        EXPECT_EQ(placement.displayName, c.displayName);
        EXPECT_EQ(placement.relativePath, c.relativePath);
        EXPECT_EQ(placement.kind, c.kind);
        EXPECT_EQ(placement.createdAt, kNow);
    }

    // The second example uses the same local identifier, so it lives in a tree of its own.
    const PhotoCollectionDescriptor beachAlbum = album(u"Beach: Day 1"_qs, kTripId, {u"Family"_qs, u"2023"_qs});
    const Resolver::Tree beachTree{folder(u"Family"_qs, {folder(u"2023"_qs, {beachAlbum}, {u"Family"_qs})})};
    const ExportPlacement beach = resolver().placement(LibrarySelection::album(kTripId), beachTree, {});
    // The 16-digit part is the same as for Travel/Trip above, since the identifier is the same.
    // The last part differs because the folders and the title do.
    EXPECT_EQ(beach.id, u"collections:album:2f61fac7bd2fc42e:fe9252bc"_qs);
    EXPECT_EQ(beach.displayName, u"Family/2023/Beach: Day 1"_qs);
    // The colon is replaced in the folder but kept in the display name.
    EXPECT_EQ(beach.relativePath, u"Collections/Albums/Family/2023/Beach_ Day 1/"_qs);
    EXPECT_EQ(beach.collectionLocalIdentifier, kTripId);
}

TEST(ExportPlacementResolver, HashesAndPaths)
{
    // The second argument counts hex digits, not bytes.
    EXPECT_EQ(Resolver::shortSHA256Hex(u"abc"_qs, 16), u"ba7816bf8f01cfea"_qs);
    EXPECT_EQ(Resolver::displayPathHash({}, u"Garden"_qs), u"c5cda22f"_qs);
    // Decomposed and precomposed titles hash alike.
    EXPECT_EQ(Resolver::displayPathHash({u"Tri\u0301p"_qs}, u"X"_qs),
              Resolver::displayPathHash({u"Tríp"_qs}, u"X"_qs));
    // Each folder name is cleaned before joining, so the slash appears between names only. No
    // folders give an empty string rather than a lone slash.
    EXPECT_EQ(Resolver::joinedFolderPath({u"A:B"_qs, u"C"_qs}), u"A_B/C"_qs);
    EXPECT_EQ(Resolver::joinedFolderPath({}), QString());

    const ExportPlacement placement = resolver().timelinePlacement(2024, 3);
    EXPECT_EQ(Resolver::directoryPath(placement, u"videos"_qs), u"2024/03/videos/"_qs);
    // An empty subfolder name is treated like a missing one. Otherwise the path would end in two
    // slashes.
    EXPECT_EQ(Resolver::directoryPath(placement, QString()), u"2024/03/"_qs);
    EXPECT_EQ(Resolver::directoryPath(placement, std::nullopt), u"2024/03/"_qs);

    // A subfolder is named only for a video in the subfolder layout. An image, or the flat layout,
    // gives none.
    EXPECT_EQ(Resolver::videoSubfolderName(AssetMediaType::video, ExportVideoLayout::subfolder), u"videos"_qs);
    EXPECT_EQ(Resolver::videoSubfolderName(AssetMediaType::image, ExportVideoLayout::subfolder), std::nullopt);
    EXPECT_EQ(Resolver::videoSubfolderName(AssetMediaType::video, ExportVideoLayout::flat), std::nullopt);
}

TEST(ExportPlacementResolver, UntitledAlbumAndReservedCharacters)
{
    const Resolver::Tree tree{folder(u"Travel"_qs, {album(QString(), u"untitled"_qs, {u"Travel"_qs})}),
                              album(u"a/b"_qs, u"slash"_qs)};
    const ExportPlacement untitled = resolver().placement(LibrarySelection::album(u"untitled"_qs), tree, {});
    // The empty title leaves the display name ending in a slash, but in the path it becomes "_".
    // Without that replacement the album would share the folder of Travel itself.
    EXPECT_EQ(untitled.displayName, u"Travel/"_qs);
    EXPECT_EQ(untitled.relativePath, u"Collections/Albums/Travel/_/"_qs);
    const ExportPlacement slash = resolver().placement(LibrarySelection::album(u"slash"_qs), tree, {});
    EXPECT_EQ(slash.displayName, u"a/b"_qs);
    // The slash in the title must not open another directory level.
    EXPECT_EQ(slash.relativePath, u"Collections/Albums/a_b/"_qs);
    // The hash is taken from the title as written, "a/b", and not from the cleaned "a_b".
    EXPECT_TRUE(slash.id.endsWith(u':' + Resolver::displayPathHash({}, u"a/b"_qs)));
}

TEST(ExportPlacementResolver, SelectionsWithoutPlacementThrow)
{
    // The folder exists in the tree, so its error below comes from the kind of selection and not
    // from a failed lookup.
    const Resolver::Tree tree{folder(u"Travel"_qs, {})};
    using Error = Resolver::ResolutionError;
    const std::pair<LibrarySelection, Error> cases[] = {
        {LibrarySelection::timelineYear(2024), Error::timelineYearNotResolvable(2024)},
        {LibrarySelection::folder(u"folder-Travel"_qs), Error::folderNotResolvable(u"folder-Travel"_qs)},
        {LibrarySelection::album(u"gone"_qs), Error::albumNotFound(u"gone"_qs)},
        {LibrarySelection::sharedAlbum(u"gone"_qs), Error::albumNotFound(u"gone"_qs)},
    };
    for (const auto& [selection, expected] : cases) {
        try {
            resolver().placement(selection, tree, {});
            // Reached only when nothing was thrown. Without it the test would pass silently in
            // that case.
            ADD_FAILURE() << "no error for " << expected.description().toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(error, expected);
        }
        // The lookup of stored placements answers the same selections with an empty result instead
        // of throwing.
        EXPECT_EQ(resolver().storedPlacement(selection, tree, {}), std::nullopt);
    }
}

// Same-named albums share out the plain and suffixed names in identifier order.
TEST(ExportPlacementResolver, TripNamingSequence)
{
    const QStringList travel{u"Travel"_qs};
    // The two titles differ in case alone, which is enough to clash, and this one has the smaller
    // identifier.
    const PhotoCollectionDescriptor a = album(u"trip"_qs, kTripId, travel);
    const PhotoCollectionDescriptor b = album(u"Trip"_qs, kOtherTripId, travel);
    Resolver::Tree tree{folder(u"Travel"_qs, {a, b}), album(u"Trip"_qs, u"top"_qs),
                        folder(u"Other"_qs, {album(u"Trip"_qs, u"other"_qs, {u"Other"_qs})})};
    // Captures the tree by reference, so the album appended further down is seen by the calls
    // after it.
    const auto path = [&](const QString& id, const Resolver::Placements& placements) {
        return resolver().placement(LibrarySelection::album(id), tree, placements).relativePath;
    };

    // Nothing is stored yet, so the identifiers decide: the smaller one gets the plain "trip", the
    // other "Trip_2". The second album keeps that name once the first is stored, so exporting the
    // first does not shift it.
    EXPECT_EQ(path(kTripId, {}), u"Collections/Albums/Travel/trip/"_qs);
    EXPECT_EQ(path(kOtherTripId, {}), u"Collections/Albums/Travel/Trip_2/"_qs);
    const Resolver::Placements afterA{resolver().placement(LibrarySelection::album(kTripId), tree, {})};
    EXPECT_EQ(path(kOtherTripId, afterA), u"Collections/Albums/Travel/Trip_2/"_qs);
    // Other folders and the top level do not clash.
    EXPECT_EQ(path(u"top"_qs, afterA), u"Collections/Albums/Trip/"_qs);
    EXPECT_EQ(path(u"other"_qs, afterA), u"Collections/Albums/Other/Trip/"_qs);

    // This sibling is really titled Trip_2. Its identifier sorts after kOtherTripId, yet its
    // literal name is left to it and the suffix moves on to _3.
    tree[0].children.append(album(u"Trip_2"_qs, u"Z-literal"_qs, travel));
    EXPECT_EQ(path(kOtherTripId, {}), u"Collections/Albums/Travel/Trip_3/"_qs);
    EXPECT_EQ(path(kOtherTripId, afterA), u"Collections/Albums/Travel/Trip_3/"_qs);
}

// The suffix of a same-titled album goes inside the 255-byte cap, so the name
// stays one the volume accepts.
TEST(ExportPlacementResolver, SuffixedNamesOfLongTitlesStayWithinTheCap)
{
    // 254 letters are cut to 253, and "_2" brings the name to exactly 255 bytes. The accented
    // letter takes two bytes, so 127 of them are cut to 126: 252 + 2 = 254, as half a character
    // cannot be kept. A short title is not cut.
    const struct {
        QString title;
        QString expectedSecond;
    } cases[] = {
        {QString(254, u'a'), QString(253, u'a') + u"_2"_qs},
        {QString(127, u'\u00e9'), QString(126, u'\u00e9') + u"_2"_qs},
        {QString(10, u'a'), QString(10, u'a') + u"_2"_qs},
    };
    for (const auto& entry : cases) {
        const PhotoCollectionDescriptor first = album(entry.title, kTripId);
        const PhotoCollectionDescriptor second = album(entry.title, kOtherTripId);
        const Resolver::Tree tree{first, second};
        // The first album is stored, so it holds the plain name and the second needs a suffix.
        const Resolver::Placements stored{resolver().placement(LibrarySelection::album(kTripId), tree, {})};
        const QString path = resolver().placement(LibrarySelection::album(kOtherTripId), tree, stored).relativePath;
        // The path ends in a slash, so the last section is empty and the folder name is the one
        // before it.
        const QString name = path.section(u'/', -2, -2);
        EXPECT_EQ(name, entry.expectedSecond);
        // The cap counts UTF-8 bytes, which QString::size() would not give for the accented title.
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}

TEST(ExportPlacementResolver, FolderNameKeys)
{
    const QStringList travel{u"Travel"_qs};
    struct Case {
        QString first;
        QString second;
        bool clash;
    };
    // Names clash when they differ only in case or in how an accent is encoded. An accent itself
    // makes a different name, so Trip and Tríp can stand side by side.
    const Case cases[] = {
        {u"Trip"_qs, u"trip"_qs, true},
        {u"Trip"_qs, u"Tríp"_qs, false},
        {u"Tri\u0301p"_qs, u"Tríp"_qs, true},
    };
    for (const Case& c : cases) {
        const Resolver::Tree tree{
            folder(u"Travel"_qs, {album(c.first, u"a"_qs, travel), album(c.second, u"b"_qs, travel)})};
        // Album b has the larger identifier, so it is the one to get the suffix when the names
        // clash.
        const QString second = resolver().placement(LibrarySelection::album(u"b"_qs), tree, {}).relativePath;
        EXPECT_EQ(second.endsWith(u"_2/"_qs), c.clash) << second.toStdString();
    }

    // Folders A:B and A_B sanitise alike: siblings, one directory, distinct ids.
    const Resolver::Tree tree{folder(u"A:B"_qs, {album(u"X"_qs, u"a"_qs, {u"A:B"_qs})}),
                              folder(u"A_B"_qs, {album(u"X"_qs, u"b"_qs, {u"A_B"_qs})})};
    const ExportPlacement first = resolver().placement(LibrarySelection::album(u"a"_qs), tree, {});
    const ExportPlacement second = resolver().placement(LibrarySelection::album(u"b"_qs), tree, {});
    EXPECT_EQ(first.relativePath, u"Collections/Albums/A_B/X/"_qs);
    EXPECT_EQ(second.relativePath, u"Collections/Albums/A_B/X_2/"_qs);
    // The last part of the id is the display path hash, taken from the folder titles as written.
    // A:B and A_B therefore stay distinct even though both albums end up in the same directory.
    EXPECT_NE(first.id.section(u':', -1), second.id.section(u':', -1));
}

TEST(ExportPlacementResolver, StoredFolderNames)
{
    // The path is the part that counts here; the other values are fillers.
    const auto placementAt = [](const QString& relativePath) {
        return stored(ExportPlacement::Kind::album, u"x"_qs, u"x"_qs, relativePath, 0);
    };
    EXPECT_EQ(Resolver::storedAlbumFolderName(placementAt(u"Collections/Albums/Travel/Trip/"_qs), u"Travel"_qs),
              u"Trip"_qs);
    EXPECT_EQ(Resolver::storedAlbumFolderName(placementAt(u"Collections/Albums/Trip/"_qs), QString()), u"Trip"_qs);
    // The parent folder has to match exactly. Unlike the clash check on album names, this
    // comparison respects case, so "travel" is not "Travel".
    EXPECT_EQ(Resolver::storedAlbumFolderName(placementAt(u"Collections/Albums/travel/Trip/"_qs), u"Travel"_qs),
              std::nullopt);
    EXPECT_EQ(Resolver::storedAlbumFolderName(placementAt(u"Collections/Favorites/"_qs), QString()), std::nullopt);

    // A stored shared album takes its name; nested shared albums are no siblings.
    const Resolver::Tree tree{node(Kind::sharedAlbum, u"Garden"_qs, u"new"_qs),
                              folder(u"F"_qs, {node(Kind::sharedAlbum, u"Garden"_qs, u"A-nested"_qs, {u"F"_qs})})};
    // The nested Garden has the smaller identifier, "A-nested" before "new". If it counted as a
    // sibling, it would take the plain name and this album would get the suffix.
    EXPECT_EQ(resolver().placement(LibrarySelection::sharedAlbum(u"new"_qs), tree, {}).relativePath,
              u"Collections/Shared Albums/Garden/"_qs);
    // The collection "old" is no longer in the tree, but its stored folder still blocks the name,
    // whatever the case.
    const Resolver::Placements takenGarden{stored(ExportPlacement::Kind::sharedAlbum, u"s"_qs, u"old"_qs,
                                                  u"Collections/Shared Albums/garden/"_qs, 0)};
    EXPECT_EQ(resolver().placement(LibrarySelection::sharedAlbum(u"new"_qs), tree, takenGarden).relativePath,
              u"Collections/Shared Albums/Garden_2/"_qs);
    // Being nested excludes the album from the naming, not from the lookup by identifier.
    EXPECT_TRUE(Resolver::findSharedAlbum(u"A-nested"_qs, tree).has_value());

    // A top-level namesake not yet exported with a smaller identifier keeps the plain name.
    Resolver::Tree withNamesake = tree;
    withNamesake.append(node(Kind::sharedAlbum, u"garden"_qs, u"aaa"_qs));
    // "aaa" sorts before "new", so the namesake gets the plain name and each album keeps its own
    // spelling.
    EXPECT_EQ(resolver().placement(LibrarySelection::sharedAlbum(u"new"_qs), withNamesake, {}).relativePath,
              u"Collections/Shared Albums/Garden_2/"_qs);
    EXPECT_EQ(resolver().placement(LibrarySelection::sharedAlbum(u"aaa"_qs), withNamesake, {}).relativePath,
              u"Collections/Shared Albums/garden/"_qs);
}

TEST(ExportPlacementResolver, LatestStoredPlacementTies)
{
    // This local name hides the album() helper within the test.
    const auto album = ExportPlacement::Kind::album;
    const QString c = u"C"_qs;
    // The part after the last colon of an id is what the hash argument is matched against. The
    // shared album p6 has the latest date of all and the same hash h1, so it would win if the kind
    // were ignored. p4 and p5 share the date 5, which leaves the choice to their ids, where "a"
    // comes before "b".
    const Resolver::Placements placements{
        stored(album, u"collections:album:c:h1"_qs, c, u"p1/"_qs, 10),
        stored(album, u"collections:album:c2:h1"_qs, c, u"p2/"_qs, 20),
        stored(album, u"collections:album:c3:h1"_qs, c, u"p3/"_qs, 20),
        stored(album, u"collections:album:b:h2"_qs, c, u"p4/"_qs, 5),
        stored(album, u"collections:album:a:h3"_qs, c, u"p5/"_qs, 5),
        stored(ExportPlacement::Kind::sharedAlbum, u"collections:shared-album:c:h1"_qs, c, u"p6/"_qs, 99),
        stored(album, u"collections:album:n:h9"_qs, std::nullopt, u"p7/"_qs, 1),
    };
    struct Case {
        std::optional<QString> collection;
        QString hash;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {c, u"h1"_qs, u"p2/"_qs},             // latest date; the first of equal dates
        {c, u"h2"_qs, u"p4/"_qs},             // one match
        {c, u"zz"_qs, u"p5/"_qs},             // no match: earliest date, then smallest id
        {u"other"_qs, u"h1"_qs, std::nullopt}, // no candidate
        {std::nullopt, u"h9"_qs, u"p7/"_qs},  // absent identifiers match each other
        {std::nullopt, u"zz"_qs, std::nullopt}, // no fallback without an identifier
    };
    // The recent entries may hold messages of earlier tests, which would spoil the count below.
    Logger::clearRecentEntries();
    for (const Case& test : cases) {
        const auto found = resolver().latestStoredPlacement(album, test.collection, test.hash, placements);
        EXPECT_EQ(found ? std::optional<QString>(found->relativePath) : std::nullopt, test.path)
            << test.hash.toStdString();
    }
    const QList<LogEntry> entries = Logger::recentEntries();
    const auto errors = std::count_if(entries.cbegin(), entries.cend(), [](const LogEntry& entry) {
        return entry.level == LogLevel::error && entry.category.endsWith(u"PlacementResolver"_qs);
    });
    // Only the search for h1 finds several matches, namely p1, p2 and p3, and logs one error.
    // Equal dates among the fallback candidates are settled without one.
    EXPECT_EQ(errors, 1);
    const QString expected = u"Found 3 album placements matching collection C with displayPathHash h1"_qs;
    // The message must also be the newest entry, so the later cases may not log anything after it.
    EXPECT_TRUE(entries.last().message.contains(expected))
        << entries.last().message.toStdString();
}

// A renamed or moved album keeps its earliest folder; Favorites is stored or fresh.
TEST(ExportPlacementResolver, StoredPlacementReuse)
{
    // The title and folder are new, so the hash of the current display path fits neither stored
    // album placement. The choice falls back to the earliest date, 10 before 50.
    const Resolver::Tree tree{folder(u"New"_qs, {album(u"Renamed"_qs, kTripId, {u"New"_qs})})};
    const Resolver::Placements placements{
        stored(ExportPlacement::Kind::album, u"collections:album:x:later"_qs, kTripId, u"Collections/Albums/Later/"_qs,
               50),
        stored(ExportPlacement::Kind::album, u"collections:album:x:first"_qs, kTripId, u"Collections/Albums/Old/"_qs,
               10),
        stored(ExportPlacement::Kind::favorites, u"collections:favorites"_qs, std::nullopt,
               u"Collections/Favorites/"_qs, 3),
    };
    const ExportPlacement reused = resolver().placement(LibrarySelection::album(kTripId), tree, placements);
    EXPECT_EQ(reused.relativePath, u"Collections/Albums/Old/"_qs);
    // The stored date rather than kNow shows that the placement was returned as it was, not built
    // again.
    EXPECT_EQ(reused.createdAt, Date(10));
    EXPECT_EQ(resolver().storedPlacement(LibrarySelection::album(kTripId), tree, placements), reused);
    EXPECT_EQ(resolver().storedPlacement(LibrarySelection::favorites(), tree, placements)->createdAt, Date(3));
    // For favorites, placement() builds a fresh value even though one is stored, so the date is
    // kNow and not 3. Code that needs the stored date has to ask storedPlacement(), as the line
    // above does.
    EXPECT_EQ(resolver().placement(LibrarySelection::favorites(), tree, placements).createdAt, kNow);
    EXPECT_EQ(resolver().storedPlacement(LibrarySelection::timelineMonth(2024, 1), tree, placements), std::nullopt);
}

} // namespace
} // namespace lv
