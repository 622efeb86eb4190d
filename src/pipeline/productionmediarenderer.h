#pragma once

#include "model/runs/renderactivity.h"
#include "pipeline/mediarenderer.h"

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class VideoExportExecutor;

// Requests a session, then runs it, reporting the activity of each step.
class ProductionMediaRenderer : public MediaRenderer {
public:
    // Any thread.
    using Activity = std::function<void(std::optional<RenderActivity> activity)>;

    ProductionMediaRenderer(std::shared_ptr<VideoExportExecutor> executor, Activity activity);

    // Throws the executor's errors, logged once, or CancellationError unlogged.
    Task<void> render(MediaRenderRequest request, QString destination) override;

private:
    std::shared_ptr<VideoExportExecutor> m_executor;
    Activity m_activity;
};

} // namespace lv
