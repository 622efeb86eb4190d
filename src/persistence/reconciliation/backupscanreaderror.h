#pragma once

#include "platform/core/error.h"

namespace lv {

// A folder or item of a backup that could not be listed or read.
class BackupScanReadError : public ErrorBase<BackupScanReadError> {
public:
    static constexpr auto kDomain = "BackupScanReadError";
    static constexpr qint64 kCode = 1;

    // Why the item could not be taken: a failed read, or a backup laid out in a way the scan refuses.
    enum class Reason { unreadable, notAFolder, nestedTooDeep };

    BackupScanReadError(QString path, QString detail, Reason reason = Reason::unreadable);

    const QString& scanPath() const { return m_scanPath; }
    const QString& detail() const { return m_detail; }
    Reason reason() const { return m_reason; }

private:
    QString m_scanPath;
    QString m_detail;
    Reason m_reason;
};

} // namespace lv
