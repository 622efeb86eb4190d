/*
 * Covers export placements: reading a year and month out of an id, comparing by id, and converting
 * to and from JSON under two date codings. Equality looks at the id alone, so the round-trip test
 * has to compare the other fields one by one.
 */
#include "model/records/exportplacement.h"

#include "platform/core/json.h"

#include <QSet>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Kind = ExportPlacement::Kind;
using YearMonth = ExportPlacement::YearMonth;

// Only kind and id vary; the optional identifier stays absent until a test sets it. The date is a
// whole number of seconds, which matters because the ISO form refuses fractions.
ExportPlacement placement(Kind kind, const QString& id)
{
    return {kind, id, QStringLiteral("2024/05"), std::nullopt, QStringLiteral("2024/05/"), Date(700000000)};
}

TEST(ExportPlacementTest, ParsesTimelineYearMonth)
{
    const struct {
        Kind kind;
        const char* id;
        // The shape is strict but the range is not: month 13 and year 0 pass. In "2024--5" the
        // first hyphen separates and the rest reads as -5, whereas "05-01" is no number and fails.
        // Spaces, a lone sign, a value too large for 32 bits and a capital in the prefix give
        // nothing, as does a kind other than timeline.
        std::optional<YearMonth> expected;
    } cases[] = {
        {Kind::timeline, "timeline:2024-05", YearMonth{2024, 5}},
        {Kind::timeline, "timeline:2024-5", YearMonth{2024, 5}},
        {Kind::timeline, "timeline:+2024-05", YearMonth{2024, 5}},
        {Kind::timeline, "timeline:0-13", YearMonth{0, 13}},
        {Kind::timeline, "timeline:2024--5", YearMonth{2024, -5}},
        {Kind::favorites, "timeline:2024-05", std::nullopt},
        {Kind::timeline, "timeline:2024-", std::nullopt},
        {Kind::timeline, "timeline:-05", std::nullopt},
        {Kind::timeline, "timeline:2024", std::nullopt},
        {Kind::timeline, "timeline:2024-05-01", std::nullopt},
        {Kind::timeline, "timeline:+-05", std::nullopt},
        {Kind::timeline, "timeline: 2024-05", std::nullopt},
        {Kind::timeline, "timeline:2024-05 ", std::nullopt},
        {Kind::timeline, "timeline:99999999999-05", std::nullopt},
        {Kind::timeline, "Timeline:2024-05", std::nullopt},
        {Kind::timeline, "collections:favorites", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placement(c.kind, QString::fromLatin1(c.id)).timelineYearMonth(), c.expected) << c.id;
}

TEST(ExportPlacementTest, IdentityIsTheIdAlone)
{
    ExportPlacement a = placement(Kind::album, QStringLiteral("collections:album:X"));
    ExportPlacement b = a;
    b.kind = Kind::sharedAlbum;
    b.displayName = QStringLiteral("Other");
    b.relativePath = QStringLiteral("Collections/Albums/Other/");
    b.createdAt = Date(1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Equal values must hash alike, or the set would hold both. Here four differing fields still
    // collapse into one entry.
    EXPECT_EQ((QSet<ExportPlacement>{a, b}).size(), 1);

    ExportPlacement c = a;
    c.id = QStringLiteral("collections:album:Y");
    EXPECT_NE(a, c);
}

TEST(ExportPlacementTest, JsonRoundTripsAndLeavesOutAbsentIdentifier)
{
    ExportPlacement album = placement(Kind::album, QStringLiteral("collections:album:X"));
    album.collectionLocalIdentifier = QStringLiteral("X");
    const ExportPlacement favorites = placement(Kind::favorites, QStringLiteral("collections:favorites"));

    for (DateCoding dates : {DateCoding::iso8601, DateCoding::referenceDate}) {
        for (const ExportPlacement& original : {album, favorites}) {
            const QJsonValue encoded = original.toJson(dates);
            const ExportPlacement decoded = ExportPlacement::fromJson(encoded, dates);
            // Comparing whole placements would miss a lost field, since == sees only the id.
            EXPECT_EQ(decoded.kind, original.kind);
            EXPECT_EQ(decoded.displayName, original.displayName);
            EXPECT_EQ(decoded.collectionLocalIdentifier, original.collectionLocalIdentifier);
            EXPECT_EQ(decoded.relativePath, original.relativePath);
            EXPECT_EQ(decoded.createdAt, original.createdAt);
            // An absent identifier leaves out its key altogether instead of writing null.
            EXPECT_EQ(encoded.toObject().contains(QStringLiteral("collectionLocalIdentifier")),
                original.collectionLocalIdentifier.has_value());
        }
    }
    // The coding decides the JSON type of the date: text for ISO 8601, a number for the reference
    // date. Reader and writer must therefore be given the same coding.
    EXPECT_TRUE(favorites.toJson(DateCoding::iso8601)[QStringLiteral("createdAt")].isString());
    EXPECT_TRUE(favorites.toJson(DateCoding::referenceDate)[QStringLiteral("createdAt")].isDouble());
}

TEST(ExportPlacementTest, DecodingRejectsBadFields)
{
    const QByteArray valid = R"({"kind":"album","id":"a","displayName":"A","relativePath":"Collections/Albums/A/",)"
                             R"("createdAt":"2024-05-01T10:00:00Z","extra":1})";
    // This baseline must decode, unknown "extra" key included; otherwise the rejections below
    // could pass for an unrelated reason.
    EXPECT_NO_THROW(ExportPlacement::fromJson(json::decode(valid)));

    // Each row breaks one thing: an unknown or missing kind, a missing date, a numeric id,
    // fractional seconds, an identifier of the wrong type, or an array in place of the object. All
    // are well-formed JSON, so the error comes from decoding the placement and not from parsing.
    const char* invalid[] = {
        R"({"kind":"folder","id":"a","displayName":"A","relativePath":"p/","createdAt":"2024-05-01T10:00:00Z"})",
        R"({"id":"a","displayName":"A","relativePath":"p/","createdAt":"2024-05-01T10:00:00Z"})",
        R"({"kind":"album","id":"a","displayName":"A","relativePath":"p/"})",
        R"({"kind":"album","id":1,"displayName":"A","relativePath":"p/","createdAt":"2024-05-01T10:00:00Z"})",
        R"({"kind":"album","id":"a","displayName":"A","relativePath":"p/","createdAt":"2024-05-01T10:00:00.5Z"})",
        R"({"kind":"album","id":"a","displayName":"A","relativePath":"p/","createdAt":"2024-05-01T10:00:00Z",)"
        R"("collectionLocalIdentifier":5})",
        R"(["album"])",
    };
    for (const char* text : invalid)
        EXPECT_THROW(ExportPlacement::fromJson(json::decode(QByteArray(text))), json::DecodingError) << text;
}

} // namespace
} // namespace lv
