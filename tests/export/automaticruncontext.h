#pragma once

#include "model/runs/exportruncontext.h"

#include <QUuid>

namespace lv::test {

// A background Auto Export run over the scope.
inline ExportRunContext automaticRunContext(ExportRunScope scope = ExportRunScope::timelineFullLibrary())
{
    ExportRunContext context;
    context.runId = QUuid::createUuid();
    context.source = ExportRunSource::autoSync;
    context.visibility = ExportRunVisibility::background;
    context.scope = std::move(scope);
    return context;
}

} // namespace lv::test
