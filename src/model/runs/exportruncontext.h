#pragma once

#include "model/autosyncreason.h"
#include "model/exportrunscope.h"
#include "model/exportrunsource.h"
#include "model/exportrunvisibility.h"
#include "model/exportversionselection.h"
#include "platform/core/date.h"

#include <QJsonValue>
#include <QUuid>

#include <optional>

namespace lv {

// Identity of one export run; dates as seconds since the reference date.
struct ExportRunContext {
    QUuid runId;
    ExportRunSource source = ExportRunSource::manual;
    ExportRunVisibility visibility = ExportRunVisibility::userVisible;
    std::optional<AutoSyncReason> reason;
    ExportRunScope scope;
    ExportVersionSelection selection = ExportVersionSelection::edited;
    Date startedAt;

    QJsonValue toJson() const;
    static ExportRunContext fromJson(const QJsonValue& value);

    friend bool operator==(const ExportRunContext&, const ExportRunContext&) = default;
};

} // namespace lv
