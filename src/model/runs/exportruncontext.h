/*
 * Groups the facts that identify and shape one export run into a value that converts to JSON and
 * back.
 */
#pragma once

#include "model/autoexport/autosyncreason.h"
#include "model/runs/exportrunscope.h"
#include "model/runs/exportrunsource.h"
#include "model/runs/exportrunvisibility.h"
#include "model/runs/exportversionselection.h"
#include "platform/core/date.h"

#include <QJsonValue>
#include <QUuid>

#include <optional>

namespace lv {

// Identity of one export run; dates as seconds since the reference date.
struct ExportRunContext {
    QUuid runId;
    // The defaults describe a manual, visible run of edited versions; fromJson replaces them.
    ExportRunSource source = ExportRunSource::manual;
    ExportRunVisibility visibility = ExportRunVisibility::userVisible;
    // May be empty; the JSON reader accepts a run without it.
    std::optional<AutoSyncReason> reason;
    ExportRunScope scope;
    ExportVersionSelection selection = ExportVersionSelection::edited;
    Date startedAt;

    QJsonValue toJson() const;
    static ExportRunContext fromJson(const QJsonValue& value);

    friend bool operator==(const ExportRunContext&, const ExportRunContext&) = default;
};

} // namespace lv
