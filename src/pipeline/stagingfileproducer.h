#pragma once

#include "model/records/exportvariant.h"
#include "model/runs/editedproducer.h"
#include "pipeline/exportdestinationcontext.h"
#include "pipeline/variantfailures.h"
#include "platform/async/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class AssetResourceWriter;
class DestinationIOExecuting;
class FileSystemService;
class ImageConverter;
class MediaRenderer;

// Fills a version's staging file: a copy of the same file from another placement
// (falling back to the library when it cannot be read), a library resource, a
// rendered video, or a HEIC resource converted to JPEG. Every step is followed by
// a check of the destination context. Main thread; file work on the context's executor.
class StagingFileProducer {
public:
    // What one version's production needs of the exporter.
    class Steps {
    public:
        virtual ~Steps() = default;
        virtual Task<void> ensureContextIsCurrent() = 0;
        // A measurement stage, ended when the token goes.
        virtual std::shared_ptr<void> beginStage() = 0;
    };

    // The same version done in another placement of this destination.
    struct ReuseSource {
        // Below the destination root, e.g. "2024/05/IMG_0001.HEIC".
        QString relativePath;
    };

    struct Request {
        EditedProducer source;
        std::optional<ReuseSource> reuse;
        QString stagingFile;
        // The target folder below the root, for a refresh after a missing-folder error.
        QString relativeFolder;
        QString assetId;
        ExportVariant variant = ExportVariant::original;
        ExportDestinationContext context;
    };

    static constexpr double kJpegQuality = 0.85;

    StagingFileProducer(std::shared_ptr<AssetResourceWriter> writer, std::shared_ptr<MediaRenderer> renderer,
                        std::shared_ptr<ImageConverter> converter, std::shared_ptr<const FileSystemService> fileSystem);

    Task<void> produce(Steps& steps, Request request) const;

    // Removes a regular file at a staging name, on the executor; nothing else
    // there is ours, and a failure leaves the file to a later sweep.
    static Task<void> removeStagedFileQuietly(std::shared_ptr<DestinationIOExecuting> io,
                                              std::shared_ptr<const FileSystemService> fileSystem, QString path);

private:
    using Operation = std::function<Task<void>()>;

    // True when copied; false when the library is to be asked instead.
    Task<bool> copyReuseSource(Steps& steps, Request request) const;
    Task<void> writeLibraryResource(Steps& steps, Request request, ResourceDescriptor resource,
                                    QString target) const;
    Task<void> writeOnce(Steps& steps, Request request, ResourceDescriptor resource, QString target) const;
    Task<void> renderOnce(Steps& steps, Request request, MediaRenderRequest render) const;
    Task<void> withDirectoryRetry(Steps& steps, Request request, Operation operation) const;
    using FailureMapping = std::function<std::exception_ptr(std::exception_ptr)>;

    // Throws the mapped failure of a render or conversion, or CancellationError for a stale context.
    Task<void> throwProductionFailure(Steps& steps, std::exception_ptr failure, FailureMapping mapping) const;
    Task<void> convertHEIC(Steps& steps, Request request, ConvertHEICRequest conversion) const;
    Task<void> refreshDirectory(Request request) const;
    Task<std::exception_ptr> relabelOutOfSpace(Steps& steps, Request request, std::exception_ptr error,
                                               std::optional<qint64> resourceSize, QString target) const;

    std::shared_ptr<AssetResourceWriter> m_writer;
    std::shared_ptr<MediaRenderer> m_renderer;
    std::shared_ptr<ImageConverter> m_converter;
    std::shared_ptr<const FileSystemService> m_fileSystem;
};

} // namespace lv
