#pragma once

#include "platform/core/jsonstreamreader.h"
#include "platform/core/jsonstreamwriter.h"

#include <QByteArray>

#include <concepts>
#include <optional>

namespace lv {

// A record file's snapshot type reads and writes itself part by part, so that
// a large history never becomes one document tree:
//   static Snapshot fromJsonStream(json::StreamValue&);
//   void toJsonStream(json::StreamWriter&) const;
template <class Snapshot>
concept StreamedSnapshot = requires(const Snapshot& snapshot, json::StreamValue& value, json::StreamWriter& writer) {
    { Snapshot::fromJsonStream(value) } -> std::same_as<Snapshot>;
    snapshot.toJsonStream(writer);
};

// Throws json::DecodingError.
template <StreamedSnapshot Snapshot>
Snapshot decodeSnapshot(const QByteArray& bytes)
{
    std::optional<Snapshot> snapshot;
    json::readStream(bytes, [&snapshot](json::StreamValue& value) { snapshot = Snapshot::fromJsonStream(value); });
    return std::move(*snapshot);
}

// Throws json::EncodingError.
template <StreamedSnapshot Snapshot>
QByteArray encodeSnapshot(const Snapshot& snapshot)
{
    json::StreamWriter writer;
    snapshot.toJsonStream(writer);
    return writer.take();
}

} // namespace lv
