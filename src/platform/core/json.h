#pragma once

#include "platform/core/date.h"
#include "platform/core/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <concepts>
#include <optional>
#include <type_traits>

// A strict JSON codec: wrong types are errors, never silent defaults.
namespace lv::json {

inline constexpr auto kJsonErrorDomain = "JSON";

class DecodingError : public ErrorBase<DecodingError> {
public:
    explicit DecodingError(QString description);
};

// Raised for values JSON cannot hold (NaN, infinities, unsigned integers above
// the signed 64-bit range).
class EncodingError : public ErrorBase<EncodingError> {
public:
    explicit EncodingError(QString description);
};

enum class Style {
    compact, // one line, for record files
    prettySorted, // sorted keys and indentation, for state files
};

// Object keys come out sorted by Unicode scalar value in both styles; "/" is written
// as "\/". Throws EncodingError for a number JSON cannot hold.
QByteArray encode(const QJsonValue& value, Style style = Style::compact);
// encode's bytes appended to out, indented as if `depth` levels deep.
void encodeInto(QByteArray& out, const QJsonValue& value, Style style = Style::compact, int depth = 0);
// Any JSON text, scalars included; "\/" and "/" both read as "/".
QJsonValue decode(QByteArrayView text);

// Object keys in the order encode writes them: by Unicode scalar value.
QList<QString> sortedKeys(QList<QString> keys);

// Date wrappers choosing the coding: ISO 8601 text (also the plain Date form) or
// the double of seconds since the reference date.
struct IsoDate {
    Date date;
    friend bool operator==(IsoDate, IsoDate) = default;
};
struct ReferenceDate {
    Date date;
    friend bool operator==(ReferenceDate, ReferenceDate) = default;
};

template <class E>
concept RawValueEnum = std::is_enum_v<E> && requires(E e, QStringView text) {
    { toRawValue(e) } -> std::convertible_to<QString>;
    { fromRawValue(std::type_identity<E>{}, text) } -> std::same_as<std::optional<E>>;
};

template <class T>
concept SelfCoding = requires(const T& t, const QJsonValue& json) {
    { t.toJson() } -> std::convertible_to<QJsonValue>;
    { T::fromJson(json) } -> std::same_as<T>;
};

template <class T>
struct Codec;

template <class T>
QJsonValue toJson(const T& value)
{
    return Codec<T>::encode(value);
}

template <class T>
T fromJson(const QJsonValue& json)
{
    return Codec<T>::decode(json);
}

namespace detail {
[[noreturn]] void throwWrongType(const char* expected, const QJsonValue& found);
[[noreturn]] void throwMissingKey(QStringView key);
[[noreturn]] void throwInvalid(const QString& what);
DecodingError atKey(QStringView key, const DecodingError& error);
DecodingError atIndex(qsizetype index, const DecodingError& error);
qint64 integerValue(const QJsonValue& json, qint64 min, qint64 max);
// The text as a JSON string, quoted and escaped as encode writes it.
void appendString(QByteArray& out, QStringView text);
QJsonArray arrayValue(const QJsonValue& json);
QJsonObject objectValue(const QJsonValue& json);
} // namespace detail

// The value as an object (or array); anything else throws DecodingError.
QJsonObject asObject(const QJsonValue& json);
QJsonArray asArray(const QJsonValue& json);

// Field helpers. A missing key or a value of the wrong type throws DecodingError.
template <class T>
T required(const QJsonObject& object, QStringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        detail::throwMissingKey(key);
    try {
        return fromJson<T>(*it);
    } catch (const DecodingError& error) {
        throw detail::atKey(key, error);
    }
}

// Absent or null gives nullopt; any other value must have the right type.
template <class T>
std::optional<T> optional(const QJsonObject& object, QStringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    try {
        return fromJson<T>(*it);
    } catch (const DecodingError& error) {
        throw detail::atKey(key, error);
    }
}

template <class T>
void put(QJsonObject& object, const QString& key, const T& value)
{
    object.insert(key, toJson(value));
}

// Left out when absent.
template <class T>
void putOptional(QJsonObject& object, const QString& key, const std::optional<T>& value)
{
    if (value)
        object.insert(key, toJson(*value));
}

// Enums with payloads: {"name": {}} or {"name": {"_0": payload}}.
struct Case {
    QString name;
    std::optional<QJsonValue> payload;
};
QJsonObject caseObject(const QString& name);
QJsonObject caseObject(const QString& name, const QJsonValue& payload);
// Exactly one key holding an object, else DecodingError.
Case readCase(const QJsonValue& json);
// The payload of a case that must have one.
QJsonValue requiredPayload(const Case& c);

template <>
struct Codec<bool> {
    static QJsonValue encode(bool value) { return value; }
    static bool decode(const QJsonValue& json);
};

template <>
struct Codec<int> {
    static QJsonValue encode(int value) { return value; }
    static int decode(const QJsonValue& json);
};

template <>
struct Codec<qint64> {
    static QJsonValue encode(qint64 value) { return value; }
    static qint64 decode(const QJsonValue& json);
};

template <>
struct Codec<quint64> {
    static QJsonValue encode(quint64 value);
    static quint64 decode(const QJsonValue& json);
};

template <>
struct Codec<double> {
    static QJsonValue encode(double value);
    static double decode(const QJsonValue& json);
};

// Codecs of values written as JSON strings also decode the text itself
// (fromText), so that a streamed document needs no JSON value per string.
template <>
struct Codec<QString> {
    static QJsonValue encode(const QString& value) { return value; }
    static QString decode(const QJsonValue& json);
    static QString fromText(const QString& text) { return text; }
};

// Upper-case 36-character text; either case is read.
template <>
struct Codec<QUuid> {
    static QJsonValue encode(const QUuid& value);
    static QUuid decode(const QJsonValue& json);
};

// Base64 text.
template <>
struct Codec<QByteArray> {
    static QJsonValue encode(const QByteArray& value);
    static QByteArray decode(const QJsonValue& json);
};

template <>
struct Codec<IsoDate> {
    static QJsonValue encode(IsoDate value);
    static IsoDate decode(const QJsonValue& json);
    static IsoDate fromText(const QString& text);
};

template <>
struct Codec<ReferenceDate> {
    static QJsonValue encode(ReferenceDate value);
    static ReferenceDate decode(const QJsonValue& json);
};

template <>
struct Codec<Date> {
    static QJsonValue encode(Date value) { return Codec<IsoDate>::encode(IsoDate{value}); }
    static Date decode(const QJsonValue& json) { return Codec<IsoDate>::decode(json).date; }
    static Date fromText(const QString& text) { return Codec<IsoDate>::fromText(text).date; }
};

template <RawValueEnum E>
struct Codec<E> {
    static QJsonValue encode(E value) { return QString(toRawValue(value)); }
    static E decode(const QJsonValue& json) { return fromText(Codec<QString>::decode(json)); }
    static E fromText(const QString& raw)
    {
        if (const std::optional<E> value = fromRawValue(std::type_identity<E>{}, raw))
            return *value;
        detail::throwInvalid(QStringLiteral("Unknown case \"%1\"").arg(raw));
    }
};

template <SelfCoding T>
struct Codec<T> {
    static QJsonValue encode(const T& value) { return value.toJson(); }
    static T decode(const QJsonValue& json) { return T::fromJson(json); }
};

template <class T>
struct Codec<std::optional<T>> {
    static QJsonValue encode(const std::optional<T>& value)
    {
        return value ? Codec<T>::encode(*value) : QJsonValue(QJsonValue::Null);
    }
    static std::optional<T> decode(const QJsonValue& json)
    {
        if (json.isNull())
            return std::nullopt;
        return Codec<T>::decode(json);
    }
    static std::optional<T> fromText(const QString& text)
        requires requires { Codec<T>::fromText(text); }
    {
        return Codec<T>::fromText(text);
    }
};

template <class T>
concept TextDecodable = requires(const QString& text) {
    { Codec<T>::fromText(text) } -> std::same_as<T>;
};

namespace detail {
template <class Container>
QJsonValue encodeSequence(const Container& values)
{
    QJsonArray array;
    for (const auto& value : values)
        array.append(toJson(value));
    return array;
}

template <class T, class Insert>
void decodeSequence(const QJsonValue& json, Insert insert)
{
    const QJsonArray array = arrayValue(json);
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            insert(fromJson<T>(array.at(i)));
        } catch (const DecodingError& error) {
            throw atIndex(i, error);
        }
    }
}

template <class Map>
QJsonValue encodeMap(const Map& values)
{
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return object;
}

template <class Map>
Map decodeMap(const QJsonValue& json)
{
    const QJsonObject object = objectValue(json);
    Map values;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        values.insert(it.key(), required<typename Map::mapped_type>(object, it.key()));
    return values;
}
} // namespace detail

template <class T>
struct Codec<QList<T>> {
    static QJsonValue encode(const QList<T>& values) { return detail::encodeSequence(values); }
    static QList<T> decode(const QJsonValue& json)
    {
        QList<T> values;
        detail::decodeSequence<T>(json, [&](T&& value) { values.append(std::move(value)); });
        return values;
    }
};

template <class T>
struct Codec<QSet<T>> {
    static QJsonValue encode(const QSet<T>& values) { return detail::encodeSequence(values); }
    static QSet<T> decode(const QJsonValue& json)
    {
        QSet<T> values;
        detail::decodeSequence<T>(json, [&](T&& value) { values.insert(std::move(value)); });
        return values;
    }
};

template <class T>
struct Codec<QHash<QString, T>> {
    static QJsonValue encode(const QHash<QString, T>& values) { return detail::encodeMap(values); }
    static QHash<QString, T> decode(const QJsonValue& json) { return detail::decodeMap<QHash<QString, T>>(json); }
};

template <class T>
struct Codec<QMap<QString, T>> {
    static QJsonValue encode(const QMap<QString, T>& values) { return detail::encodeMap(values); }
    static QMap<QString, T> decode(const QJsonValue& json) { return detail::decodeMap<QMap<QString, T>>(json); }
};

} // namespace lv::json
