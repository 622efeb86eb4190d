#pragma once

#include "model/records/exportplacement.h"
#include "persistence/reconciliation/reconciliationfilechecking.h"

#include <optional>

namespace lv {

class ReconciliationFileChecker : public ReconciliationFileChecking {
public:
    QStringList contentsOfDirectory(const QString& path) const override;
    QSet<QString> fileNames(const QString& path) const override;

    static bool isValidPathComponent(QStringView text);
    // The recorded file's absolute path below root; throws ReconciliationVerificationError
    // for a location that could lead outside its placement folder.
    static QString verifiedFilePath(const QString& root, const ExportPlacement& placement,
                                    const std::optional<QString>& subfolder, const std::optional<QString>& filename);
    // The folder part of verifiedFilePath, with its "/", checked the same way: for
    // many files of one folder, built once and followed by verifiedFileName.
    static QString verifiedFolderPath(const QString& root, const ExportPlacement& placement,
                                      const std::optional<QString>& subfolder);
    static const QString& verifiedFileName(const QString& root, const std::optional<QString>& filename);
};

} // namespace lv
