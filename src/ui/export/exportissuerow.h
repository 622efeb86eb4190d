#pragma once

#include "platform/core/date.h"
#include "records/exportissue.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace lv {

struct AppEnvironment;
class RelativeDateFormatter;

// The texts of one row of the export issues list and its Retry. A plain value:
// the list's delegate builds it for each row it draws.
class ExportIssueRow {
public:
    ExportIssueRow(const ExportIssue& entry, bool canRetry, bool autoExportEnabled);

    static constexpr auto kRetryHelp =
        "Retries using your configured Auto Export scopes. You can also export this item manually.";

    QString title(const QLocale& locale) const;
    // "4 attempts" from the second attempt on.
    std::optional<QString> attemptsText() const;
    QString scopeLabel() const { return m_entry.scopeLabel; }
    QString explanation() const;
    // Relative to `now`; computed only for a row that is drawn.
    QString statusText(Date now, const RelativeDateFormatter& formatter) const;
    std::optional<QString> hint() const;
    bool offersRetry() const { return m_entry.canRetry(); }
    bool isRetryEnabled() const { return m_canRetry; }

    // Retries the row as the list shows it now; nothing when its entry changed since.
    static void retry(const ExportIssue& entry, const AppEnvironment& environment);

private:
    bool isSettled() const { return m_entry.reasonPreventsRetry(); }

    const ExportIssue& m_entry;
    bool m_canRetry = false;
    bool m_autoExportEnabled = false;
};

} // namespace lv
