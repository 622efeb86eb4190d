/*
 * Checks the function that turns free text into a single file name component. One table pairs
 * inputs with exact results for blanks, dots, reserved characters and Unicode composition; the
 * other test covers the length limit, which is counted in UTF-8 bytes and must not split a
 * character.
 */
#include "persistence/sanitizedpathcomponent.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

struct SanitizeCase {
    QString input;
    QString expected;
};

TEST(SanitizedPathComponentTest, GivesOneSafeComponent)
{
    const QString decomposed = QStringLiteral("Cafe\u0301");
    // Trailing blanks and dots go in any mix, so "Trip . ." gives "Trip", while leading dots stay:
    // "..a.." gives "..a". If nothing is left, the result is "_". The DEL literal is split in two
    // because the hex escape would otherwise take in the b as another digit.
    const SanitizeCase cases[] = {
        {QString(), QStringLiteral("_")},
        {QStringLiteral("   "), QStringLiteral("_")},
        {QStringLiteral("\t\n"), QStringLiteral("_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("_")},
        {QStringLiteral("..."), QStringLiteral("_")},
        {QStringLiteral(". . ."), QStringLiteral("_")},
        {QStringLiteral("Trip. "), QStringLiteral("Trip")},
        {QStringLiteral("Trip . "), QStringLiteral("Trip")},
        {QStringLiteral("Trip ."), QStringLiteral("Trip")},
        {QStringLiteral("Trip . ."), QStringLiteral("Trip")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("a:b"), QStringLiteral("a_b")},
        {QStringLiteral("Why?*"), QStringLiteral("Why__")},
        {QStringLiteral("a\tb"), QStringLiteral("a_b")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a_b")},
        {QStringLiteral("a\x7f" "b"), QStringLiteral("a_b")},
        {QStringLiteral("<\\|\">"), QStringLiteral("_____")},
        {QStringLiteral("../etc"), QStringLiteral(".._etc")},
        {QStringLiteral("..a.."), QStringLiteral("..a")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        {decomposed, QStringLiteral("Caf\u00e9")},
        {QStringLiteral("  Summer 2024  "), QStringLiteral("Summer 2024")},
    };
    for (const SanitizeCase& c : cases)
        EXPECT_EQ(sanitizedPathComponent(c.input), c.expected) << c.input.toStdString();
}

TEST(SanitizedPathComponentTest, CapsTheLengthAtWholeCharacters)
{
    // Under the 255-byte limit, two-byte characters stop at 127 * 2 = 254 and four-byte ones at 63
    // * 4 = 252. The last unit composes to é plus one more accent, also 4 bytes; a bare é would
    // still fit at 254, so 252 shows that it is not kept without its accent.
    const struct {
        QString unit;
        int repeat;
        qsizetype expectedBytes;
    } cases[] = {
        {QStringLiteral("a"), 300, 255},
        {QStringLiteral("\u00e9"), 200, 254},
        {QStringLiteral("\u6f22"), 100, 255},
        {QString::fromUcs4(U"\U0001F600", 1), 70, 252},
        {QStringLiteral("e\u0301\u0301"), 100, 252},
    };
    for (const auto& c : cases) {
        const QString result = sanitizedPathComponent(c.unit.repeated(c.repeat));
        const QByteArray bytes = result.toUtf8();
        EXPECT_EQ(bytes.size(), c.expectedBytes) << c.unit.toStdString();
        // A split surrogate pair would not survive the trip through UTF-8.
        EXPECT_EQ(QString::fromUtf8(bytes), result);
        EXPECT_TRUE(c.unit.repeated(c.repeat).normalized(QString::NormalizationForm_C).startsWith(result));
    }
    // A cut that ends in blanks or dots is cleaned like any other end.
    const QString cutAtBlank = QStringLiteral("a").repeated(252) + QStringLiteral(" . ") + QStringLiteral("b").repeated(20);
    // The first 255 bytes are 252 letters and " . "; those last three are then stripped, and the
    // b's lie past the cut.
    EXPECT_EQ(sanitizedPathComponent(cutAtBlank), QStringLiteral("a").repeated(252));
}

} // namespace
} // namespace lv
