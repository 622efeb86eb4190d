#pragma once

#include "platform/core/date.h"

#include <QList>
#include <QString>

#include <optional>

namespace lv {

// Folder access of the backup scans. Blocking; failures throw lv::Error.
class BackupDirectoryReading {
public:
    // What the scans read of one entry; a value the volume cannot give is absent.
    struct ResourceValues {
        std::optional<bool> isDirectory;
        std::optional<bool> isRegularFile;
        std::optional<bool> isSymbolicLink;
        std::optional<Date> contentModificationDate;
        std::optional<qint64> fileSize;
        // How finely the entry's volume keeps dates, in whole seconds; 0 where finer.
        int dateResolutionSeconds = 0;
    };

    virtual ~BackupDirectoryReading() = default;

    // Paths of the folder's entries in name order, hidden ones (leading ".") left out.
    virtual QList<QString> contentsOfDirectory(const QString& folder) const = 0;
    // Values of the entry itself; a final symbolic link is not followed.
    virtual ResourceValues resourceValues(const QString& path) const = 0;
    // Whether the volume holding the folder tells names apart by letter case;
    // false when that cannot be told.
    virtual bool volumeSupportsCaseSensitiveNames(const QString& folder) const = 0;
};

} // namespace lv
