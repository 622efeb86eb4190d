/*
 * Checks that sanitizedPathComponent turns text into one usable file name component of at most 255
 * bytes. Fixed tables pin the replacement, trimming and length rules, and a seeded random test
 * joins awkward pieces and checks rules that must hold for whatever comes out. A final test aims
 * the length cap at a place where character boundaries are hard to find.
 */
#include "persistence/files/sanitizedpathcomponent.h"
#include "platform/fs/syscalls.h"

#include <algorithm>

#include <QRandomGenerator>
#include <QStringList>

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
    // Blanks go from both ends but dots only from the back, so "..a.." gives "..a". Inside the
    // name each reserved or control character becomes its own underscore, so "Why?*" gives
    // "Why__". Tab plus line feed gives a single underscore because both are trimmed as blanks
    // first and the empty rest is then replaced. U+FEFF is neither blank nor control here and
    // survives even alone.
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
        {QStringLiteral("\uFEFF"), QStringLiteral("\uFEFF")},
        {QStringLiteral(" \uFEFF"), QStringLiteral("\uFEFF")},
        {QStringLiteral("\uFEFF."), QStringLiteral("\uFEFF")},
        {QStringLiteral("\uFEFFAlbum"), QStringLiteral("\uFEFFAlbum")},
    };
    for (const SanitizeCase& c : cases)
        EXPECT_EQ(sanitizedPathComponent(c.input), c.expected) << c.input.toStdString();
}

TEST(SanitizedPathComponentTest, CapsTheLengthAtWholeCharacters)
{
    // The cap is 255 bytes of UTF-8, and a unit that does not fit is dropped whole: 127 two-byte
    // letters make 254, 63 four-byte emoji make 252. In the last row e and the first accent
    // compose to two bytes and the second accent adds two more, so 63 groups make 252; filling up
    // to 254 would tear an accent from its letter.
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
        EXPECT_EQ(QString::fromUtf8(bytes), result);
        // The result has to be a prefix of the composed input, so the cap may cut but not alter
        // anything before the cut.
        EXPECT_TRUE(c.unit.repeated(c.repeat).normalized(QString::NormalizationForm_C).startsWith(result));
    }
    // A cut that ends in blanks or dots is cleaned like any other end.
    const QString cutAtBlank = QStringLiteral("a").repeated(252) + QStringLiteral(" . ") + QStringLiteral("b").repeated(20);
    // The 252 letters and the three characters " . " fill exactly 255 bytes, so the cut falls
    // right before the first b and the trimming must run after it.
    EXPECT_EQ(sanitizedPathComponent(cutAtBlank), QStringLiteral("a").repeated(252));
}

// Pieces that meet the edge of each rule: blanks, dots, reserved and control
// characters, a leading mark, combining and decomposed forms, and scripts whose
// boundaries are not between every code point.
QStringList sanitizerPieces()
{
    // Joining the pieces creates cases of its own, such as a lone U+0301 landing behind any other
    // piece. The less-than sign with U+0338 composes to one character, so whether a reserved
    // character is seen there depends on normalizing before or after the replacement.
    return {QStringLiteral("a"), QStringLiteral("Z9"), QStringLiteral(" "), QStringLiteral("."),
            QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral("/"), QStringLiteral(":"),
            QStringLiteral("*?"), QStringLiteral("\x01"), QStringLiteral("\x7f"), QStringLiteral("\uFEFF"),
            QStringLiteral("e\u0301"), QStringLiteral("\u0301"), QStringLiteral("\u00E9"), QStringLiteral("\u0E34"),
            QStringLiteral("\u0E01"), QStringLiteral("\u0915\u094D"), QStringLiteral("\u1780\u17D2"),
            QStringLiteral("\u1000\u103A"), QStringLiteral("\u0F40\u0F71"), QStringLiteral("\u200D"),
            QStringLiteral("\u3000"), QStringLiteral("\u00A0"), QStringLiteral("\u1100\u1161\u11A8"),
            QStringLiteral("<\u0338"), QStringLiteral("\u6F22"), QString::fromUcs4(U"\U0001F600", 1),
            QString::fromUcs4(U"\U0001F1E9\U0001F1EA", 2)};
}

// Judges single UTF-16 units, so both halves of a surrogate pair pass; split pairs are caught by
// the round trip through bytes instead.
bool isSafeUnit(QChar unit)
{
    return unit.unicode() >= 32 && unit.unicode() != 127 && !QStringLiteral("/\\<>:\"|?*").contains(unit);
}

TEST(SanitizedPathComponentTest, AnyTextGivesAStableSafeComponent)
{
    const QStringList pieces = sanitizerPieces();
    // The fixed seed makes every run draw the same texts, so a failing round can be repeated.
    QRandomGenerator random(2103);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // The upper bound is exclusive, giving 1 to 139 pieces, which covers both short names and
        // texts far beyond the cap.
        const int count = random.bounded(1, 140);
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(static_cast<int>(pieces.size())));
        const QString result = sanitizedPathComponent(text);
        const QByteArray bytes = sys::encodedPath(result);
        // Shown as hex because the texts contain control and invisible characters that a message
        // would not display.
        const std::string shown = text.toUtf8().toHex().toStdString();
        ASSERT_FALSE(result.isEmpty()) << shown;
        ASSERT_NE(result, QStringLiteral(".")) << shown;
        ASSERT_NE(result, QStringLiteral("..")) << shown;
        ASSERT_LE(bytes.size(), 255) << shown;
        ASSERT_EQ(sys::decodedPath(bytes), result) << "split character " << shown;
        ASSERT_TRUE(std::all_of(result.begin(), result.end(), isSafeUnit)) << shown;
        ASSERT_FALSE(result.endsWith(u'.') || result.back().isSpace() || result.front().isSpace()) << shown;
        ASSERT_EQ(result.normalized(QString::NormalizationForm_C), result) << shown;
        // A second pass must change nothing. This catches steps that undo each other, such as a
        // cut that leaves a new blank at the end.
        ASSERT_EQ(sanitizedPathComponent(result), result) << "second pass " << shown;
    }
}

// After these letters and marks the boundary finder also reports breaks inside
// the surrogate pair of a following emoji; the cap falls exactly on one of them.
TEST(SanitizedPathComponentTest, CapNeverSplitsACodePointAfterCombiningScripts)
{
    const QString emoji = QString::fromUcs4(U"\U0001F600", 1);
    for (const QString& letterAndMark : {QStringLiteral("\u0E01\u0E34"), QStringLiteral("\u0915\u094D"),
                                         QStringLiteral("\u1780\u17D2"), QStringLiteral("\u1000\u103A"),
                                         QStringLiteral("\u0F40\u0F71")}) {
        // The letter and its mark take three bytes each, so the kept part has 246 + 6 = 252 bytes.
        // An emoji needs four and would reach 256, so none may remain, not even half of one.
        const QString kept = QStringLiteral("a").repeated(246) + letterAndMark;
        EXPECT_EQ(sanitizedPathComponent(kept + emoji.repeated(10)), kept) << letterAndMark.toStdString();
    }
}

} // namespace
} // namespace lv
