/*
 * Tests the in-memory history that log operations are applied to, above all the maps derived from
 * it: counts, candidates and name claims. These are updated with each operation instead of being
 * rebuilt, so random sequences compare them with a fresh build from the same placements and
 * records. Two further tests fix which placement changes are reported and which file names count
 * as the same claim.
 */
#include "records/collectionhistory.h"

#include <gtest/gtest.h>

#include <random>

namespace lv {
namespace {

const Logger kLogger(QStringLiteral("CollectionExportRecords"));

// The step-by-step update may leave an empty inner map behind where a load creates none. Both mean
// "no candidates", so the empty ones are dropped from a copy before comparing.
CollectionHistory::Candidates withoutEmptyMaps(CollectionHistory::Candidates candidates)
{
    candidates.removeIf([](const auto& entry) { return entry.value().isEmpty(); });
    return candidates;
}

// Ops over a few placements, assets, names and folders, so that they collide.
class OpGenerator {
public:
    // The same seed repeats the same operations with the same standard library, so a reported seed
    // and step can be run again.
    explicit OpGenerator(unsigned seed)
        : m_random(seed)
    {
    }

    CollectionLogOp next()
    {
        const QString placementId = pick({u"p1"_qs, u"p2"_qs, u"p3"_qs});
        const QString assetId = pick({u"a1"_qs, u"a2"_qs, u"a3"_qs});
        // Of six equally likely values, one gives a placement, two a deletion and three a record,
        // so records build up but are also removed often.
        switch (below(6)) {
        case 0:
            return CollectionLogOp::upsertPlacement(placementId, placement());
        case 1:
        case 2:
            return CollectionLogOp::deleteRecord(placementId, assetId);
        default:
            return CollectionLogOp::upsertRecord(placementId, assetId, body());
        }
    }

private:
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }
    template <class T>
    T pick(std::initializer_list<T> values)
    {
        // The list must not be empty. Repeating a value raises its odds: Kind::album stands twice
        // among five kinds and comes up in two of five picks.
        return *(values.begin() + below(int(values.size())));
    }

    ExportPlacement placement()
    {
        using Kind = ExportPlacement::Kind;
        const Kind kind = pick({Kind::album, Kind::album, Kind::sharedAlbum, Kind::favorites, Kind::timeline});
        const std::optional<QString> identifier = pick<std::optional<QString>>({u"L1"_qs, u"L2"_qs, std::nullopt});
        // The id is picked independently of the one the operation is filed under, so the two can
        // differ.
        return {kind, pick({u"p1"_qs, u"p2"_qs, u"other"_qs}), {}, identifier, pick({u"A/"_qs, u"B/"_qs}), Date(1)};
    }

    CollectionRecordBody body()
    {
        CollectionRecordBody body;
        // Makes 0 to 3 inserts, and equal keys overwrite each other, so a body can be empty or
        // hold fewer variants than inserts.
        for (int i = below(4); i > 0; --i) {
            ExportVariantRecord record;
            // Covers two names that differ only in case, an empty name and no name at all.
            record.filename = pick<std::optional<QString>>({u"a.jpg"_qs, u"A.JPG"_qs, u"b.mov"_qs, QString(), std::nullopt});
            record.status = pick({ExportStatus::done, ExportStatus::failed, ExportStatus::inProgress});
            record.subfolder = pick<std::optional<QString>>({std::nullopt, u"videos"_qs, QString()});
            body.variants.insert(pick({u"original"_qs, u"edited"_qs, u"somethingNew"_qs}), record);
        }
        return body;
    }

    std::mt19937 m_random;
};

// Whatever the sequence, the derived maps kept up op by op equal those a load builds.
TEST(CollectionHistory, IncrementalIndexesEqualALoadOfTheSameMaps)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        OpGenerator generator(seed);
        CollectionHistory history;
        for (int step = 0; step < 150; ++step) {
            history.apply(generator.next(), kLogger);
            // Built from the very placements and records that history holds, so a difference can
            // only lie in the derived maps.
            const CollectionHistory loaded = CollectionHistory::fromMaps(history.placements, history.records, kLogger);
            ASSERT_EQ(history.counts, loaded.counts) << "seed " << seed << " step " << step;
            ASSERT_EQ(withoutEmptyMaps(history.candidates), loaded.candidates) << "seed " << seed << " step " << step;
            ASSERT_EQ(history.claims.counts(), loaded.claims.counts()) << "seed " << seed << " step " << step;
            // A placement whose last record is deleted must lose its entry, not keep an empty one.
            for (const auto& assets : std::as_const(history.records))
                ASSERT_FALSE(assets.isEmpty());
            // The generator also offers timeline placements, and none of them may be stored.
            for (const ExportPlacement& placement : std::as_const(history.placements))
                ASSERT_NE(placement.kind, ExportPlacement::Kind::timeline);
        }
    }
}

TEST(CollectionHistory, ChangesNameWhatThePublicationAnnounces)
{
    const ExportPlacement first{ExportPlacement::Kind::album, u"p1"_qs, u"Trip"_qs, u"L1"_qs, u"A/"_qs, Date(1)};
    ExportPlacement renamed = first;
    renamed.displayName = u"Journey"_qs;
    ExportPlacement replaced = first;
    replaced.id = u"p1-new"_qs;

    CollectionHistory history;
    EXPECT_TRUE(history.apply(CollectionLogOp::upsertPlacement(u"p1"_qs, first), kLogger).placementsChanged);
    EXPECT_FALSE(history.apply(CollectionLogOp::upsertPlacement(u"p1"_qs, renamed), kLogger).placementsChanged);
    // The display name changes back here as well, but the check above shows that a new name alone
    // is not reported, so the new id makes the difference.
    EXPECT_TRUE(history.apply(CollectionLogOp::upsertPlacement(u"p1"_qs, replaced), kLogger).placementsChanged);

    // An upsert for a placement not stored changes nothing but still names its tile.
    const CollectionHistory::Change skipped =
        history.apply(CollectionLogOp::upsertRecord(u"p9"_qs, u"a1"_qs, {}), kLogger);
    EXPECT_EQ(skipped.tile, (CollectionTileRecordKey{u"p9"_qs, u"a1"_qs}));
    EXPECT_TRUE(history.records.isEmpty());
    EXPECT_TRUE(history.counts.isEmpty());
}

TEST(CollectionHistory, ClaimKeysFoldCaseAndComposition)
{
    const ExportPlacement album{ExportPlacement::Kind::album, u"p1"_qs, {}, u"L1"_qs, u"A/"_qs, Date(1)};
    CollectionRecordBody body;
    // The two names differ only in case and share one claim key with a count of 2. The failed
    // variant holds its name just like the done one.
    body.variants.insert(u"original"_qs, {u"IMG.JPG"_qs, ExportStatus::done, {}, {}, {}, {}});
    body.variants.insert(u"edited"_qs, {u"img.jpg"_qs, ExportStatus::failed, {}, {}, {}, {}});
    CollectionRecordBody accented;
    // An i followed by a combining accent, against the single accented letter below: different
    // code points, one claim key.
    accented.variants.insert(u"original"_qs, {u"Tri\u0301p.jpg"_qs, ExportStatus::done, {}, {}, {}, {}});
    accented.variants.insert(u"edited"_qs, {u"Tríp.jpg"_qs, ExportStatus::inProgress, {}, {}, {}, {}});

    CollectionHistory history;
    history.apply(CollectionLogOp::upsertPlacement(album.id, album), kLogger);
    history.apply(CollectionLogOp::upsertRecord(album.id, u"a1"_qs, body), kLogger);
    history.apply(CollectionLogOp::upsertRecord(album.id, u"a2"_qs, accented), kLogger);
    const auto folder = history.claims.counts().value({album.id, QString()});
    // Four names fold into two keys with two claims each, all in the album's own folder, since no
    // variant names a subfolder.
    EXPECT_EQ(folder.size(), 2);
    for (const int count : folder)
        EXPECT_EQ(count, 2);
    EXPECT_EQ(history.counts.value(album.id), (PlacementCounts{2, 2}));

    history.apply(CollectionLogOp::deleteRecord(album.id, u"a1"_qs), kLogger);
    history.apply(CollectionLogOp::deleteRecord(album.id, u"a2"_qs), kLogger);
    // Releasing every claim must remove the keys and the folder entry, not leave zeros behind, or
    // the maps would differ from those of a load.
    EXPECT_TRUE(history.claims.counts().isEmpty());
    EXPECT_FALSE(history.records.contains(album.id));
    EXPECT_FALSE(history.counts.contains(album.id));
}

} // namespace
} // namespace lv
