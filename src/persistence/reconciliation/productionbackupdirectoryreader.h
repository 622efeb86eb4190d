#pragma once

#include "persistence/reconciliation/backupdirectoryreading.h"

namespace lv {

class ProductionBackupDirectoryReader : public BackupDirectoryReading {
public:
    QList<QString> contentsOfDirectory(const QString& folder) const override;
    ResourceValues resourceValues(const QString& path) const override;
    // Looks the folder up under its name with every letter's case swapped,
    // writing nothing: the same item there means the names fold.
    bool volumeSupportsCaseSensitiveNames(const QString& folder) const override;
};

} // namespace lv
