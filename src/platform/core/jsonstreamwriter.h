#pragma once

#include "platform/core/json.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <concepts>
#include <optional>

namespace lv::json {

class StreamWriter;

// A type that writes itself as toJson would encode it, without a tree.
template <class T>
concept StreamEncodable = requires(const T& value, StreamWriter& writer) { value.toJsonStream(writer); };

template <class T>
concept OptionalValue = requires { typename T::value_type; } && std::same_as<T, std::optional<typename T::value_type>>;

// Writes one document part by part, in exactly the bytes encode would give for
// the whole tree in the same style, so that a large document never becomes one
// tree. Members come out in the order they are written: callers write them sorted.
class StreamWriter {
public:
    explicit StreamWriter(Style style = Style::compact);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Precedes each member's value.
    void key(QStringView key);
    void value(const QJsonValue& value);
    void string(QStringView text);
    void integer(qint64 number);
    // The text the tree gives the number: an integral one within 2^53 as an integer.
    void number(double number);
    void boolean(bool flag);
    void null();
    // The value as toJson would encode it; scalars and self-writing types make no tree.
    template <class T>
    void write(const T& v)
    {
        if constexpr (StreamEncodable<T>)
            v.toJsonStream(*this);
        else if constexpr (std::same_as<T, QString>)
            string(v);
        else if constexpr (std::same_as<T, bool>)
            boolean(v);
        else if constexpr (std::same_as<T, int> || std::same_as<T, qint64>)
            integer(v);
        else if constexpr (std::same_as<T, double>)
            number(v);
        else if constexpr (std::same_as<T, ReferenceDate>)
            number(v.date.secondsSinceReferenceDate());
        else if constexpr (RawValueEnum<T>)
            string(toRawValue(v));
        else if constexpr (std::same_as<T, Date>)
            string(v.toIso8601());
        else if constexpr (OptionalValue<T>) {
            if (v)
                write(*v);
            else
                null();
        } else
            value(toJson(v));
    }
    template <class T>
    void member(QStringView name, const T& memberValue)
    {
        key(name);
        write(memberValue);
    }
    // Room for a document of about that many bytes.
    void reserve(qsizetype bytes) { m_out.reserve(bytes); }
    // The bytes written so far; the writer is empty afterwards.
    QByteArray take();

private:
    struct Level {
        bool isArray = false;
        bool hasItems = false;
    };

    void open(char bracket, bool isArray);
    void close(char bracket);
    void beginValue();
    void newline(qsizetype depth);

    bool m_pretty;
    QByteArray m_out;
    QList<Level> m_levels;
    bool m_afterKey = false;
};

// A string-keyed map, entry by entry, in the codec's key order.
template <class Map>
void writeStreamedMap(StreamWriter& writer, const Map& map)
{
    writer.beginObject();
    for (const QString& key : sortedKeys(map.keys()))
        writer.member(key, map.value(key));
    writer.endObject();
}

} // namespace lv::json
