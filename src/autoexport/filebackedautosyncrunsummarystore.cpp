/*
 * Keeps each destination's last run summary in a file, with paths from m_files and reads and
 * writes through the shared I/O object. Saving lets errors through to the caller, while loading
 * logs them and gives nothing.
 */
#include "autoexport/filebackedautosyncrunsummarystore.h"

#include "autoexport/autosyncrunsummarycodec.h"
#include "platform/core/errorsignature.h"

#include <QFileInfo>

namespace lv {

FileBackedAutoSyncRunSummaryStore::FileBackedAutoSyncRunSummaryStore(QString baseDirectory,
                                                                     std::shared_ptr<const AutoSyncMetadataFileIO> io)
    : m_files(std::move(baseDirectory), io)
    , m_io(std::move(io))
{
}

std::optional<ExportRunSummary> FileBackedAutoSyncRunSummaryStore::load(const QString& destinationId) const
{
    // Declared outside the try block so the handler can log it; it is still empty if pathOf itself
    // threw.
    QString path;
    try {
        path = m_files.pathOf(destinationId, QString::fromLatin1(kFileName));
        const std::optional<QByteArray> bytes = m_io->read(path);
        if (!bytes)
            return std::nullopt;
        return ExportRunSummary::fromJson(json::decode(*bytes));
    } catch (const std::exception& error) {
        m_logger.error("Failed to decode run summary at %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]. "
                       "Returning nil; next save will overwrite.",
                       path, describeError(error), errorSignature(error));
        return std::nullopt;
    }
}

void FileBackedAutoSyncRunSummaryStore::save(const ExportRunSummary& summary, const QString& destinationId) const
{
    const QString path = m_files.pathOf(destinationId, QString::fromLatin1(kFileName));
    // The folder must exist before the file is put in place, as on the first save for a
    // destination.
    m_io->createFolders(QFileInfo(path).path());
    m_io->replace(AutoSyncRunSummaryCodec::encode(summary), path);
}

} // namespace lv
