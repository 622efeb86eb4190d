#pragma once

#include "autoexport/autosyncjsonfile.h"
#include "platform/core/logger.h"

#include <QString>

#include <memory>

namespace lv {

class AutoSyncMetadataFileIO;

// The per-destination folders of the Auto Export state below one base folder.
class AutoSyncDestinationFiles {
public:
    AutoSyncDestinationFiles(QString baseDirectory, std::shared_ptr<const AutoSyncMetadataFileIO> io);

    // The file in the destination's folder. The id names exactly one folder;
    // anything else (empty, "..", a slash) is refused with EINVAL.
    QString pathOf(const QString& destinationId, const QString& fileName) const;

    template <class Value>
    AutoSyncJSONFile<Value> file(const QString& destinationId, const QString& fileName) const
    {
        return AutoSyncJSONFile<Value>(pathOf(destinationId, fileName), m_io, &m_known);
    }

    // A dirty or retry state: the empty value for a missing file; a failure is
    // logged and thrown, the file left as it is.
    template <class Value>
    Value load(const QString& destinationId, const QString& fileName, const Logger& logger) const
    {
        try {
            return file<Value>(destinationId, fileName).read().value_or(Value{});
        } catch (const std::exception& error) {
            logFailedLoad(logger, error);
            throw;
        }
    }

private:
    static void logFailedLoad(const Logger& logger, const std::exception& error);

    QString m_baseDirectory;
    std::shared_ptr<const AutoSyncMetadataFileIO> m_io;
    // What the files of this store last held; a cache, so const methods keep it.
    mutable AutoSyncKnownContents m_known;
};

} // namespace lv
