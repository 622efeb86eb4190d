#pragma once

#include "photolibrary/libraryassetsnapshot.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class LibraryAssetReading;

// Reads the library snapshot of the job that follows the one reading its own, so
// that the next job finds it read when it starts. At most one read ahead is kept;
// only a read for the same asset, Live Photo fallback and run is taken, any other
// is dropped. A failed read ahead fails the job that takes it, as its own read
// would have. Main thread.
class LibrarySnapshotReadAhead {
public:
    struct Key {
        QString assetId;
        bool livePhotoDetectionFallbackEnabled = false;
        // The queue generation of the run the job belongs to.
        qint64 generation = 0;

        friend bool operator==(const Key&, const Key&) = default;
    };
    // The job that starts after the one now reading, when it may be read ahead.
    using NextJob = std::function<std::optional<Key>()>;

    LibrarySnapshotReadAhead(std::shared_ptr<LibraryAssetReading> reader, NextJob next);

    // The snapshot read ahead for the key, or else a fresh read; the next job's read starts behind it.
    Task<std::optional<LibraryAssetSnapshot>> snapshot(const Key& key);
    // Forgets the read ahead: the job it was for may start much later.
    void drop() { m_ahead.reset(); }

private:
    using Reading = TaskHandle<std::optional<LibraryAssetSnapshot>>;

    static Task<std::optional<LibraryAssetSnapshot>> readIfAlive(std::weak_ptr<LibraryAssetReading> reader, Key key);
    Task<std::optional<LibraryAssetSnapshot>> take(const Key& key);
    Reading read(const Key& key) const;
    void readAheadAfter(const Key& key);

    std::shared_ptr<LibraryAssetReading> m_reader;
    NextJob m_next;
    struct Ahead {
        Key key;
        Reading reading;
    };
    std::optional<Ahead> m_ahead;
};

} // namespace lv
