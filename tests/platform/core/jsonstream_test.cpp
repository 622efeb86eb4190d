/*
 * Holds the streaming JSON reader and writer to the behaviour of the tree codec, which serves as
 * the reference. Reading tests pass the same text to json::decode and to readStream, then compare
 * the values or expect both to refuse. Streamed values are handled inside a visitor callback,
 * either whole, member by member, or through a member list that several threads may visit at once.
 * Writing tests build output piece by piece and compare its bytes with json::encode of the
 * equivalent tree.
 */
#include "platform/core/jsonstreamreader.h"
#include "platform/core/jsonstreamwriter.h"
#include "platform/core/parallelparts.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

namespace lv {
namespace {

QJsonValue streamedTree(const QByteArray& text)
{
    QJsonValue result;
    // The value is turned into an independent tree inside the callback, so nothing of the stream
    // is used after readStream returns.
    json::readStream(text, [&result](json::StreamValue& value) { result = value.toJsonValue(); });
    return result;
}

// The stream must read every document exactly as the tree parser does.
TEST(JsonStreamTest, ReadsWhatTheTreeParserReads)
{
    // The integers cover both ends of the qint64 range, and "above" is one past its maximum, where
    // both readers must switch to the same other representation. Duplicate keys are included
    // because both readers must settle on the same entry.
    const QByteArray cases[] = {
        R"({"a":{"b":[1,-2,3.5,true,false,null,"x"]},"c":{}})",
        R"([])",
        " \n\t{ \"spaced\" : [ 1 , 2 ] }\r\n",
        R"({"max":9223372036854775807,"min":-9223372036854775808,"above":9223372036854775808})",
        R"({"exp":1e3,"frac":0.1,"negZero":-0.0,"small":5e-324})",
        R"({"slash":"a\/b","plain":"a/b","escapes":"\"\\\b\f\n\r\t\u0001"})",
        "{\"unicode\":\"\\u00e9\\ud83d\\ude00 \xc3\xa9\xf0\x9f\x98\x80\"}",
        // Lone surrogates: the bytes of file names that are not UTF-8.
        R"({"caf\udce9":["a\udcff\"b" , "\ud83d"],"next":"x"})",
        R"({"dup":1,"dup":2})",
        R"({"deep":[[[[{"x":[{}]}]]]]})",
    };
    for (const QByteArray& text : cases)
        EXPECT_EQ(streamedTree(text), json::decode(text)) << text.toStdString();
}

TEST(JsonStreamTest, ReadsIntegersBeyondSixtyFourBitsAsDoubles)
{
    const QJsonValue value = streamedTree(R"([123456789012345678901234567890,-9223372036854775809])");
    EXPECT_TRUE(value[0].isDouble());
    EXPECT_DOUBLE_EQ(value[0].toDouble(), 1.2345678901234568e29);
    EXPECT_THROW(json::fromJson<qint64>(value[0]), json::DecodingError);
    // -9223372036854775809 is one below the qint64 minimum. Doubles are more than one apart at
    // that size, so it rounds to exactly -2^63.
    EXPECT_DOUBLE_EQ(value[1].toDouble(), -9223372036854775808.0);
}

TEST(JsonStreamTest, RefusesWhatTheTreeParserRefuses)
{
    // The list mixes broken structure, text after the document, bad literals, bytes 0xFF 0xFE that
    // can never occur in UTF-8, and 1e999, which is beyond the largest double of about 1.8e308.
    const QByteArray cases[] = {
        "",
        "   ",
        R"({"a":1)",
        R"({"a":1} {"b":2})",
        R"({"a":1}x)",
        R"({"a":tru})",
        R"({"a":01})",
        R"({"a":1,})",
        R"({'a':1})",
        R"({"a":"unterminated})",
        "{\"a\":\"\xff\xfe\"}",
        R"({"a":1e999})",
    };
    // Running both parsers on each text also proves that the reference still refuses it; the label
    // says which one failed.
    for (const QByteArray& text : cases) {
        EXPECT_THROW(json::decode(text), json::DecodingError) << "tree: " << text.toStdString();
        EXPECT_THROW(streamedTree(text), json::DecodingError) << "stream: " << text.toStdString();
    }
}

TEST(JsonStreamTest, ChecksMembersTheVisitorLeavesUnread)
{
    QStringList seen;
    const auto readOnlyA = [&seen](const QByteArray& text) {
        json::readStream(text, [&seen](json::StreamValue& value) {
            value.forEachMember([&seen](QByteArrayView key, json::StreamValue& member) {
                seen.append(QString::fromUtf8(key));
                // Only "a" is decoded. The other members are left untouched on purpose, so that
                // the reader has to step over them by itself.
                if (key == "a") {
                    EXPECT_EQ(member.decode<int>(), 1);
                }
            });
        });
    };
    readOnlyA(R"({"a":1,"skipped":{"deep":[1,{"x":null}]},"z":"last"})");
    EXPECT_EQ(seen, (QStringList{"a", "skipped", "z"}));
    // The broken literal "nul" lies in a member the visitor never reads, yet the document must
    // still be refused. The next text is valid JSON, but its top level is an array and has no
    // members to visit.
    EXPECT_THROW(readOnlyA(R"({"a":1,"skipped":[1,2,nul]})"), json::DecodingError);
    EXPECT_THROW(readOnlyA(R"([{"a":1}])"), json::DecodingError);
}

// An object read through members(), each member visited as a tree; visits
// happen on parts threads at once.
QJsonObject listedTree(const QByteArray& text, int parts = 1)
{
    QJsonObject object;
    json::readStream(text, [&object, parts](json::StreamValue& value) {
        const json::StreamMembers members = value.members();
        // Sized before the threads start, so the vector never reallocates and each visit writes
        // only to its own slot. That makes a lock unnecessary.
        std::vector<QJsonValue> values(size_t(members.size()));
        runPartsInParallel(parts, [&](int part) {
            // A part ends where the next one starts, so neighbouring parts neither overlap nor
            // leave a gap.
            const qsizetype end = partStart(members.size(), part + 1, parts);
            for (qsizetype index = partStart(members.size(), part, parts); index < end; ++index)
                members.visit(index, [&](json::StreamValue& member) { values[size_t(index)] = member.toJsonValue(); });
        });
        // Listing does not throw by itself when the text breaks off midway; the error is kept
        // until asked for here. Without this call, a document with a broken tail would come back
        // as a shorter object.
        members.throwListingError();
        // The object is filled on the calling thread once the parts are done, because QJsonObject
        // may not be modified from several threads at once. Inserting in listing order lets the
        // last duplicate win: {"dup":1,"dup":{"x":2}} keeps {"x":2}, as the tree parser does.
        for (qsizetype index = 0; index < members.size(); ++index)
            object.insert(QString::fromUtf8(members.key(index)), values[size_t(index)]);
    });
    return object;
}

TEST(JsonStreamTest, ListsMembersThatDecodeAsTheTreeParserReadsThem)
{
    QByteArray many = "{";
    // Each pass adds one member and its comma, for example "k7":{"n":7,"a":[7,"x\/y",null]}, and
    // the member after the loop closes the object without a trailing comma. This gives 501 members
    // to spread over the parts.
    for (int index = 0; index < 500; ++index)
        many += QStringLiteral(R"("k%1":{"n":%1,"a":[%1,"x\/y",null]},)").arg(index).toUtf8();
    many += R"("last":"\u00e9"})";
    const QByteArray cases[] = {
        R"({"a":{"b":[1,-2,3.5,true,false,null,"x"]},"c":{}})",
        " \n\t{ \"spaced\" : [ 1 , 2 ] , \"n\" : 5 }\r\n",
        R"({"n":-5,"d":1.5,"t":true,"f":false,"z":null,"s":"caf\udce9","e":""})",
        R"({"dup":1,"dup":{"x":2}})",
        R"({})",
        many,
    };
    for (const QByteArray& text : cases) {
        // With four parts, the small documents have fewer members than parts, so empty ranges are
        // covered as well.
        for (const int parts : {1, 4})
            EXPECT_EQ(QJsonValue(listedTree(text, parts)), json::decode(text)) << parts << ' ' << text.left(80).toStdString();
    }
}

TEST(JsonStreamTest, ListedMembersRefuseWhatTheTreeParserRefuses)
{
    // An array at the top is valid JSON, but members() needs an object. Errors inside a member,
    // such as 01 or a trailing comma, must come out of its visit or out of the listing error.
    const QByteArray cases[] = {
        R"([1])",
        R"({"a":1)",
        R"({"a":1} {"b":2})",
        R"({"a":tru})",
        R"({"a":[1,2,nul]})",
        R"({"a":{"b":01}})",
        R"({"a":1,})",
        R"({"a":{"b":1,}})",
        R"({"a":"unterminated})",
        "{\"a\":[\"\xff\xfe\"]}",
    };
    for (const QByteArray& text : cases)
        EXPECT_THROW(listedTree(text), json::DecodingError) << text.toStdString();
}

// Every listed member's own error lies before the one that ended the listing.
TEST(JsonStreamTest, ListingStopsAtItsErrorAfterTheMembersBeforeIt)
{
    bool listed = false;
    const auto visit = [&listed](json::StreamValue& value) {
        const json::StreamMembers members = value.members();
        // The comma missing after "b" ends the listing, so "d" is not counted. The assertion
        // leaves the visitor at once on a wrong count, before index 1 is used.
        ASSERT_EQ(members.size(), 2);
        EXPECT_EQ(members.key(1), "b");
        // "one" is not an int, so this visit fails alone; the member after it must still be
        // readable.
        EXPECT_THROW(members.visit(0, [](json::StreamValue& member) { member.decode<int>(); }), json::DecodingError);
        members.visit(1, [](json::StreamValue& member) { EXPECT_EQ(member.toJsonValue(), json::decode(R"({"c":2})")); });
        // Set before the kept error is thrown. It proves that the exception seen outside came
        // after all the checks above, not from an earlier failure.
        listed = true;
        members.throwListingError();
    };
    EXPECT_THROW(json::readStream(R"({"a":"one","b":{"c":2} "d":3})", visit), json::DecodingError);
    EXPECT_TRUE(listed);
}

TEST(JsonStreamTest, DecodesMapsEntryByEntryWithTheCodecsErrors)
{
    // The repeated "x" must resolve as in the tree, where the later entry wins, so the map holds x
    // = 3 and y = 2.
    const QByteArray good = R"({"x":1,"y":2,"x":3})";
    QHash<QString, int> map;
    json::readStream(good, [&map](json::StreamValue& value) { map = json::decodeStreamedMap<QHash<QString, int>>(value); });
    EXPECT_EQ(map, json::fromJson<decltype(map)>(json::decode(good)));

    const QByteArray names = R"({"a":"caf\udce9","b":"plain"})";
    QHash<QString, QString> texts;
    json::readStream(names, [&texts](json::StreamValue& value) { texts = json::decodeStreamedMap<QHash<QString, QString>>(value); });
    EXPECT_EQ(texts, json::fromJson<decltype(texts)>(json::decode(names)));

    const QByteArray bad = R"({"x":1,"y":"two"})";
    // Declared outside the try block so the streamed message can be compared with the tree's
    // message further down. Equal descriptions mean that callers cannot tell from an error which
    // path decoded the map.
    QString streamedError;
    try {
        json::readStream(bad, [](json::StreamValue& value) { json::decodeStreamedMap<QHash<QString, int>>(value); });
    } catch (const json::DecodingError& error) {
        streamedError = error.description();
    }
    try {
        json::fromJson<QHash<QString, int>>(json::decode(bad));
        FAIL() << "the tree decode accepted a string for an integer";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(streamedError, error.description());
    }
}

TEST(JsonStreamTest, ReadsTextInPlaceWhenItsBufferHasRoomAndCopiesOtherwise)
{
    QByteArray roomy = R"({"k":"v"})";
    // Reserving leaves spare capacity behind the text. The fromRawData array below only points at
    // the literal and owns no room beyond its five bytes, which covers the other path.
    roomy.reserve(roomy.size() + 64);
    const QByteArray tight = QByteArray::fromRawData("[1,2]", 5);
    EXPECT_EQ(streamedTree(roomy), json::decode(roomy));
    EXPECT_EQ(streamedTree(tight), json::decode(tight));
}

TEST(JsonStreamTest, WritesTheBytesOfTheWholeTree)
{
    // U+1F600 sorts after U+FFFD by scalar value, before it by UTF-16 code unit.
    const QHash<QString, QMap<QString, qint64>> map{
        {QStringLiteral("b/c"), {{"z", 1}, {"a", -2}}},
        {QStringLiteral("\U0001F600"), {}},
        {QStringLiteral("\uFFFD"), {{"q\"", 3}}},
        {QStringLiteral("a"), {{"exact", 9007199254740993}}},
    };
    json::StreamWriter writer;
    json::writeStreamedMap(writer, map);
    // QHash has no fixed order, so the writer has to sort. The keys must come out as a, b/c,
    // U+FFFD, U+1F600; comparing UTF-16 units would put the last one first of the two, since
    // 0xD83D is less than 0xFFFD.
    EXPECT_EQ(writer.take(), json::encode(json::toJson(map)));

    json::StreamWriter nested;
    nested.beginObject();
    nested.key(QStringLiteral("inner"));
    nested.beginObject();
    nested.endObject();
    // member() writes key and value together, whereas key() must be followed by a value, an object
    // or an array.
    nested.member(QStringLiteral("list"), QList<int>{1, 2});
    nested.endObject();
    EXPECT_EQ(nested.take(), R"({"inner":{},"list":[1,2]})");
    // Taking the output empties the writer, so a second take returns nothing.
    EXPECT_EQ(nested.take(), QByteArray());

    json::StreamWriter pretty(json::Style::prettySorted);
    pretty.beginObject();
    pretty.key(QStringLiteral("map"));
    // The map is written one level deep here, so its indentation has to follow the writer's
    // nesting rather than start at the margin. The empty array and object below check the forms
    // that have no lines inside.
    json::writeStreamedMap(pretty, map);
    pretty.key(QStringLiteral("rows"));
    pretty.beginArray();
    pretty.value(json::toJson(map));
    pretty.beginArray();
    pretty.endArray();
    pretty.value(QJsonObject());
    pretty.endArray();
    pretty.endObject();
    const QJsonObject tree{{QStringLiteral("map"), json::toJson(map)},
                           {QStringLiteral("rows"), QJsonArray{json::toJson(map), QJsonArray(), QJsonObject()}}};
    EXPECT_EQ(pretty.take(), json::encode(tree, json::Style::prettySorted));

    // These mix runs of plain ASCII with characters that need an escape, multi-byte characters, a
    // real surrogate pair and lone surrogates, so that changes from one kind to another within a
    // string are covered.
    const QString texts[] = {
        QString(),
        QStringLiteral("plain ASCII"),
        QStringLiteral("a/b\\c\"d\b\f\n\r\t\x01\x1F\x7F"),
        QStringLiteral("ASCII, then \u00E9\u65E5\U0001F600/\n"),
        QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" and ") + QChar(0xDC80) + QStringLiteral("\u00E9"),
    };
    for (const QString& text : texts) {
        json::StreamWriter scalars;
        scalars.beginObject();
        // The keys i, o, s, z are handed over in sorted order, which is the order the tree encoder
        // writes. An empty optional is expected as null, not as a missing member.
        scalars.member(u"i", std::numeric_limits<qint64>::min());
        scalars.member(u"o", std::optional<bool>(false));
        scalars.member(u"s", text);
        scalars.member(u"z", std::optional<int>());
        scalars.endObject();
        const QJsonObject tree{
            {"i", std::numeric_limits<qint64>::min()}, {"o", false}, {"s", text}, {"z", QJsonValue()}};
        EXPECT_EQ(scalars.take(), json::encode(tree)) << text.toStdString();
    }

    json::StreamWriter failing;
    failing.beginObject();
    EXPECT_THROW(failing.member(QStringLiteral("nan"), std::nan("")), json::EncodingError);
}

TEST(JsonStreamTest, WritesNumbersAsTheTreeDoes)
{
    // From 2^53 on, doubles are 2 apart, so not every integer has its own double. The values
    // around this point test where whole numbers might change form.
    const double twoToThe53 = 9007199254740992.0;
    std::vector<double> numbers{0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                800000000.0,
                                800000030.5,
                                -756000000.25,
                                1e-4,
                                1e-7,
                                5e-324,
                                1e15,
                                1e16,
                                1e20,
                                12345678901234567890.0,
                                123456789012345678.0,
                                twoToThe53,
                                -twoToThe53,
                                std::nextafter(twoToThe53, 0.0),
                                twoToThe53 + 2,
                                std::nextafter(twoToThe53, 0.0) + 0.5,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest()};
    // Dates near now with milliseconds, and arbitrary bit patterns.
    std::mt19937_64 random(7);
    // The generator has a fixed seed, so its bit patterns are the same on each run and a failure
    // can be repeated.
    std::uniform_real_distribution<double> dates(0.0, 2e9);
    for (int index = 0; index < 20000; ++index) {
        // Rounds to milliseconds: 1234.56789 becomes 1234568 / 1000 = 1234.568. The next line adds
        // a date with its full fraction.
        numbers.push_back(std::round(dates(random) * 1000) / 1000);
        numbers.push_back(dates(random));
        const quint64 bits = random();
        double arbitrary = 0;
        // Copying the bytes reinterprets the bits without breaking the aliasing rules. Patterns
        // that give NaN or infinity are dropped below, because encoding them throws.
        std::memcpy(&arbitrary, &bits, sizeof arbitrary);
        if (std::isfinite(arbitrary))
            numbers.push_back(arbitrary);
    }
    for (const double number : numbers) {
        json::StreamWriter writer;
        writer.write(number);
        // Asserts rather than expects, so one formatting error stops the test instead of reporting
        // thousands of values. Seventeen significant digits are enough to identify a double
        // exactly.
        ASSERT_EQ(writer.take(), json::encode(json::toJson(number))) << std::setprecision(17) << number;
        json::StreamWriter date(json::Style::prettySorted);
        date.write(json::ReferenceDate{Date(number)});
        ASSERT_EQ(date.take(), json::encode(json::toJson(json::ReferenceDate{Date(number)}), json::Style::prettySorted));
    }
    json::StreamWriter failing;
    EXPECT_THROW(failing.write(std::numeric_limits<double>::infinity()), json::EncodingError);
}

} // namespace
} // namespace lv
