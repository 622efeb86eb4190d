#pragma once

#include "platform/core/logger.h"
#include "platform/photos/changetoken.h"

#include <QString>

#include <memory>
#include <optional>

namespace lv {

class AutoSyncMetadataFileIO;

// Keeps the library's last persistent change token across launches, in one
// file for all destinations. Never fails: failures are logged only.
class GlobalPhotoChangeTokenStore {
public:
    static constexpr auto kFolderName = "AutoSync";
    static constexpr auto kFileName = "photo-library-change-token.data";

    // `stateRoot` is the application's state folder.
    GlobalPhotoChangeTokenStore(const QString& stateRoot, std::shared_ptr<AutoSyncMetadataFileIO> fileIO);

    const QString& filePath() const { return m_filePath; }

    // Absent without a file; bytes that hold no token are logged and give absent too.
    std::optional<ChangeToken> load() const;
    // Written atomically: a failed save leaves the earlier file whole.
    void save(const ChangeToken& token) const;

private:
    QString m_filePath;
    std::shared_ptr<AutoSyncMetadataFileIO> m_fileIO;
    Logger m_logger{QStringLiteral("PhotoChangeToken")};
};

} // namespace lv
