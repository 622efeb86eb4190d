#pragma once

#include "platform/core/json.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <type_traits>

namespace lv::json {

// encode's bytes appended to out, indented as if `depth` levels deep.
void encodeInto(QByteArray& out, const QJsonValue& value, Style style = Style::compact, int depth = 0);
// encode's bytes for the string, appended to out without a tree value.
void encodeStringInto(QByteArray& out, QStringView text);

// Writes one document part by part, in exactly the bytes encode would give for
// the whole tree in the same style, so that a large document never becomes one
// tree. Keys are written as given: the caller sorts them.
class StreamWriter {
public:
    explicit StreamWriter(Style style = Style::compact);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Precedes each member's value.
    void key(const QString& key);
    void value(const QJsonValue& value);
    // Text, and an enum's raw value, written without a tree value.
    void stringValue(QStringView text);
    template <class T>
    void member(const QString& name, const T& memberValue)
    {
        key(name);
        if constexpr (std::is_same_v<T, QString>)
            stringValue(memberValue);
        else if constexpr (RawValueEnum<T>)
            stringValue(QString(toRawValue(memberValue)));
        else
            value(toJson(memberValue));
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
