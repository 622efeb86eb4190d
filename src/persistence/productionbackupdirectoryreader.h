/*
 * Lists a folder and reads one entry's values for BackupDirectoryReading's callers, adding no
 * fields of its own.
 */
#pragma once

#include "persistence/backupdirectoryreading.h"

namespace lv {

class ProductionBackupDirectoryReader : public BackupDirectoryReading {
public:
    QList<QString> contentsOfDirectory(const QString& folder) const override;
    ResourceValues resourceValues(const QString& path) const override;
};

} // namespace lv
