/*
 * Keeps one small JSON file per confirmed id under a base folder and answers a query by whether
 * that file exists. Recording writes the bytes to a temporary file in the id's folder first and
 * then has it put in place under the final name, so an unfinished write does not count as a
 * confirmation. Both public methods check the id before it becomes part of a path.
 */
#include "destination/filebackeddestinationsafetyconfirmationstore.h"

#include "persistence/autoexport/autosyncmetadatafileio.h"
#include "persistence/files/atomicfilereplacing.h"
#include "persistence/files/fileioservice.h"
#include "platform/async/clock.h"
#include "platform/core/json.h"
#include "platform/fs/syscalls.h"

#include <QUuid>

#include <cerrno>

namespace lv {

namespace {

const QString kFileName = QStringLiteral("safetyRecord.json");
const QString kConfirmedAtKey = QStringLiteral("confirmedAt");

bool itemExists(const QString& path)
{
    struct stat status {};
    // Any failure of the query reads as absent, so a folder that cannot be read counts as not
    // confirmed.
    return sys::statPath(path, true, status) == 0;
}

// The id names one folder inside the base folder; ids read back from settings
// are checked so that none can point anywhere else.
bool isSingleComponent(const QString& stableId)
{
    return !stableId.isEmpty() && stableId != u"." && stableId != u".." && !stableId.contains(u'/')
        && !stableId.contains(QChar(0));
}

} // namespace

FileBackedDestinationSafetyConfirmationStore::FileBackedDestinationSafetyConfirmationStore(
    QString baseDirectory, std::shared_ptr<const AutoSyncMetadataFileIO> files,
    std::shared_ptr<const AtomicFileReplacing> replacer, std::shared_ptr<const Clock> clock)
    : m_baseDirectory(std::move(baseDirectory))
    , m_files(std::move(files))
    , m_replacer(std::move(replacer))
    , m_clock(std::move(clock))
{
}

bool FileBackedDestinationSafetyConfirmationStore::isConfirmed(const QString& stableId) const
{
    return isSingleComponent(stableId) && itemExists(folderOf(stableId) + u'/' + kFileName);
}

void FileBackedDestinationSafetyConfirmationStore::recordConfirmation(const QString& stableId)
{
    // A malformed id is an error here, while isConfirmed answers false for the same id.
    if (!isSingleComponent(stableId))
        throw Error::posix(EINVAL, QStringLiteral("Not a destination id"));
    const QString folder = folderOf(stableId);
    m_files->createFolders(folder);
    QJsonObject record;
    json::put(record, kConfirmedAtKey, json::ReferenceDate{m_clock->now()});
    const QByteArray bytes = json::encode(record, json::Style::prettySorted);
    // The random part keeps two writers for the same id from sharing a temporary file.
    const QString temporary = folder + QStringLiteral("/.") + kFileName + u'.'
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    m_files->write(bytes, temporary);
    try {
        m_replacer->replaceItem(temporary, folder + u'/' + kFileName);
    } catch (...) {
        // The temporary has a new name each time, so no later call would overwrite it.
        sys::unlinkPath(temporary);
        throw;
    }
}

QString FileBackedDestinationSafetyConfirmationStore::folderOf(const QString& stableId) const
{
    return m_baseDirectory + u'/' + stableId;
}

} // namespace lv
