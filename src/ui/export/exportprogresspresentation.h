#pragma once

#include "model/runs/exportprogressstate.h"

#include <QString>

#include <optional>
#include <variant>

namespace lv {

// What the progress strip shows, from the published progress snapshot alone.
namespace ExportProgressPresentation {

struct Hidden {
    friend bool operator==(const Hidden&, const Hidden&) = default;
};
struct Active {
    friend bool operator==(const Active&, const Active&) = default;
};
struct Empty {
    QString message;
    friend bool operator==(const Empty&, const Empty&) = default;
};
struct Summary {
    ManualExportSummary summary;
    friend bool operator==(const Summary&, const Summary&) = default;
};
using Content = std::variant<Hidden, Active, Empty, Summary>;

// A summary, dismissed or not, wins over a running export.
Content content(const ExportProgressState::Presentation& presentation);
// Completed over enqueued, clamped to 0…1; 0 before anything is enqueued.
double fraction(const ExportProgressState::Presentation& presentation);
// What assistive technologies hear about the file being written.
QString activityText(const std::optional<RenderActivity>& activity, const std::optional<QString>& filename);
// A summary with problems stays until dismissed and shows the warning symbol.
bool hasProblems(const ManualExportSummary& summary);
// The count's help, by whether originals are written beside the edited files.
QString countHelp(bool includesOriginals);

} // namespace ExportProgressPresentation

} // namespace lv
