#pragma once

#include "export/monthqueuestate.h"
#include "model/records/monthstatussummary.h"
#include "model/runs/exportversionselection.h"

#include <QHash>
#include <QString>

#include <optional>

namespace lv {

class ExportRecordStore;

// What a row of the timeline sidebar shows beside its name, and says in words.
struct TimelineRowBadge {
    enum class Tone { secondary, orange, green };
    // Empty when the row shows nothing there.
    QString text;
    // A symbol instead of the text.
    QString symbol;
    Tone tone = Tone::secondary;
    // The small spinner of the month being exported.
    bool spinner = false;
    friend bool operator==(const TimelineRowBadge&, const TimelineRowBadge&) = default;
};

// A year's row: the year, and the share of its photos exported.
struct YearRowPresentation {
    QString title;
    TimelineRowBadge badge;
    // The tooltip and the spoken text.
    QString text;
    QString accessibilityId;

    struct Inputs {
        int year = 0;
        qint64 totalAssets = 0;
        QHash<int, qint64> totalsByMonth;
        QHash<int, std::optional<qint64>> adjustedByMonth;
        ExportVersionSelection versionSelection = ExportVersionSelection::edited;
        bool livePhotosPaired = true;
    };
    static YearRowPresentation make(const Inputs& inputs, const ExportRecordStore& records);
    QString spokenText() const { return text; }
};

// A month's row: its name, and its export state or what is still queued for it.
struct MonthRowPresentation {
    QString title;
    std::optional<MonthStatusSummary> summary;
    TimelineRowBadge badge;
    QString text;
    QString accessibilityId;
    // Spoken over the spinner.
    QString spinnerLabel;

    struct Inputs {
        int year = 0;
        int month = 1;
        qint64 total = 0;
        std::optional<qint64> adjusted;
        MonthQueueState::Snapshot queue;
        ExportVersionSelection versionSelection = ExportVersionSelection::edited;
        bool livePhotosPaired = true;
    };
    static MonthRowPresentation make(const Inputs& inputs, const ExportRecordStore& records);
    // The row's text, after the spinner's label and what is left while the month is exported.
    QString spokenText() const;
    // Absent while the month's edited count is unknown.
    static std::optional<MonthStatusSummary> summaryOf(const Inputs& inputs, const ExportRecordStore& records);
};

} // namespace lv
