/*
 * Pins the rules for comparing and ordering names, the text form of UUIDs and the choice of the
 * state folder. Name keys only answer whether two names count as the same, while
 * compareUnicodeScalars and sortByUnicodeScalars give an order in which case matters.
 */
#include "platform/core/statefolder.h"
#include "platform/core/text.h"

#include <gtest/gtest.h>

#include <QDir>

namespace lv {
namespace {

TEST(TextTest, NameKeysIgnoreCaseAndComposition)
{
    // Only equality of the keys is checked, not their form. Case folding may change the length, as
    // the sharp s matches "SS", but accents still tell names apart.
    const struct {
        QString a;
        QString b;
        bool same;
    } cases[] = {
        {QString::fromUtf8("Caf\u00e9"), QString::fromUtf8("CAFE\u0301"), true},
        {QStringLiteral("Stra\u00dfe"), QStringLiteral("STRASSE"), true},
        {QStringLiteral("IMG_1.JPG"), QStringLiteral("img_1.jpg"), true},
        {QStringLiteral("a"), QStringLiteral("b"), false},
        {QStringLiteral("\u00e9"), QStringLiteral("e"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameComparisonKey(c.a) == nameComparisonKey(c.b), c.same) << c.a.toStdString();
}

TEST(TextTest, OrdersByUnicodeScalarsOfTheComposedForm)
{
    const struct {
        QString a;
        QString b;
        int order;
    } cases[] = {
        // U+FF5E sorts below U+1F600 by scalar, above it by UTF-16 code unit.
        {QStringLiteral("\uff5e"), QString::fromUcs4(U"\U0001F600"), -1},
        {QStringLiteral("e\u0301"), QStringLiteral("\u00e9"), 0},
        {QStringLiteral("ab"), QStringLiteral("a"), 1},
        {QStringLiteral("B"), QStringLiteral("a"), -1},
        // Composed, the accented letter sorts above "f"; its code units would not.
        {QStringLiteral("f"), QStringLiteral("e\u0301"), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareUnicodeScalars(c.a, c.b), c.order) << c.a.toStdString();
        EXPECT_EQ(compareUnicodeScalars(c.b, c.a), -c.order) << c.a.toStdString();
    }
}

TEST(TextTest, SortsListsByUnicodeScalarsOfTheComposedForm)
{
    const struct {
        QStringList texts;
        QStringList sorted;
    } cases[] = {
        {{u"b"_qs, u"B"_qs, u"a"_qs, u"ab"_qs, u"a"_qs}, {u"B"_qs, u"a"_qs, u"a"_qs, u"ab"_qs, u"b"_qs}},
        {{u"f"_qs, u"e\u0301"_qs, u"e"_qs, QString::fromUcs4(U"\U0001F600"), u"\uff5e"_qs},
         {u"e"_qs, u"f"_qs, u"e\u0301"_qs, u"\uff5e"_qs, QString::fromUcs4(U"\U0001F600")}},
    };
    // Taken by value because the sort works in place and the table is const.
    for (auto c : cases) {
        sortByUnicodeScalars(c.texts);
        EXPECT_EQ(c.texts, c.sorted);
    }
}

TEST(TextTest, UuidTextIsUpperCaseWithoutBraces)
{
    // QUuid's own toString gives lower case in braces.
    EXPECT_EQ(uuidText(QUuid("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
}

TEST(StateFolderTest, UsesAnAbsoluteDataHomeOrTheDefault)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const struct {
        const char* dataHome;
        QString expected;
    } cases[] = {
        {"/tmp/data", QStringLiteral("/tmp/data/com.lumvale.app")},
        {"", QDir::homePath() + "/.local/share/com.lumvale.app"},
        {"relative/data", QDir::homePath() + "/.local/share/com.lumvale.app"},
    };
    for (const auto& c : cases) {
        // The variable changes between calls within one process, so stateRootFolder has to read it
        // each time and must not keep an earlier answer.
        qputenv("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(stateRootFolder(), c.expected) << c.dataHome;
    }
    qputenv("XDG_DATA_HOME", previous);
}

} // namespace
} // namespace lv
