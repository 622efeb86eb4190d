/*
 * Renders an asset to a file in two awaited steps: the executor first hands over a session for the
 * asset id, then runs that session's export to the destination. The activity callback is told of
 * each step before it starts. Standard exceptions from either step are logged with the asset id
 * and passed on, but an export that fails after cancellation surfaces as CancellationError
 * instead.
 */
#include "pipeline/productionmediarenderer.h"

#include "pipeline/videoexportexecutor.h"
#include "platform/async/cancellation.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("MediaRenderer"));
    return instance;
}

bool isCancellation(const std::exception& error)
{
    return dynamic_cast<const CancellationError*>(&error) != nullptr;
}

} // namespace

ProductionMediaRenderer::ProductionMediaRenderer(std::shared_ptr<VideoExportExecutor> executor, Activity activity)
    : m_executor(std::move(executor))
    , m_activity(std::move(activity))
{
}

Task<void> ProductionMediaRenderer::render(MediaRenderRequest request, QString destination)
{
    // Copies: the renderer may be gone by the time a step resumes.
    const auto executor = m_executor;
    const Activity activity = m_activity;
    activity(RenderActivity::downloading);
    std::shared_ptr<ExportSessionHandle> handle;
    try {
        Task<std::shared_ptr<ExportSessionHandle>> requesting = executor->requestSession(request.assetId);
        handle = co_await std::move(requesting);
    } catch (const std::exception& error) {
        logger().error("requestSession failed for id: %{public}s error: %{private,mask.hash}s [%{public}s]",
                       request.assetId, describeError(error), errorSignature(error));
        throw;
    }
    activity(RenderActivity::rendering);
    std::exception_ptr failure;
    try {
        Task<void> running = executor->runExport(handle, destination, request.fileType);
        // The handler shares ownership of the executor and the handle, so a cancellation can still
        // reach the session once the renderer is gone.
        auto stop = [executor, handle] { executor->cancel(handle); };
        Task<void> guarded = withCancellationHandler(std::move(running), std::move(stop));
        co_await std::move(guarded);
    } catch (...) {
        // C++ does not allow co_await in a catch block, so the error is kept until isCancelled()
        // has been awaited below.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const bool cancelled = co_await isCancelled();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // A cancelled export may fail with an ordinary error of the executor, so either the task's
        // state or the error's type is enough.
        if (cancelled || isCancellation(error))
            throw CancellationError();
        logger().error("runExport failed for id: %{public}s error: %{private,mask.hash}s [%{public}s]",
                       request.assetId, describeError(error), errorSignature(error));
        throw;
    }
}

} // namespace lv
