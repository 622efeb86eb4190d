/*
 * Checks the JSON codec by pushing values through its layers and comparing what comes out. A typed
 * value becomes a tree with toJson, the tree becomes bytes with encode, and decode and fromJson
 * lead back; roundTrip chains all four steps. Shade and Sample stand in for an application's own
 * enum and record, so the codec's handling of user types is exercised along with the built-in
 * ones. Other tests fix the exact bytes written, and the error type thrown at each layer for input
 * that does not fit.
 */
#include "platform/core/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace lv {
namespace {

enum class Shade { light, dark };

QString toRawValue(Shade shade)
{
    return shade == Shade::light ? QStringLiteral("light") : QStringLiteral("dark");
}

// The unused tag argument carries the target type, because C++ cannot overload on the return type
// alone. Any text but the two raw names gives nullopt, so "purple" decoded as a Shade must end in
// a DecodingError.
std::optional<Shade> fromRawValue(std::type_identity<Shade>, QStringView raw)
{
    if (raw == u"light")
        return Shade::light;
    if (raw == u"dark")
        return Shade::dark;
    return std::nullopt;
}

// A record with every kind of field and a payload enum.
struct Sample {
    QString name;
    std::optional<qint64> size;
    Shade shade = Shade::light;
    QList<QUuid> ids;
    QHash<QString, int> counts;
    std::optional<QString> note;

    QJsonValue toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("name"), name);
        json::putOptional(object, QStringLiteral("size"), size);
        json::put(object, QStringLiteral("shade"), shade);
        json::put(object, QStringLiteral("ids"), ids);
        json::put(object, QStringLiteral("counts"), counts);
        json::putOptional(object, QStringLiteral("note"), note);
        return object;
    }
    static Sample fromJson(const QJsonValue& value)
    {
        const QJsonObject object = json::asObject(value);
        // Aggregate initialization goes by position, so these reads must stay in the order in
        // which the fields are declared. Braces also evaluate from left to right, so the first bad
        // field is the one that throws.
        return Sample{json::required<QString>(object, u"name"),     json::optional<qint64>(object, u"size"),
                      json::required<Shade>(object, u"shade"),      json::required<QList<QUuid>>(object, u"ids"),
                      json::required<QHash<QString, int>>(object, u"counts"), json::optional<QString>(object, u"note")};
    }
    // Compares every field, which is what lets a round trip notice a single lost or altered
    // member.
    friend bool operator==(const Sample&, const Sample&) = default;
};

template <class T>
T roundTrip(const T& value, json::Style style = json::Style::compact)
{
    // Goes all the way to bytes and back rather than stopping at the tree, so escaping and number
    // formatting are covered too.
    return json::fromJson<T>(json::decode(json::encode(json::toJson(value), style)));
}

TEST(JsonTest, ValuesSurviveEncodingAndDecoding)
{
    const QUuid id = QUuid::createUuid();
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. Passing
    // through a double would turn it into 9007199254740992 and fail the comparison.
    const Sample full{QStringLiteral("a/b \"c\" \\ é\n"), 9007199254740993, Shade::dark, {id}, {{"x", -3}}, "n"};
    const Sample sparse{QStringLiteral("plain"), std::nullopt, Shade::light, {}, {}, std::nullopt};
    for (const json::Style style : {json::Style::compact, json::Style::prettySorted}) {
        EXPECT_EQ(roundTrip(full, style), full);
        EXPECT_EQ(roundTrip(sparse, style), sparse);
    }
    EXPECT_EQ(roundTrip(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max());
    EXPECT_EQ(roundTrip(std::numeric_limits<qint64>::min()), std::numeric_limits<qint64>::min());
    // The largest quint64 that can be written is the qint64 maximum; the full quint64 range is
    // refused in ValuesJsonCannotHoldAreEncodingErrors.
    EXPECT_EQ(roundTrip(quint64(std::numeric_limits<qint64>::max())), quint64(std::numeric_limits<qint64>::max()));
    // The sum is 0.30000000000000004, not 0.3, so it survives only if enough digits are written.
    EXPECT_EQ(roundTrip(0.1 + 0.2), 0.1 + 0.2);
    // The explicit length of 9 is needed because the data starts with a zero byte, where a length
    // taken from the C string would stop.
    EXPECT_EQ(roundTrip(QByteArray("\x00\xff binary", 9)), QByteArray("\x00\xff binary", 9));
    EXPECT_EQ(roundTrip(QSet<QString>{"a", "b"}), (QSet<QString>{"a", "b"}));
    // The "b" keeps U+D83D and U+DE00 apart; side by side they would form a valid pair, U+1F600,
    // and no longer test lone surrogates.
    const QString loneSurrogates = QStringLiteral("a") + QChar(0xDCFF) + QChar(0xD83D) + QStringLiteral("b") + QChar(0xDE00);
    EXPECT_EQ(roundTrip(loneSurrogates), loneSurrogates);
    EXPECT_EQ(roundTrip(QMap<QString, bool>{{"k", true}}), (QMap<QString, bool>{{"k", true}}));
    EXPECT_EQ(roundTrip(std::optional<int>()), std::nullopt);
    // A ReferenceDate is written as a plain number and keeps its fraction. A bare Date is written
    // as ISO 8601 text in whole seconds, so the next check uses a value without a fraction.
    EXPECT_EQ(roundTrip(json::ReferenceDate{Date(736123456.0001234)}).date, Date(736123456.0001234));
    EXPECT_EQ(roundTrip(Date(736123456)), Date(736123456));
}

TEST(JsonTest, WritesTheDocumentedForms)
{
    const QUuid id("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}");
    // Bytes are compared here, not trees, so key order, spacing, escapes and letter case all
    // count. A change in any of them breaks a case even if the result still parses to the same
    // value.
    const struct {
        QJsonValue value;
        json::Style style;
        QByteArray expected;
    } cases[] = {
        {QJsonObject{{"path", "/a/b"}}, json::Style::compact, R"({"path":"\/a\/b"})"},
        {QJsonObject{{"b", 1}, {"a", QJsonArray{true, QJsonValue()}}}, json::Style::compact, R"({"a":[true,null],"b":1})"},
        {QJsonObject{{"b", 1}, {"a", QJsonObject{{"c", "x"}}}, {"e", QJsonArray()}}, json::Style::prettySorted,
         "{\n  \"a\" : {\n    \"c\" : \"x\"\n  },\n  \"b\" : 1,\n  \"e\" : []\n}"},
        {json::toJson(Shade::dark), json::Style::compact, R"("dark")"},
        {json::caseObject("idle"), json::Style::compact, R"({"idle":{}})"},
        {json::caseObject("failed", "disk"), json::Style::compact, R"({"failed":{"_0":"disk"}})"},
        {json::toJson(id), json::Style::compact, R"("3F2504E0-4F89-11D3-9A0C-0305E82C3301")"},
        {json::toJson(Date(0)), json::Style::compact, R"("2001-01-01T00:00:00Z")"},
        {json::toJson(json::ReferenceDate{Date(12.5)}), json::Style::compact, "12.5"},
        {json::toJson(qint64(9007199254740993)), json::Style::compact, "9007199254740993"},
        {QString("tab\tbell\x07"), json::Style::compact, R"("tab\tbell\u0007")"},
        // A file name byte that is not UTF-8 is kept as a lone surrogate.
        {QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral("/\u00e9"), json::Style::compact, "\"caf\\udce9\\/\xc3\xa9\""},
        // By scalar value U+FF5E sorts before U+1F600, though not by UTF-16 code unit.
        {QJsonObject{{QString::fromUcs4(U"\U0001F600"), 1}, {QStringLiteral("\uff5e"), 2}}, json::Style::compact,
         "{\"\uff5e\":2,\"\U0001F600\":1}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::encode(c.value, c.style), c.expected);
}

TEST(JsonTest, ReadsSlashInBothFormsAndIgnoresUnknownKeys)
{
    // Both spellings of the slash must give the same string, and the "extra" key must be passed
    // over whatever type its value has.
    for (const QByteArray text : {R"({"p":"\/a\/b","extra":[1]})", R"({"p":"/a/b","extra":{}})"})
        EXPECT_EQ(json::required<QString>(json::decode(text).toObject(), u"p"), "/a/b");
}

TEST(JsonTest, WrongTypesAndBadTextAreDecodingErrors)
{
    // Each text is valid JSON, so the failure has to come from the conversion. The integers sit
    // just outside their targets: 3000000000 is above the int maximum of 2147483647, and
    // 18446744073709551615 fits a quint64 but not the signed 64-bit range the codec accepts.
    const struct {
        const char* text;
        std::function<void(const QJsonValue&)> decode;
    } cases[] = {
        {R"("1")", [](const QJsonValue& v) { json::fromJson<int>(v); }},
        {"1.5", [](const QJsonValue& v) { json::fromJson<qint64>(v); }},
        {"3000000000", [](const QJsonValue& v) { json::fromJson<int>(v); }},
        {"-1", [](const QJsonValue& v) { json::fromJson<quint64>(v); }},
        {"18446744073709551615", [](const QJsonValue& v) { json::fromJson<quint64>(v); }},
        {"1", [](const QJsonValue& v) { json::fromJson<bool>(v); }},
        {"true", [](const QJsonValue& v) { json::fromJson<double>(v); }},
        {"null", [](const QJsonValue& v) { json::fromJson<QString>(v); }},
        {R"("nope")", [](const QJsonValue& v) { json::fromJson<QUuid>(v); }},
        {R"("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")", [](const QJsonValue& v) { json::fromJson<QUuid>(v); }},
        {R"("***")", [](const QJsonValue& v) { json::fromJson<QByteArray>(v); }},
        {R"("purple")", [](const QJsonValue& v) { json::fromJson<Shade>(v); }},
        {R"(["a",1])", [](const QJsonValue& v) { json::fromJson<QList<QString>>(v); }},
        {R"({"a":"1"})", [](const QJsonValue& v) { json::fromJson<QHash<QString, int>>(v); }},
        {R"("2024-05-01T10:00:00.5Z")", [](const QJsonValue& v) { json::fromJson<Date>(v); }},
        {R"("12")", [](const QJsonValue& v) { json::fromJson<json::ReferenceDate>(v); }},
        {R"({"a":{},"b":{}})", [](const QJsonValue& v) { json::readCase(v); }},
        {R"({"a":1})", [](const QJsonValue& v) { json::readCase(v); }},
        {R"("a")", [](const QJsonValue& v) { json::readCase(v); }},
        {R"({"name":"x","shade":"dark","ids":["zz"],"counts":{}})", [](const QJsonValue& v) { Sample::fromJson(v); }},
        {R"({"name":"x","shade":"dark","ids":[],"counts":{},"size":"1"})", [](const QJsonValue& v) { Sample::fromJson(v); }},
        {R"({"shade":"dark","ids":[],"counts":{}})", [](const QJsonValue& v) { Sample::fromJson(v); }},
    };
    // The parse also runs inside the expectation, so a malformed text in the table would pass
    // without ever reaching its conversion.
    for (const auto& c : cases)
        EXPECT_THROW(c.decode(json::decode(c.text)), json::DecodingError) << c.text;
    // These fail in the parser itself: empty text, an unclosed object, a trailing comma, a second
    // value after the first, and single quotes.
    for (const char* text : {"", "{", R"({"a":1,})", "[1] 2", "{'a':1}"})
        EXPECT_THROW(json::decode(text), json::DecodingError) << text;
}

TEST(JsonTest, ReadsCasesWithAndWithoutPayload)
{
    const json::Case plain = json::readCase(json::decode(R"({"idle":{}})"));
    EXPECT_EQ(plain.name, "idle");
    EXPECT_FALSE(plain.payload);
    // An empty case object is readable by itself; the error comes only when the caller insists on
    // a payload.
    EXPECT_THROW(json::requiredPayload(plain), json::DecodingError);
    const json::Case full = json::readCase(json::decode(R"({"failed":{"_0":42}})"));
    EXPECT_EQ(full.name, "failed");
    EXPECT_EQ(json::fromJson<int>(json::requiredPayload(full)), 42);
}

TEST(JsonTest, ValuesJsonCannotHoldAreEncodingErrors)
{
    EXPECT_THROW(json::toJson(std::numeric_limits<double>::quiet_NaN()), json::EncodingError);
    EXPECT_THROW(json::toJson(std::numeric_limits<quint64>::max()), json::EncodingError);
    // Building the QJsonValue directly goes around the check in toJson, so encode has to catch
    // non-finite numbers on its own.
    EXPECT_THROW(json::encode(QJsonValue(std::numeric_limits<double>::infinity())), json::EncodingError);
}

} // namespace
} // namespace lv
