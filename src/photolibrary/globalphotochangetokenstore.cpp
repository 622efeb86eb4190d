/*
 * Keeps the photo library's change token in one file below the state root. Loading reads the file
 * directly on the calling thread, while saving queues the write on a serial queue, so writes don't
 * overlap. Failures on either path are logged and not thrown to the caller. Call `flush` and await
 * it before relying on the file to hold an earlier save.
 */
#include "photolibrary/globalphotochangetokenstore.h"

#include "persistence/autoexport/autosyncmetadatafileio.h"
#include "platform/async/serialqueue.h"
#include "platform/core/errorsignature.h"
#include "platform/photos/libraryerror.h"

#include <QDir>
#include <QFileInfo>

namespace lv {

GlobalPhotoChangeTokenStore::GlobalPhotoChangeTokenStore(const QString& stateRoot,
                                                         std::shared_ptr<AutoSyncMetadataFileIO> fileIO)
    : m_filePath(QDir(stateRoot).filePath(QLatin1String(kFolderName) + QLatin1Char('/') + QLatin1String(kFileName)))
    , m_fileIO(std::move(fileIO))
    , m_writer(std::make_unique<SerialQueue>(QStringLiteral("photo-change-token")))
{
}

GlobalPhotoChangeTokenStore::~GlobalPhotoChangeTokenStore() = default;

std::optional<ChangeToken> GlobalPhotoChangeTokenStore::load() const
{
    try {
        const std::optional<QByteArray> bytes = m_fileIO->read(m_filePath);
        // A missing file is the normal first start and is not logged.
        if (!bytes)
            return std::nullopt;
        if (std::optional<ChangeToken> token = ChangeToken::fromArchive(*bytes))
            return token;
        // Caught just below, so an unreadable archive is logged and treated like a failed read.
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The file holds no change token."));
    } catch (const std::exception& error) {
        m_logger.error("Failed to load persistent-change token at %{private,mask.hash}s: %{private,mask.hash}s "
                       "[%{public}s]. Starting fresh.",
                       m_filePath, describeError(error), errorSignature(error));
        return std::nullopt;
    }
}

void GlobalPhotoChangeTokenStore::save(const ChangeToken& token) const
{
    // The durable replace syncs to disk: it has no place on the main thread.
    m_writer->async([this, bytes = token.archived()] {
        try {
            // The folder may not exist before the first save.
            m_fileIO->createFolders(QFileInfo(m_filePath).path());
            m_fileIO->replace(bytes, m_filePath);
        } catch (const std::exception& error) {
            m_logger.error("Failed to save persistent-change token: %{private,mask.hash}s [%{public}s]",
                           describeError(error), errorSignature(error));
        }
    });
}

Task<void> GlobalPhotoChangeTokenStore::flush() const
{
    // An empty job finishes after the saves queued ahead of it, including those that failed.
    return m_writer->run([] {});
}

} // namespace lv
