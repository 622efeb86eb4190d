/*
 * Converts between JSON text, Qt's JSON values and typed C++ values, and throws on a mismatch
 * instead of substituting a default. On the way out, a Codec builds a QJsonValue and Writer walks
 * it recursively, appending bytes to one buffer. On the way in, decode parses the text and the
 * Codecs check type and range before converting. Errors met inside nested values are rethrown with
 * the key or index in front, so the final message reads as a path to the bad value.
 */
#include "platform/core/json.h"
#include "platform/core/jsonkeyorder.h"

#include "platform/core/text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace lv::json {

namespace {

// 2^63: the first double outside the signed 64-bit range.
constexpr double kTwoToThe63 = 9223372036854775808.0;

// Words for the "Expected ..., found ..." messages; an undefined value, such as a lookup that
// found no key, reads as "nothing".
const char* typeName(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "a boolean";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

// The cast matters where char is signed: without it the bytes of multi-byte UTF-8 characters would
// be negative, count as below 0x20 and be escaped.
bool needsEscape(char c)
{
    return c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20;
}

void appendEscape(QByteArray& out, char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '/':
        out += "\\/";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
}

// Runs that need no escape are appended whole.
void appendEscapedUtf8(QByteArray& out, QByteArrayView utf8)
{
    // Start of the run not yet copied. It moves past a character once that has been escaped, and
    // the append after the loop writes the last run.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (!needsEscape(c))
            continue;
        out.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        appendEscape(out, c);
    }
    out.append(utf8.constData() + plain, utf8.size() - plain);
}

// A lone surrogate has no UTF-8 form (toUtf8 makes it "?"): it is written
// as its \u escape, which reads back as it was. File names keep their bytes
// that are not UTF-8 as such surrogates (sys::decodedPath).
void appendUnicode(QByteArray& out, QStringView text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A proper pair stays in the current run, and the extra step skips its low half, which
        // would otherwise be taken for a lone surrogate on the next pass.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendEscapedUtf8(out, text.sliced(start, i - start).toUtf8());
            // Surrogates lie in D800...DFFF, so the hex form has four digits without padding.
            out += "\\u" + QByteArray::number(unit, 16);
            start = i + 1;
        }
    }
    appendEscapedUtf8(out, text.sliced(start).toUtf8());
}

// Recursive writer over a caller-owned buffer, which must outlive it. m_depth counts the open
// brackets plus the starting depth, and open and close must stay paired for the indentation to
// hold.
class Writer {
public:
    Writer(QByteArray& out, Style style, int depth)
        : m_pretty(style == Style::prettySorted)
        , m_depth(depth)
        , m_out(out)
    {
    }

    void write(const QJsonValue& value)
    {
        switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            m_out += "null";
            break;
        case QJsonValue::Bool:
            m_out += value.toBool() ? "true" : "false";
            break;
        case QJsonValue::Double:
            writeNumber(value);
            break;
        case QJsonValue::String:
            writeString(value.toString());
            break;
        case QJsonValue::Array:
            writeArray(value.toArray());
            break;
        case QJsonValue::Object:
            writeObject(value.toObject());
            break;
        }
    }

private:
    void writeNumber(const QJsonValue& value)
    {
        // A number held as an integer arrives here as LongLong and is printed exactly. Going
        // through double would round beyond 2^53: 9007199254740993 would come out as
        // 9007199254740992.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong) {
            m_out += QByteArray::number(variant.toLongLong());
            return;
        }
        const double number = value.toDouble();
        if (!std::isfinite(number))
            throw EncodingError(QStringLiteral("JSON cannot hold the number %1").arg(number));
        // The fewest digits that read back as the same double, so 0.1 is written as 0.1 and no
        // precision is lost.
        m_out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
    }

    void writeString(QStringView text) { detail::appendString(m_out, text); }

    void writeArray(const QJsonArray& array)
    {
        // Handled apart so that an empty array stays "[]" in the pretty style too; open and close
        // would put a line break between the brackets.
        if (array.isEmpty()) {
            m_out += "[]";
            return;
        }
        open('[');
        for (qsizetype i = 0; i < array.size(); ++i) {
            separate(i);
            write(array.at(i));
        }
        close(']');
    }

    void writeObject(const QJsonObject& object)
    {
        if (object.isEmpty()) {
            m_out += "{}";
            return;
        }
        // Sorted explicitly, since QJsonObject's own key order is by UTF-16 units and differs from
        // scalar order once surrogates appear.
        const QList<QString> keys = sortedKeys(object.keys());
        open('{');
        for (qsizetype i = 0; i < keys.size(); ++i) {
            separate(i);
            writeString(keys.at(i));
            m_out += m_pretty ? " : " : ":";
            write(object.value(keys.at(i)));
        }
        close('}');
    }

    void open(char bracket)
    {
        m_out += bracket;
        ++m_depth;
    }

    void close(char bracket)
    {
        // Lowered before the line break, so the closing bracket lines up with the line that opened
        // it rather than with the elements.
        --m_depth;
        newline();
        m_out += bracket;
    }

    // Called before an element: the comma belongs to the previous one, so none trails the last.
    void separate(qsizetype index)
    {
        if (index > 0)
            m_out += ',';
        newline();
    }

    void newline()
    {
        if (!m_pretty)
            return;
        m_out += '\n';
        // Two spaces per level. Pretty {"a":1} from depth 0 puts the key after two spaces and the
        // closing brace at the margin; from depth 1 these become four and two.
        m_out.append(m_depth * 2, ' ');
    }

    bool m_pretty;
    int m_depth;
    QByteArray& m_out;
};

} // namespace

// Decoding and encoding failures share one domain and are told apart by code, 1 here and 2 for
// EncodingError.
DecodingError::DecodingError(QString description)
    : ErrorBase(QString::fromLatin1(kJsonErrorDomain), 1, std::move(description))
{
}

EncodingError::EncodingError(QString description)
    : ErrorBase(QString::fromLatin1(kJsonErrorDomain), 2, std::move(description))
{
}

namespace detail {

void appendString(QByteArray& out, QStringView text)
{
    out += '"';
    // Leading ASCII, most of any record text, needs no UTF-8 conversion; its
    // runs without escapes are copied at once.
    const auto plainAscii = [](QChar c) { return c.unicode() < 0x80 && !needsEscape(static_cast<char>(c.unicode())); };
    // Index of the first unit not yet written. For a/bé the loop copies a, escapes the slash,
    // copies b and stops at é; everything from there on goes to appendUnicode.
    qsizetype ascii = 0;
    while (ascii < text.size() && text.at(ascii).unicode() < 0x80) {
        const qsizetype runEnd = std::find_if_not(text.begin() + ascii, text.end(), plainAscii) - text.begin();
        const qsizetype at = out.size();
        // Grown once for the whole run and then filled in place, one byte per ASCII unit.
        out.resize(at + runEnd - ascii);
        std::transform(text.begin() + ascii, text.begin() + runEnd, out.begin() + at,
                       [](QChar c) { return static_cast<char>(c.unicode()); });
        ascii = runEnd;
        // A run that stops at an ASCII unit stopped at one needing an escape. Consuming it here
        // guarantees progress even when the run itself was empty.
        if (ascii < text.size() && text.at(ascii).unicode() < 0x80)
            appendEscape(out, static_cast<char>(text.at(ascii++).unicode()));
    }
    if (ascii < text.size())
        appendUnicode(out, text.sliced(ascii));
    out += '"';
}

} // namespace detail

QByteArray encode(const QJsonValue& value, Style style)
{
    QByteArray out;
    encodeInto(out, value, style);
    return out;
}

// Bytes already in out are kept. If an EncodingError is thrown midway, the part written so far
// stays in the buffer; encode avoids that by using a local one.
void encodeInto(QByteArray& out, const QJsonValue& value, Style style, int depth)
{
    Writer(out, style, depth).write(value);
}

QJsonValue decode(QByteArrayView text)
{
    // Wrapped in an array so that scalars parse as well as objects and arrays.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped += '[';
    wrapped += text;
    wrapped += ']';
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // The offset is lowered by one to discount the added bracket, so it refers to the caller's
    // text.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("Invalid JSON at offset %1: %2").arg(error.offset - 1).arg(error.errorString()));
    const QJsonArray array = document.array();
    // The wrapping lets two wrong inputs parse: empty text becomes [] and 1,2 becomes an array of
    // two. The size check rejects both.
    if (array.size() != 1)
        throw DecodingError(QStringLiteral("Expected exactly one JSON value"));
    return array.at(0);
}

QList<QString> sortedKeys(QList<QString> keys)
{
    // Below U+D800 the UTF-16 order is the scalar order: the plain comparison does.
    const bool belowSurrogates = std::ranges::all_of(keys, [](const QString& key) {
        return std::ranges::all_of(key, [](QChar unit) { return unit.unicode() < 0xD800; });
    });
    if (belowSurrogates) {
        // QString's own operator compares UTF-16 units, which agrees with compareKeys for such
        // keys and costs less.
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return compareKeys(a, b) < 0; });
    return keys;
}

int compareKeys(QStringView a, QStringView b)
{
    // UTF-16 units moved into the order of the scalar values they encode:
    // surrogates (U+10000 and above) after U+E000...U+FFFF.
    const auto scalarOrder = [](char16_t unit) -> char16_t {
        // Three ranges are mapped without overlap: units below D800 stay, E000...FFFF move down to
        // D800...F7FF, and surrogates D800...DFFF move up to F800...FFFF. So U+FFFF sorts before
        // U+10000, whose first unit is D800.
        if (unit < 0xD800)
            return unit;
        return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
    };
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype at = 0;
    // Keys that share a long prefix (asset ids) skip it four units at a time.
    while (at + 4 <= common && std::memcmp(a.utf16() + at, b.utf16() + at, 4 * sizeof(char16_t)) == 0)
        at += 4;
    // Finds the first difference inside the block of four that did not match, or in the last few
    // units. Only that unit decides, so the remapping is done once per comparison at most.
    for (; at < common; ++at) {
        const char16_t x = a[at].unicode();
        const char16_t y = b[at].unicode();
        if (x != y)
            return scalarOrder(x) < scalarOrder(y) ? -1 : 1;
    }
    // With no difference in the common part, the shorter key comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QJsonObject asObject(const QJsonValue& json)
{
    return detail::objectValue(json);
}

QJsonArray asArray(const QJsonValue& json)
{
    return detail::arrayValue(json);
}

QJsonObject caseObject(const QString& name)
{
    return QJsonObject{{name, QJsonObject()}};
}

QJsonObject caseObject(const QString& name, const QJsonValue& payload)
{
    return QJsonObject{{name, QJsonObject{{QStringLiteral("_0"), payload}}}};
}

// Keys beside "_0" in the inner object are ignored. A null under "_0" still counts as a payload;
// nullopt means that the key is absent.
Case readCase(const QJsonValue& json)
{
    const QJsonObject object = detail::objectValue(json);
    if (object.size() != 1)
        throw DecodingError(QStringLiteral("Expected exactly one case key, found %1").arg(object.size()));
    const QString name = object.constBegin().key();
    QJsonObject inner;
    try {
        inner = detail::objectValue(object.constBegin().value());
    } catch (const DecodingError& error) {
        // Names the case in the message, as the field helpers do for keys.
        throw detail::atKey(name, error);
    }
    const auto payload = inner.constFind(QStringLiteral("_0"));
    if (payload == inner.constEnd())
        return Case{name, std::nullopt};
    return Case{name, *payload};
}

QJsonValue requiredPayload(const Case& c)
{
    if (!c.payload)
        throw DecodingError(QStringLiteral("Case \"%1\" lacks its payload").arg(c.name));
    return *c.payload;
}

namespace detail {

void throwWrongType(const char* expected, const QJsonValue& found)
{
    throw DecodingError(QStringLiteral("Expected %1, found %2").arg(QLatin1StringView(expected), QLatin1StringView(typeName(found))));
}

void throwMissingKey(QStringView key)
{
    throw DecodingError(QStringLiteral("Missing key \"%1\"").arg(key));
}

void throwInvalid(const QString& what)
{
    throw DecodingError(what);
}

// Returns a new error with the key in front of the old description. As the exception passes
// outwards the prefixes add up, for example "items": [2]: Expected a string, found null.
DecodingError atKey(QStringView key, const DecodingError& error)
{
    return DecodingError(QStringLiteral("\"%1\": %2").arg(key, error.description()));
}

DecodingError atIndex(qsizetype index, const DecodingError& error)
{
    return DecodingError(QStringLiteral("[%1]: %2").arg(index).arg(error.description()));
}

// Shared by the integer codecs; min and max are both inclusive. Numbers held as integers are taken
// exactly, while those held as doubles pass only if whole: 3.0 gives 3, 1.5 throws.
qint64 integerValue(const QJsonValue& json, qint64 min, qint64 max)
{
    if (!json.isDouble())
        throwWrongType("an integer", json);
    const QVariant variant = json.toVariant();
    qint64 value = 0;
    if (variant.typeId() == QMetaType::LongLong) {
        value = variant.toLongLong();
    } else {
        const double number = json.toDouble();
        // Must come before the cast, which is undefined for a double outside the 64-bit range.
        // -2^63 itself fits and is let through, 2^63 does not. NaN fails the first test, as it
        // differs from itself.
        if (std::trunc(number) != number || number < -kTwoToThe63 || number >= kTwoToThe63)
            throwInvalid(QStringLiteral("%1 is not a 64-bit integer").arg(number));
        value = static_cast<qint64>(number);
    }
    if (value < min || value > max)
        throwInvalid(QStringLiteral("%1 is out of range").arg(value));
    return value;
}

QJsonArray arrayValue(const QJsonValue& json)
{
    if (!json.isArray())
        throwWrongType("an array", json);
    return json.toArray();
}

QJsonObject objectValue(const QJsonValue& json)
{
    if (!json.isObject())
        throwWrongType("an object", json);
    return json.toObject();
}

} // namespace detail

bool Codec<bool>::decode(const QJsonValue& json)
{
    if (!json.isBool())
        detail::throwWrongType("a boolean", json);
    return json.toBool();
}

int Codec<int>::decode(const QJsonValue& json)
{
    // The range check makes the narrowing lossless: 2147483648 throws instead of wrapping to a
    // negative int.
    return static_cast<int>(
        detail::integerValue(json, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 Codec<qint64>::decode(const QJsonValue& json)
{
    return detail::integerValue(json, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

QJsonValue Codec<quint64>::encode(quint64 value)
{
    // QJsonValue holds integers as signed 64-bit, so 9223372036854775807 is the largest value
    // accepted. A greater one would turn negative in the cast below.
    if (value > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        throw EncodingError(QStringLiteral("%1 is above the exact integer range").arg(value));
    return static_cast<qint64>(value);
}

quint64 Codec<quint64>::decode(const QJsonValue& json)
{
    // The lower bound of 0 makes -1 an error rather than a huge unsigned number.
    return static_cast<quint64>(detail::integerValue(json, 0, std::numeric_limits<qint64>::max()));
}

QJsonValue Codec<double>::encode(double value)
{
    // Checked while the value is being built, so the error surfaces at the offending field, ahead
    // of Writer's own check.
    if (!std::isfinite(value))
        throw EncodingError(QStringLiteral("JSON cannot hold the number %1").arg(value));
    return value;
}

double Codec<double>::decode(const QJsonValue& json)
{
    // Whole numbers are accepted too; integers beyond 2^53 may be rounded to the nearest double.
    if (!json.isDouble())
        detail::throwWrongType("a number", json);
    return json.toDouble();
}

QString Codec<QString>::decode(const QJsonValue& json)
{
    if (!json.isString())
        detail::throwWrongType("a string", json);
    return json.toString();
}

QJsonValue Codec<QUuid>::encode(const QUuid& value)
{
    return uuidText(value);
}

QUuid Codec<QUuid>::decode(const QJsonValue& json)
{
    const QString text = Codec<QString>::decode(json);
    const QUuid uuid = QUuid::fromString(text);
    // The length check excludes the braced form, which QUuid::fromString also reads. A null result
    // is how that function reports bad text, so the all-zero UUID is refused as well.
    if (text.size() != 36 || uuid.isNull())
        detail::throwInvalid(QStringLiteral("\"%1\" is not a UUID").arg(text));
    return uuid;
}

QJsonValue Codec<QByteArray>::encode(const QByteArray& value)
{
    return QString::fromLatin1(value.toBase64());
}

QByteArray Codec<QByteArray>::decode(const QJsonValue& json)
{
    const QString text = Codec<QString>::decode(json);
    // Without the abort option Qt skips characters outside the alphabet and returns altered bytes.
    // Characters beyond Latin-1 become "?" in toLatin1, which is not in the alphabet either, so
    // they fail too.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        detail::throwInvalid(QStringLiteral("Invalid base64 text"));
    return std::move(*result);
}

QJsonValue Codec<IsoDate>::encode(IsoDate value)
{
    // Whole seconds only: a fraction is dropped and does not come back on decoding. ReferenceDate
    // is the coding that keeps it.
    return value.date.toIso8601();
}

IsoDate Codec<IsoDate>::decode(const QJsonValue& json)
{
    return fromText(Codec<QString>::decode(json));
}

IsoDate Codec<IsoDate>::fromText(const QString& text)
{
    // Text with a fraction or an offset is refused here, so what is read has the same form as what
    // encode writes.
    const std::optional<Date> date = Date::fromIso8601(text);
    if (!date)
        detail::throwInvalid(QStringLiteral("\"%1\" is not a whole-second UTC ISO 8601 date").arg(text));
    return IsoDate{*date};
}

QJsonValue Codec<ReferenceDate>::encode(ReferenceDate value)
{
    // Goes through the double codec, which rejects a date whose seconds are NaN or infinite.
    return Codec<double>::encode(value.date.secondsSinceReferenceDate());
}

ReferenceDate Codec<ReferenceDate>::decode(const QJsonValue& json)
{
    return ReferenceDate{Date(Codec<double>::decode(json))};
}

} // namespace lv::json
