#include "export/librarysnapshotreadahead.h"

#include "photolibrary/libraryassetreading.h"
#include "platform/async/spawn.h"
#include "platform/core/error.h"

namespace lv {

LibrarySnapshotReadAhead::LibrarySnapshotReadAhead(std::shared_ptr<LibraryAssetReading> reader, NextJob next)
    : m_reader(std::move(reader))
    , m_next(std::move(next))
{
}

Task<std::optional<LibraryAssetSnapshot>> LibrarySnapshotReadAhead::snapshot(const Key& key)
{
    Task<std::optional<LibraryAssetSnapshot>> reading = take(key);
    readAheadAfter(key);
    return reading;
}

Task<std::optional<LibraryAssetSnapshot>> LibrarySnapshotReadAhead::take(const Key& key)
{
    std::optional<Ahead> ahead = std::exchange(m_ahead, std::nullopt);
    if (ahead && ahead->key == key)
        return ahead->reading.value();
    return read(key).value();
}

// Spawned tasks start in the order spawned, so the job's own read reaches the reader before the one ahead.
LibrarySnapshotReadAhead::Reading LibrarySnapshotReadAhead::read(const Key& key) const
{
    return spawn([reader = std::weak_ptr(m_reader), key] { return readIfAlive(reader, key); });
}

void LibrarySnapshotReadAhead::readAheadAfter(const Key& key)
{
    // Only a job of the current run reads ahead, and only for the same run.
    std::optional<Key> next = m_next ? m_next() : std::nullopt;
    if (!next || next->generation != key.generation)
        return;
    Reading reading = read(*next);
    m_ahead = Ahead{std::move(*next), std::move(reading)};
}

Task<std::optional<LibraryAssetSnapshot>> LibrarySnapshotReadAhead::readIfAlive(std::weak_ptr<LibraryAssetReading> reader,
                                                                               Key key)
{
    // The reader may lean on services that end with the export manager.
    const std::shared_ptr<LibraryAssetReading> held = reader.lock();
    if (!held)
        throw CancellationError();
    auto reading = held->snapshot(key.assetId, key.livePhotoDetectionFallbackEnabled);
    co_return co_await std::move(reading);
}

} // namespace lv
