#pragma once

#include "platform/core/error.h"

#include <QString>

namespace lv {

inline constexpr auto kExportDestinationErrorDomain = "ExportDestinationError";

// Failures of reaching or preparing the export destination folder. The code is
// the case's position, so the stored signature names the case.
class ExportDestinationError : public ErrorBase<ExportDestinationError> {
public:
    enum class Case {
        notDirectory,
        failedToCreateFolder,
        invalidRelativePath,
        noSelection,
        notAvailable,
        notWritable,
        invalidYear,
        invalidMonth,
        scopeAccessDenied,
        pathTooLong,
        inUse,
    };

    static ExportDestinationError notDirectory(const QString& path);
    static ExportDestinationError failedToCreateFolder(const QString& path, const Error& underlying);
    static ExportDestinationError invalidRelativePath(const QString& relativePath);
    static ExportDestinationError noSelection();
    static ExportDestinationError notAvailable();
    static ExportDestinationError notWritable();
    static ExportDestinationError invalidYear();
    static ExportDestinationError invalidMonth();
    static ExportDestinationError scopeAccessDenied();
    static ExportDestinationError pathTooLong();
    // Another process runs an export into the folder; `owner` says which, where known.
    static ExportDestinationError inUse(const QString& folder, const std::optional<QString>& owner);

    Case errorCase() const { return m_case; }
    // The relative path of invalidRelativePath; empty for the other cases.
    const QString& relativePath() const { return m_relativePath; }

    // Same case and payload; the underlying error of failedToCreateFolder is not compared.
    friend bool operator==(const ExportDestinationError& lhs, const ExportDestinationError& rhs);

private:
    ExportDestinationError(Case errorCase, QString description, std::optional<QString> path = std::nullopt,
                           std::shared_ptr<const Error> underlying = nullptr, QString relativePath = {});

    Case m_case;
    QString m_relativePath;
};

} // namespace lv
