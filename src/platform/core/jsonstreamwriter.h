#pragma once

#include "platform/core/json.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace lv::json {

// Writes one compact document part by part, in exactly the bytes encode would
// give for the whole tree, so that a large document never becomes one tree.
class StreamWriter {
public:
    void beginObject();
    void endObject();
    // Precedes each member's value.
    void key(const QString& key);
    void value(const QJsonValue& value);
    template <class T>
    void member(const QString& name, const T& memberValue)
    {
        key(name);
        value(toJson(memberValue));
    }
    // The bytes written so far; the writer is empty afterwards.
    QByteArray take();

private:
    void beginValue();

    QByteArray m_out;
    // Per open object: whether a member was written.
    QList<bool> m_hasMembers;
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
