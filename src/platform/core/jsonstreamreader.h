#pragma once

#include "platform/core/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace lv::json {

class StreamMembers;

// One value of a document being streamed; valid only while it is visited. Its
// parts come out one at a time, so that a large document never becomes one tree.
class StreamValue {
public:
    struct Cursor;

    explicit StreamValue(Cursor& cursor);
    StreamValue(const StreamValue&) = delete;
    StreamValue& operator=(const StreamValue&) = delete;

    // True for null, which it then reads; other values stay unread.
    bool isNull();
    // The whole value as a tree for the codec.
    QJsonValue toJsonValue();
    // As fromJson<T> decodes the value's tree; a string goes to the codec's text
    // decoding without a tree.
    template <class T>
    T decode()
    {
        if constexpr (TextDecodable<T>) {
            if (const std::optional<QString> text = readString())
                return Codec<T>::fromText(*text);
        }
        return fromJson<T>(toJsonValue());
    }

    // The members of an object in document order, each key as its UTF-8 bytes. A
    // member the visitor leaves unread is still checked, so that the rules of a
    // whole-document parse hold. Anything but an object throws DecodingError.
    void forEachMember(const std::function<void(QByteArrayView key, StreamValue& value)>& visit);
    // The members of an object listed in one pass, so that several threads can
    // decode them at once. Anything but an object throws DecodingError.
    StreamMembers members();

private:
    // The text of a string, which it then reads; other values stay unread.
    std::optional<QString> readString();

    Cursor& m_cursor;
};

// An object's members as StreamValue::members lists them; valid only while the
// value it came from is visited.
class StreamMembers {
public:
    qsizetype size() const { return qsizetype(m_members.size()); }
    QByteArrayView key(qsizetype index) const;
    // Visits one member as forEachMember does, checking it whole; several threads
    // may visit different members at once.
    void visit(qsizetype index, const std::function<void(StreamValue& value)>& visit) const;
    // The error that ended the listing early, if any: it lies after every member
    // listed, so their own errors come first.
    void throwListingError() const;

private:
    friend class StreamValue;

    struct Member {
        std::string_view key;
        // A container's text in the document, or a scalar wrapped as the only
        // element of an array of its own.
        std::string_view text;
        QByteArray wrappedScalar;
    };

    const char* m_paddedEnd = nullptr;
    std::vector<Member> m_members;
    std::exception_ptr m_listingError;
};

// Parses text as exactly one JSON value (objects and arrays only at the top) and
// hands it to visit. Text with room for 64 more bytes in its buffer is read in place. Invalid JSON and trailing content throw DecodingError; so
// does a failed decode inside the visitor.
void readStream(const QByteArray& text, const std::function<void(StreamValue& value)>& visit);

// A member's value as decode(StreamValue&) gives it, its decoding errors marked
// with its key as required() marks them.
template <class Decode>
auto decodeMember(StreamValue& member, QStringView key, Decode decode)
{
    try {
        return decode(member);
    } catch (const DecodingError& error) {
        throw detail::atKey(key, error);
    }
}

template <class T>
T decodeMember(StreamValue& member, QStringView key)
{
    return decodeMember(member, key, [](StreamValue& value) { return value.decode<T>(); });
}

// A string-keyed map, entry by entry; a later duplicate key wins, as in a tree.
// decodeValue(StreamValue&) decodes one entry.
template <class Map, class DecodeValue>
Map decodeStreamedMap(StreamValue& value, DecodeValue decodeValue)
{
    Map map;
    value.forEachMember([&map, &decodeValue](QByteArrayView utf8Key, StreamValue& member) {
        const QString key = QString::fromUtf8(utf8Key);
        try {
            if constexpr (requires { map.emplace(key, decodeValue(member)); })
                map.emplace(key, decodeValue(member));
            else
                map.insert(key, decodeValue(member));
        } catch (const DecodingError& error) {
            throw detail::atKey(key, error);
        }
    });
    return map;
}

template <class Map>
Map decodeStreamedMap(StreamValue& value)
{
    return decodeStreamedMap<Map>(value, [](StreamValue& member) { return member.decode<typename Map::mapped_type>(); });
}

} // namespace lv::json
