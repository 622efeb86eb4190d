#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace lv {

// The outcome of a finished manual export, as the progress bar shows it.
struct ManualExportSummary {
    QUuid id;
    qint64 completedCount = 0;
    qint64 failedCount = 0;
    std::optional<QString> failureMessage;
    qint64 missingFileCount = 0;
    bool isDismissed = false;

    QString title() const;
    QString displayText() const;

    friend bool operator==(const ManualExportSummary&, const ManualExportSummary&) = default;
};

} // namespace lv
