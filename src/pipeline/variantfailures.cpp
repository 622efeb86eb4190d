/*
 * Turns errors met while producing a version's bytes into the ones its caller should see, and
 * words the failure of a version without a byte source. The two production functions first pass
 * the error through keptOrLogged, which hands back those that must stay recognisable and logs the
 * rest; only logged errors can be replaced. The predicates look at the platform Error type, so
 * other exceptions answer false. Replacements are returned as exception pointers, leaving the
 * throw to the caller.
 */
#include "pipeline/variantfailures.h"

#include "model/autoexport/autosyncfailurecategory.h"
#include "model/library/editedresourceunavailableerror.h"
#include "pipeline/exporterror.h"
#include "pipeline/variantexporterlogger.h"
#include "platform/core/error.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"

#include <cerrno>

namespace lv {

namespace {

// Tested only together with kPhotoLibraryErrorDomain, since the same number in another domain is a
// different error.
constexpr qint64 kPhotosInternalError = -1;

// Null for other exception types. The pointer refers into the argument, so it must not outlive
// that exception.
const Error* platformError(const std::exception& error)
{
    return dynamic_cast<const Error*>(&error);
}

// A category added here is neither logged nor replaced by keptOrLogged.
bool passesUnchanged(AutoSyncFailureCategory category)
{
    return isDestinationFailure(category) || category == AutoSyncFailureCategory::photoKitTransient
        || category == AutoSyncFailureCategory::iCloudTransient;
}

// Cancellation, destination failures and passing library failures, which the job
// stops or retries on; anything else is logged here and left to the caller to name.
std::optional<std::exception_ptr> keptOrLogged(const std::exception_ptr& error,
                                               VariantFailures::EditedProduction production, const QString& assetId,
                                               ExportVariant variant)
{
    try {
        // Rethrowing gives access to the stored exception's type. Cancellation is caught first, so
        // it is neither classified nor logged as a failure.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return std::make_exception_ptr(CancellationError());
    } catch (const std::exception& failure) {
        if (passesUnchanged(classifyFailure(failure)))
            return error;
        // Both formats must take the same four arguments in the same order, because one call
        // serves them.
        const char* format = production == VariantFailures::EditedProduction::render
            ? "Render failed for id: %{public}s variant: %{public}s error: %{private,mask.hash}s [%{public}s]"
            : "HEIC→JPEG conversion failed for id: %{public}s variant: %{public}s error: %{private,mask.hash}s "
              "[%{public}s]";
        variantExporterLogger().error(format, assetId, toRawValue(variant), QString::fromUtf8(failure.what()),
                                      errorSignature(failure));
    }
    // Empty means the error has been logged and the caller picks what to report.
    return std::nullopt;
}

} // namespace

VariantFailures::MissingByteSource VariantFailures::missingByteSource(ExportVariant variant)
{
    MissingByteSource failure;
    switch (variant) {
    case ExportVariant::original:
        failure.text = QStringLiteral("No exportable resource");
        break;
    case ExportVariant::edited:
        failure.reason = ExportVariantReason::editedResourceUnavailable();
        failure.text = QStringLiteral("Edited resource unavailable");
        break;
    case ExportVariant::originalPairedVideo:
    case ExportVariant::editedPairedVideo:
        failure.reason = ExportVariantReason::pairedVideoUnavailable();
        failure.text = QStringLiteral("Photos has no exportable paired video resource for this Live Photo");
        break;
    }
    // An original has no reason, so its message is the text "No exportable resource"; the other
    // versions prefer their reason's short label when it has one.
    const std::optional<QString> label = failure.reason ? failure.reason->shortLabel() : std::nullopt;
    failure.message = label.value_or(failure.text);
    return failure;
}

// Searches the whole error chain, so a missing file still counts when another error wraps it.
bool VariantFailures::isMissingFileError(const std::exception& error)
{
    const Error* failure = platformError(error);
    return failure && (failure->chainContainsPosix(ENOENT) || failure->chainContainsPosix(ENOTDIR));
}

// Unlike isMissingFileError, this checks only the outermost error: EACCES wrapped in another
// domain's error gives false.
bool VariantFailures::isUnreadableSourceError(const std::exception& error)
{
    const Error* failure = platformError(error);
    if (!failure || failure->domain() != QLatin1StringView(kPosixErrorDomain))
        return false;
    switch (failure->code()) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case EXDEV:
    case EINVAL:
    case EIO:
        return true;
    default:
        return false;
    }
}

std::exception_ptr VariantFailures::editedProductionFailure(std::exception_ptr error, EditedProduction production,
                                                            const QString& assetId, ExportVariant variant)
{
    if (const std::optional<std::exception_ptr> kept = keptOrLogged(error, production, assetId, variant))
        return *kept;
    // The replacement carries no detail of the cause, which remains only in the log entry.
    return std::make_exception_ptr(EditedResourceUnavailableError());
}

std::exception_ptr VariantFailures::photoConversionFailure(std::exception_ptr error, const QString& photoFilename,
                                                           const QString& assetId, ExportVariant variant)
{
    if (const std::optional<std::exception_ptr> kept
        = keptOrLogged(error, EditedProduction::conversion, assetId, variant))
        return *kept;
    // Only an undecodable image is replaced, by an error naming the photo. Every other error falls
    // through both handlers and is returned as it came.
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        if (failure.domain() == QLatin1StringView(kExportErrorDomain) && failure.code() == ExportError::undecodableImage)
            return std::make_exception_ptr(ExportError::couldNotDecodeImage(photoFilename));
    } catch (...) {
    }
    return error;
}

// A guess that needs a known, positive size: with 5000 bytes, the library's -1 counts unless it
// classifies as a destination failure, while a size of 0 or none gives false.
bool VariantFailures::mayBeOutOfSpace(const std::exception& error, std::optional<qint64> resourceSize)
{
    const Error* failure = platformError(error);
    return resourceSize && *resourceSize > 0 && failure
        && failure->domain() == QLatin1StringView(kPhotoLibraryErrorDomain) && failure->code() == kPhotosInternalError
        && !isDestinationFailure(classifyFailure(error));
}

std::exception_ptr VariantFailures::outOfSpace(const std::exception& error)
{
    const Error* failure = platformError(error);
    // The new error has code ENOSPC but keeps the original description, and takes a clone because
    // the original belongs to the caller's exception.
    return std::make_exception_ptr(Error(QString::fromLatin1(kPosixErrorDomain), ENOSPC,
                                         failure ? failure->description() : QString::fromUtf8(error.what()),
                                         std::nullopt, failure ? failure->clone() : nullptr));
}

} // namespace lv
