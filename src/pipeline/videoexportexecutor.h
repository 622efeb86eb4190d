#pragma once

#include "pipeline/exportsessionhandle.h"
#include "platform/async/task.h"

#include <QString>

#include <memory>

namespace lv {

// Obtains and runs the library's export session for the current version of a video.
class VideoExportExecutor {
public:
    virtual ~VideoExportExecutor() = default;

    virtual Task<std::shared_ptr<ExportSessionHandle>> requestSession(QString assetId) = 0;
    // `fileType` is one of the kMediaFileType names.
    virtual Task<void> runExport(std::shared_ptr<ExportSessionHandle> handle, QString destination,
                                 QString fileType) = 0;
    // Any thread; asks a running export to stop.
    virtual void cancel(const std::shared_ptr<ExportSessionHandle>& handle) = 0;
};

} // namespace lv
