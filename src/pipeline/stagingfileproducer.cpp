/*
 * Fills a staging file with one version's content. A reuse source is copied first when there is
 * one; if that copy is unusable, or there is none, the content is written from the library,
 * rendered, or converted from HEIC. Writing and rendering get a second try after a missing-file
 * error, with the destination folder revalidated in between. Errors are caught, carried past the
 * awaits that follow and then rethrown, often mapped to a failure that names the asset and
 * variant. The context is checked after the awaited steps, so a stale run ends with that error
 * rather than the step's own.
 */
#include "pipeline/stagingfileproducer.h"

#include "persistence/files/destinationioexecuting.h"
#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/files/filesystemservice.h"
#include "pipeline/assetresourcewriter.h"
#include "pipeline/imageconverter.h"
#include "pipeline/mediarenderer.h"
#include "pipeline/stagingfilenames.h"
#include "pipeline/variantexporterlogger.h"
#include "pipeline/variantfailures.h"
#include "platform/async/cancellation.h"
#include "platform/core/erroras.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/core/pathnames.h"

#include <atomic>

namespace lv {

namespace {

// An exception not derived from std::exception matches no predicate, so it counts as neither
// missing, unreadable nor cancelled.
template <class Predicate>
bool errorMatches(const std::exception_ptr& error, Predicate predicate)
{
    const std::exception* thrown = errorAs<std::exception>(error);
    return thrown && predicate(*thrown);
}

bool isMissing(const std::exception_ptr& error)
{
    return errorMatches(error,
                        [](const std::exception& thrown) { return VariantFailures::isMissingFileError(thrown); });
}

bool isUnreadable(const std::exception_ptr& error)
{
    return errorMatches(error,
                        [](const std::exception& thrown) { return VariantFailures::isUnreadableSourceError(thrown); });
}

bool isCancellation(const std::exception_ptr& error)
{
    return errorMatches(error,
                        [](const std::exception& thrown) { return dynamic_cast<const CancellationError*>(&thrown); });
}

// Only a regular file at a staging name is removed: nothing else there is ours.
void removeOwnFile(const FileSystemService& fileSystem, const QString& path)
{
    // An absent item gives no status and is left at that, so removing twice does no harm.
    const std::optional<FileItemIdentity> status = fileSystem.fileStatus(path);
    if (status && status->isRegularFile)
        fileSystem.removeItem(path);
}

// The size the library gives for the version's own resource; a copy of another
// size is damaged or stale.
std::optional<qint64> expectedSize(const EditedProducer& source)
{
    // No size is returned for a render or a conversion, whose output differs from the library's
    // file, nor for a resource whose size is unknown, zero or negative. The caller then skips the
    // comparison.
    const auto* resource = std::get_if<EditedProducer::Resource>(&source.value);
    if (!resource || !resource->resource.fileSize || *resource->resource.fileSize <= 0)
        return std::nullopt;
    return resource->resource.fileSize;
}

} // namespace

StagingFileProducer::StagingFileProducer(std::shared_ptr<AssetResourceWriter> writer,
                                         std::shared_ptr<MediaRenderer> renderer,
                                         std::shared_ptr<ImageConverter> converter,
                                         std::shared_ptr<const FileSystemService> fileSystem)
    : m_writer(std::move(writer))
    , m_renderer(std::move(renderer))
    , m_converter(std::move(converter))
    , m_fileSystem(std::move(fileSystem))
{
}

Task<void> StagingFileProducer::produce(Steps& steps, Request request) const
{
    // A false result means the copy was unusable and its remains were removed, so production from
    // the source starts on a free staging name.
    if (request.reuse && co_await copyReuseSource(steps, request))
        co_return;
    const EditedProducer::Value& source = request.source.value;
    if (const auto* resource = std::get_if<EditedProducer::Resource>(&source)) {
        co_await writeLibraryResource(steps, request, resource->resource, request.stagingFile);
    } else if (const auto* render = std::get_if<EditedProducer::Render>(&source)) {
        std::exception_ptr failure;
        try {
            // The operation may be called twice, so it keeps its own copies of the request; steps
            // is a reference and must outlive the whole production.
            const Operation renderToStaging = [this, &steps, request, renderRequest = render->request] {
                return renderOnce(steps, request, renderRequest);
            };
            co_await withDirectoryRetry(steps, request, renderToStaging);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Awaited outside the catch block, as co_await requires. The mapping may refer to the
            // local request because this coroutine stays suspended until the call has thrown.
            co_await throwProductionFailure(steps, failure, [&request](std::exception_ptr error) {
                return VariantFailures::editedProductionFailure(error, VariantFailures::EditedProduction::render,
                                                                request.assetId, request.variant);
            });
        }
    } else if (const auto* conversion = std::get_if<EditedProducer::ConvertHEIC>(&source)) {
        co_await convertHEIC(steps, request, conversion->request);
    }
    co_await steps.ensureContextIsCurrent();
}

Task<bool> StagingFileProducer::copyReuseSource(Steps& steps, Request request) const
{
    const QString relativePath = request.reuse->relativePath;
    std::exception_ptr failure;
    std::optional<qint64> copiedSize;
    try {
        // Held for the copy and released when the try block is left, before the checks and the
        // cleanup.
        const std::shared_ptr<void> stage = steps.beginStage();
        // Shared between the copy on the io executor and the cancellation handler, either of which
        // may outlast the other; atomic because they can run on different threads.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        const QString root = request.context.root;
        const QString staging = request.stagingFile;
        Task<std::optional<qint64>> copy = request.context.io->run([fileSystem = m_fileSystem, root, relativePath,
                                                                    staging, stop] {
            // The copy polls the flag, so a cancellation can end it partway instead of waiting for
            // a large file.
            fileSystem->copyItemBeneath(root, relativePath, staging, [stop] { return stop->load(); });
            // Measured in the same hop as the copy, and on the copy itself, not on the reuse
            // source.
            return fileSystem->regularFileSize(staging);
        });
        // Named: g++ 12 mishandles temporaries with captures inside co_await.
        Task<std::optional<qint64>> stoppable = withCancellationHandler(std::move(copy), [stop] { stop->store(true); });
        copiedSize = co_await std::move(stoppable);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await steps.ensureContextIsCurrent();
    const std::optional<qint64> librarySize = expectedSize(request.source);
    // With a library size of 5000, a copy of 4096 bytes is damaged, and so is one whose size could
    // not be read, since an empty optional differs from 5000. Without a library size the copy is
    // accepted as it is.
    const bool damaged = !failure && librarySize && copiedSize != librarySize;
    if (!failure && !damaged) {
        variantExporterLogger().debug(
            "Reused %{private,mask.hash}s from %{private,mask.hash}s for id: %{public}s variant: %{public}s",
            lastPathComponent(relativePath), parentPath(relativePath), request.assetId, toRawValue(request.variant));
        co_await steps.ensureContextIsCurrent();
        co_return true;
    }
    // Just an unreadable source justifies falling back to the library; other errors end the
    // production.
    if (failure && !isUnreadable(failure))
        std::rethrow_exception(failure);
    // A missing file may mean the staging file's folder as well as the source, and the fallback is
    // about to write into that folder.
    if (failure && isMissing(failure)) {
        co_await refreshDirectory(request);
        co_await steps.ensureContextIsCurrent();
    }
    // Clears a partial or damaged copy before the fallback writes to the same path. Unlike
    // removeStagedFileQuietly(), this lets a removal error through, which ends the production.
    Task<void> removal = request.context.io->run(
        [fileSystem = m_fileSystem, staging = request.stagingFile] { removeOwnFile(*fileSystem, staging); });
    co_await std::move(removal);
    co_await steps.ensureContextIsCurrent();
    if (damaged) {
        // The value -1 stands for a copy whose size could not be read. The library size can be
        // dereferenced because damaged is true only when it is set.
        variantExporterLogger().error("Reuse source for id: %{public}s variant: %{public}s has %{public}ld bytes, the "
                                      "library's resource %{public}ld; copying from the photo library",
                                      request.assetId, toRawValue(request.variant), copiedSize.value_or(-1),
                                      *librarySize);
        co_return false;
    }
    // The failure is set here, since a damaged copy has returned above, and it derives from
    // std::exception, or isUnreadable() would have been false. Rethrowing it gives access to its
    // text and signature.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& thrown) {
        variantExporterLogger().error("Reuse-source missing for id: %{public}s (%{private,mask.hash}s [%{public}s]); "
                                      "falling back to the photo library",
                                      request.assetId, QString::fromUtf8(thrown.what()), errorSignature(thrown));
    }
    co_return false;
}

// The target is a separate parameter because convertHEIC() writes its source to a side file, not
// to the staging file.
Task<void> StagingFileProducer::writeLibraryResource(Steps& steps, Request request, ResourceDescriptor resource,
                                                     QString target) const
{
    const Operation write = [this, &steps, request, resource, target] {
        return writeOnce(steps, request, resource, target);
    };
    std::exception_ptr failure;
    try {
        co_await withDirectoryRetry(steps, request, write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A stale context is reported before the free space is probed for an error that would be
    // discarded.
    co_await steps.ensureContextIsCurrent();
    std::rethrow_exception(co_await relabelOutOfSpace(steps, request, failure, resource.fileSize, target));
}

Task<void> StagingFileProducer::writeOnce(Steps& steps, Request request, ResourceDescriptor resource,
                                          QString target) const
{
    // Taken anew for each attempt and released when the attempt ends, so no stage is held while
    // the directory is refreshed.
    const std::shared_ptr<void> stage = steps.beginStage();
    co_await m_writer->writeResource(resource, request.assetId, target);
}

Task<void> StagingFileProducer::renderOnce(Steps& steps, Request request, MediaRenderRequest render) const
{
    const std::shared_ptr<void> stage = steps.beginStage();
    co_await m_renderer->render(render, request.stagingFile);
}

// Runs the operation at most twice. The second run follows a missing-file error alone, and its own
// error goes straight to the caller. The operation must therefore be repeatable and start its work
// anew on each call.
Task<void> StagingFileProducer::withDirectoryRetry(Steps& steps, Request request, Operation operation) const
{
    std::exception_ptr failure;
    try {
        co_await operation();
        co_await steps.ensureContextIsCurrent();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    co_await steps.ensureContextIsCurrent();
    if (!isMissing(failure))
        std::rethrow_exception(failure);
    // Revalidating the folder is what gives the second attempt a chance; repeating at once would
    // meet the same missing path.
    co_await refreshDirectory(request);
    co_await steps.ensureContextIsCurrent();
    co_await operation();
    co_await steps.ensureContextIsCurrent();
}

Task<void> StagingFileProducer::convertHEIC(Steps& steps, Request request, ConvertHEICRequest conversion) const
{
    // The side file lies next to the staging file and takes its name from it: a staging name
    // ending in ".tmp" gives one ending in ".tmp.heic-source", which isStagingName() also
    // recognises.
    const QString heicSource = pathInFolder(parentPath(request.stagingFile),
                                            StagingFileNames::heicSourceName(lastPathComponent(request.stagingFile)));
    std::exception_ptr failure;
    try {
        co_await writeLibraryResource(steps, request, conversion.sourceResource, heicSource);
        co_await steps.ensureContextIsCurrent();
        // A second stage, for the conversion; the one for writing the source ended inside
        // writeOnce().
        const std::shared_ptr<void> stage = steps.beginStage();
        // Stops a cancelled export before the conversion begins.
        co_await checkCancellation();
        co_await m_converter->convertHEIC(heicSource, request.stagingFile, kJpegQuality);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike, and before the context check, so that a stale run does
    // not leave the side file behind.
    co_await removeStagedFileQuietly(request.context.io, m_fileSystem, heicSource);
    co_await steps.ensureContextIsCurrent();
    if (!failure)
        co_return;
    const ResourceDescriptor& photo = conversion.sourceResource;
    co_await throwProductionFailure(steps, failure, [&request, &photo](std::exception_ptr error) {
        // The source's type decides the wording: a full-size photo is reported as a failed edited
        // version, other types as a failed photo conversion under the original file name. Errors
        // from writing the side file take this path too.
        if (photo.type != AssetResourceType::fullSizePhoto)
            return VariantFailures::photoConversionFailure(error, lastPathComponent(photo.originalFilename),
                                                           request.assetId, request.variant);
        return VariantFailures::editedProductionFailure(error, VariantFailures::EditedProduction::conversion,
                                                        request.assetId, request.variant);
    });
}

// Ends by throwing in every case, so callers need no return after it. The failure must not be
// null.
Task<void> StagingFileProducer::throwProductionFailure(Steps& steps, std::exception_ptr failure,
                                                       FailureMapping mapping) const
{
    // Cancellation is tested before the context, so it is passed on as such even when the context
    // is stale, and it is not mapped to a production failure.
    if (isCancellation(failure))
        throw CancellationError();
    co_await steps.ensureContextIsCurrent();
    const std::exception_ptr mapped = mapping(failure);
    co_await steps.ensureContextIsCurrent();
    std::rethrow_exception(mapped);
}

Task<void> StagingFileProducer::refreshDirectory(Request request) const
{
    QString relativeFolder = request.relativeFolder;
    // Drops one trailing slash, so "a/b/" is revalidated as "a/b".
    if (relativeFolder.endsWith(u'/'))
        relativeFolder.chop(1);
    Task<void> refresh = request.context.io->run([directories = request.context.directories, relativeFolder] {
        directories->revalidateDirectory(relativeFolder);
    });
    co_await std::move(refresh);
}

Task<void> StagingFileProducer::removeStagedFileQuietly(std::shared_ptr<DestinationIOExecuting> io,
                                                        std::shared_ptr<const FileSystemService> fileSystem,
                                                        QString path)
{
    Task<void> removal = io->run([fileSystem, path] {
        // Caught inside the executor's hop, so a failed removal does not replace the error or
        // result the caller is holding.
        try {
            removeOwnFile(*fileSystem, path);
        } catch (const std::exception&) {
            // Swept by a later export.
        }
    });
    co_await std::move(removal);
}

// Gives back the error to throw instead of throwing it: an out-of-space error when the volume
// proves too small for the resource, the original one otherwise.
Task<std::exception_ptr> StagingFileProducer::relabelOutOfSpace(Steps& steps, Request request,
                                                                std::exception_ptr error,
                                                                std::optional<qint64> resourceSize,
                                                                QString target) const
{
    // The cheap test on the error comes first, so the volume is probed just for errors that a full
    // disk could explain.
    if (!errorMatches(error, [&](const std::exception& thrown) {
            return VariantFailures::mayBeOutOfSpace(thrown, resourceSize);
        }))
        co_return error;
    // Asks about the target's folder, because the target itself may not exist after a failed
    // write.
    Task<std::optional<qint64>> probe = request.context.io->run(
        [fileSystem = m_fileSystem, folder = parentPath(target)] { return fileSystem->availableCapacity(folder); });
    const std::optional<qint64> capacity = co_await std::move(probe);
    co_await steps.ensureContextIsCurrent();
    // With 3 MB free, a 5 MB resource is relabelled; with exactly 5 MB free, or when the capacity
    // is unknown, the original error stands.
    if (!capacity || *capacity >= *resourceSize)
        co_return error;
    const std::exception* thrown = errorAs<std::exception>(error);
    co_return thrown ? VariantFailures::outOfSpace(*thrown) : error;
}

} // namespace lv
