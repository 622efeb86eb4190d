#pragma once

#include "platform/core/error.h"

namespace lv {

// A folder or item of a backup that could not be listed or read.
class BackupScanReadError : public ErrorBase<BackupScanReadError> {
public:
    static constexpr auto kDomain = "BackupScanReadError";
    static constexpr qint64 kCode = 1;

    BackupScanReadError(QString path, QString detail);

    const QString& scanPath() const { return m_scanPath; }
    const QString& detail() const { return m_detail; }

private:
    QString m_scanPath;
    QString m_detail;
};

} // namespace lv
