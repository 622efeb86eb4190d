#pragma once

#include "model/autoexport/autosyncfailurecategory.h"

#include <QString>

#include <exception>

namespace lv {

// What export code keeps of a caught error: its class, stored signature and text.
struct ExportFailureSignal {
    AutoSyncFailureCategory category = AutoSyncFailureCategory::unknown;
    QString errorSignature;
    QString localizedDescription;

    ExportFailureSignal() = default;
    ExportFailureSignal(AutoSyncFailureCategory category, QString errorSignature, QString localizedDescription);
    explicit ExportFailureSignal(const std::exception& error);

    friend bool operator==(const ExportFailureSignal&, const ExportFailureSignal&) = default;
};

} // namespace lv
