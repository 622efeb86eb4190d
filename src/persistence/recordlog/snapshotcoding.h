#pragma once

#include "platform/core/jsonstreamreader.h"
#include "platform/core/jsonstreamwriter.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

#include <concepts>
#include <optional>

namespace lv {

// A snapshot type that reads and writes itself part by part:
//   static Snapshot fromJsonStream(json::StreamValue&);
//   void toJsonStream(json::StreamWriter&) const;
template <class Snapshot>
concept StreamedSnapshot = requires(const Snapshot& snapshot, json::StreamValue& value, json::StreamWriter& writer) {
    { Snapshot::fromJsonStream(value) } -> std::same_as<Snapshot>;
    snapshot.toJsonStream(writer);
};

// A map from text to values of the codec, streamed entry by entry.
template <class Snapshot>
concept StringKeyedSnapshot = std::same_as<Snapshot, QHash<QString, typename Snapshot::mapped_type>>
                              || std::same_as<Snapshot, QMap<QString, typename Snapshot::mapped_type>>;

// What a record file's snapshot must be, so that a large history never
// becomes one document tree.
template <class Snapshot>
concept RecordFileSnapshot = StreamedSnapshot<Snapshot> || StringKeyedSnapshot<Snapshot>;

// Throws json::DecodingError.
template <RecordFileSnapshot Snapshot>
Snapshot decodeSnapshot(const QByteArray& bytes)
{
    std::optional<Snapshot> snapshot;
    json::readStream(bytes, [&snapshot](json::StreamValue& value) {
        if constexpr (StreamedSnapshot<Snapshot>)
            snapshot = Snapshot::fromJsonStream(value);
        else
            snapshot = json::decodeStreamedMap<Snapshot>(value);
    });
    return std::move(*snapshot);
}

// Throws json::EncodingError.
template <RecordFileSnapshot Snapshot>
QByteArray encodeSnapshot(const Snapshot& snapshot)
{
    json::StreamWriter writer;
    if constexpr (StreamedSnapshot<Snapshot>)
        snapshot.toJsonStream(writer);
    else
        json::writeStreamedMap(writer, snapshot);
    return writer.take();
}

} // namespace lv
