#pragma once

#include "model/autoexport/autoexportscopeselection.h"
#include "platform/core/observablevaluebridge.h"

namespace lv {

// The scope selection as Auto Export follows it: the current value, then every
// assignment, equal ones too.
class AutoExportScopeProviding {
public:
    virtual ~AutoExportScopeProviding() = default;

    virtual BridgePublisher<AutoExportScopeSelection> selectionPublisher() const = 0;
};

} // namespace lv
