/*
 * Pins the naming rules for `_orig` companion files. One group splits a trailing number such as "
 * (2)" off a stem, and the parser applies the same split on both sides of the `_orig` marker. The
 * builders go the other way and join stem, marker and extension. The extension helpers decide
 * which dot separates a suffix. The tests are tables of literal names and share no state.
 */
#include "model/records/originalcompanionnames.h"
#include "model/records/parsedoriginalcandidate.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(OriginalCompanionNamesTest, SplitsOnlyTheLastCollisionSuffix)
{
    // A suffix is a space followed by digits in parentheses at the very end, so "IMG_0001(2)" and
    // "IMG (2) x" stay whole. It is cut off even when its digits give no index:
    // 9223372036854775807 is the largest qint64, and one more still leaves the base "IMG" but
    // yields no number.
    const struct {
        QString stem;
        QString base;
        std::optional<qint64> index;
    } cases[] = {
        {QStringLiteral("IMG_0001 (2)"), QStringLiteral("IMG_0001"), 2},
        {QStringLiteral("IMG_0001"), QStringLiteral("IMG_0001"), std::nullopt},
        {QStringLiteral("IMG (1) (2)"), QStringLiteral("IMG (1)"), 2},
        {QStringLiteral("IMG (x)"), QStringLiteral("IMG (x)"), std::nullopt},
        {QStringLiteral("IMG_0001(2)"), QStringLiteral("IMG_0001(2)"), std::nullopt},
        {QStringLiteral("IMG_0001 (02)"), QStringLiteral("IMG_0001"), 2},
        {QStringLiteral(" (5)"), QString(), 5},
        {QStringLiteral("IMG (2) x"), QStringLiteral("IMG (2) x"), std::nullopt},
        {QStringLiteral("IMG (9223372036854775807)"), QStringLiteral("IMG"), 9223372036854775807},
        {QStringLiteral("IMG (9223372036854775808)"), QStringLiteral("IMG"), std::nullopt},
        {QStringLiteral("IMG (99999999999999999999999)"), QStringLiteral("IMG"), std::nullopt},
        // Arabic-Indic and Devanagari digits: a suffix, but no number.
        {QStringLiteral("IMG (\u0661\u0662)"), QStringLiteral("IMG"), std::nullopt},
        {QStringLiteral("IMG (\u0967)"), QStringLiteral("IMG"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCollisionSuffix(c.stem), (CollisionSuffixSplit{c.base, c.index})) << c.stem.toStdString();
}

TEST(OriginalCompanionNamesTest, ParsesOriginalCompanionNames)
{
    // A number after the marker is the companion's own index, while one before it belongs to the
    // stem. "IMG_0001 (3)_orig (2).HEIC" therefore gives the stem "IMG_0001 (3)", the base
    // "IMG_0001" and the index 2. Names with nothing before the marker, with it in upper case, or
    // with more letters after it don't parse.
    const struct {
        QString fileName;
        std::optional<ParsedOriginalCandidate> parsed;
    } cases[] = {
        {QStringLiteral("IMG_0001_orig.JPG"),
            ParsedOriginalCandidate{QStringLiteral("IMG_0001"), QStringLiteral("IMG_0001"), std::nullopt,
                QStringLiteral("JPG")}},
        {QStringLiteral("IMG_0001_orig (2).JPG"),
            ParsedOriginalCandidate{QStringLiteral("IMG_0001"), QStringLiteral("IMG_0001"), 2, QStringLiteral("JPG")}},
        {QStringLiteral("IMG_0001 (3)_orig.HEIC"),
            ParsedOriginalCandidate{QStringLiteral("IMG_0001 (3)"), QStringLiteral("IMG_0001"), std::nullopt,
                QStringLiteral("HEIC")}},
        {QStringLiteral("IMG_0001 (3)_orig (2).HEIC"),
            ParsedOriginalCandidate{QStringLiteral("IMG_0001 (3)"), QStringLiteral("IMG_0001"), 2,
                QStringLiteral("HEIC")}},
        {QStringLiteral("Trip.2024_orig.MOV"),
            ParsedOriginalCandidate{QStringLiteral("Trip.2024"), QStringLiteral("Trip.2024"), std::nullopt,
                QStringLiteral("MOV")}},
        {QStringLiteral("IMG_orig"),
            ParsedOriginalCandidate{QStringLiteral("IMG"), QStringLiteral("IMG"), std::nullopt, QString()}},
        {QStringLiteral("IMG_orig (99999999999999999999).JPG"),
            ParsedOriginalCandidate{QStringLiteral("IMG"), QStringLiteral("IMG"), std::nullopt, QStringLiteral("JPG")}},
        {QStringLiteral("IMG_0001.JPG"), std::nullopt},
        {QStringLiteral("_orig.JPG"), std::nullopt},
        {QStringLiteral("_orig (2).JPG"), std::nullopt},
        {QStringLiteral("IMG_0001_ORIG.JPG"), std::nullopt},
        {QStringLiteral("IMG_0001_orig(2).JPG"), std::nullopt},
        {QStringLiteral("IMG_0001_original.JPG"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsedOriginalCandidate::parse(c.fileName), c.parsed) << c.fileName.toStdString();
        // The yes-or-no check has to agree with the full parse on each name, including those where
        // the index is too large to read.
        EXPECT_EQ(hasOrigStem(c.fileName), c.parsed.has_value()) << c.fileName.toStdString();
    }
}

TEST(OriginalCompanionNamesTest, CandidatesCompareByCanonicalEquivalence)
{
    // The first name holds é as one code point, the second as e plus a combining accent. QString
    // compares code units, so the stems differ, yet the candidates have to be equal.
    const auto composed = ParsedOriginalCandidate::parse(QStringLiteral("Caf\u00e9_orig (2).JPG"));
    const auto decomposed = ParsedOriginalCandidate::parse(QStringLiteral("Cafe\u0301_orig (2).JPG"));
    // Both optionals are dereferenced below, so a failed parse must end the test here.
    ASSERT_TRUE(composed && decomposed);
    EXPECT_NE(composed->groupStem, decomposed->groupStem);
    EXPECT_EQ(*composed, *decomposed);
    // Index and extension still count towards equality, and the extension is case-sensitive.
    EXPECT_NE(*composed, *ParsedOriginalCandidate::parse(QStringLiteral("Caf\u00e9_orig.JPG")));
    EXPECT_NE(*composed, *ParsedOriginalCandidate::parse(QStringLiteral("Caf\u00e9_orig (2).jpg")));
}

TEST(OriginalCompanionNamesTest, BuildsNamesWithoutDotsForEmptyExtensions)
{
    // The flag decides whether the marker is inserted, and a dot is written only before a
    // non-empty extension. An empty stem is passed through as it is.
    EXPECT_EQ(origFileName(u"IMG_0001", true, u"JPG"), "IMG_0001_orig.JPG");
    EXPECT_EQ(origFileName(u"IMG_0001", false, u"JPG"), "IMG_0001.JPG");
    EXPECT_EQ(origFileName(u"IMG_0001 (2)", true, u""), "IMG_0001 (2)_orig");
    EXPECT_EQ(origFileName(u"", true, u""), "_orig");
    EXPECT_EQ(origFileName(u"", false, u"JPG"), ".JPG");
    // Only the extension of the second name is used; its stem is dropped, and without an extension
    // the first name comes back unchanged.
    EXPECT_EQ(appendingPathExtension(u"IMG_0001_orig", u"IMG_0001.HEIC"), "IMG_0001_orig.HEIC");
    EXPECT_EQ(appendingPathExtension(u"IMG_0001", u"IMG_0001"), "IMG_0001");
    EXPECT_EQ(appendingPathExtension(u"IMG_0001", u"Trip.2024.mov"), "IMG_0001.mov");
}

TEST(OriginalCompanionNamesTest, TakesThePathExtensionOfTheLastComponent)
{
    // A leading dot starts a hidden name rather than an extension, a final dot stays in the stem,
    // and a dot in a directory part is ignored.
    const struct {
        const char16_t* name;
        const char16_t* extension;
        const char16_t* withoutExtension;
    } cases[] = {
        {u"IMG.JPG", u"JPG", u"IMG"},
        {u"a.b.c", u"c", u"a.b"},
        {u"IMG", u"", u"IMG"},
        {u".hidden", u"", u".hidden"},
        {u"IMG.", u"", u"IMG."},
        {u"dir.d/IMG", u"", u"dir.d/IMG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathExtension(c.name), QStringView(c.extension)) << QStringView(c.name).toString().toStdString();
        EXPECT_EQ(deletingPathExtension(c.name), QStringView(c.withoutExtension));
    }
}

} // namespace
} // namespace lv
