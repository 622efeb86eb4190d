#pragma once

#include "platform/core/error.h"

namespace lv {

// A recorded file that could not be checked; the history is left as it was.
class ReconciliationVerificationError : public ErrorBase<ReconciliationVerificationError> {
public:
    static constexpr auto kDomain = "ReconciliationVerificationError";

    ReconciliationVerificationError(QString path, QString detail);

    const QString& verifiedPath() const { return m_path; }
    const QString& detail() const { return m_detail; }

private:
    QString m_path;
    QString m_detail;
};

} // namespace lv
