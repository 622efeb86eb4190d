#pragma once

#include "platform/async/task.h"
#include "platform/core/logger.h"
#include "platform/photos/changetoken.h"

#include <QString>

#include <memory>
#include <optional>

namespace lv {

class AutoSyncMetadataFileIO;
class SerialQueue;

// Keeps the library's last persistent change token across launches, in one
// file for all destinations. Never fails: failures are logged only.
class GlobalPhotoChangeTokenStore {
public:
    static constexpr auto kFolderName = "AutoSync";
    static constexpr auto kFileName = "photo-library-change-token.data";

    // `stateRoot` is the application's state folder.
    GlobalPhotoChangeTokenStore(const QString& stateRoot, std::shared_ptr<AutoSyncMetadataFileIO> fileIO);
    // Writes still queued are written first.
    ~GlobalPhotoChangeTokenStore();

    const QString& filePath() const { return m_filePath; }

    // Absent without a file; bytes that hold no token are logged and give absent too.
    std::optional<ChangeToken> load() const;
    // Written atomically off the calling thread, one save after another in call order,
    // so the last token saved is the one on disk: a failed save leaves the earlier file whole.
    void save(const ChangeToken& token) const;
    // Ends once every save called before it has been written or has failed.
    Task<void> flush() const;

private:
    QString m_filePath;
    std::shared_ptr<AutoSyncMetadataFileIO> m_fileIO;
    Logger m_logger{QStringLiteral("PhotoChangeToken")};
    // Last: it runs its queued writes while the members above still exist.
    std::unique_ptr<SerialQueue> m_writer;
};

} // namespace lv
