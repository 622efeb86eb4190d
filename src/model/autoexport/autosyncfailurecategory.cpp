/*
 * Sorts failures into categories and answers which of them concern the destination and which are
 * retried on a timer. The exception overload of classifyFailure is the fuller entry: it reads the
 * domain and code and, in a few cases, the underlying error, while the other overload sees just a
 * domain and code and passes the code to the classifier for that domain. An unrecognised photo
 * library code counts as transient and other unrecognised failures as unknown; both are retried on
 * the timer.
 */
#include "model/autoexport/autosyncfailurecategory.h"

#include "model/coding/rawvaluenames.h"
#include "model/destination/exportdestinationerror.h"
#include "platform/core/error.h"
#include "platform/core/logger.h"

#include <cerrno>

namespace lv {

namespace {
// In the same order as the list in allAutoSyncFailureCategories(); a new category goes into both.
constexpr RawValueNames<AutoSyncFailureCategory, 9> kNames({
    QLatin1String("destinationUnavailable"),
    QLatin1String("destinationPermission"),
    QLatin1String("destinationNoSpace"),
    QLatin1String("destinationCollision"),
    QLatin1String("assetMissing"),
    QLatin1String("resourceMissing"),
    QLatin1String("photoKitTransient"),
    QLatin1String("iCloudTransient"),
    QLatin1String("unknown"),
});

// Photo library codes, as the stand-in keeps them.
constexpr qint64 kPhotosNetworkAccessRequired = 3164;
constexpr qint64 kPhotosNetworkError = 3169;
constexpr qint64 kPhotosIdentifierNotFound = 3201;
constexpr qint64 kPhotosInvalidResource = 3302;
constexpr qint64 kPhotosAccessRestricted = 3310;
constexpr qint64 kPhotosAccessUserDenied = 3311;
constexpr qint64 kPhotosInternalError = -1;

// "Export" codes: the destination file exists; a paired original's name is recorded for another file.
constexpr qint64 kExportDestinationExists = 2;
constexpr qint64 kExportPairedNameTaken = 5;

AutoSyncFailureCategory classifyPosix(qint64 code)
{
    switch (code) {
    // A read-only file system (EROFS) counts with denied access: the destination is there but
    // can't be written.
    case EPERM:
    case EACCES:
    case EROFS:
        return AutoSyncFailureCategory::destinationPermission;
    // Network errors and a stale file handle count as an absent destination, as they can arise
    // when a mounted share drops out.
    case ENXIO:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
        return AutoSyncFailureCategory::destinationUnavailable;
    case EEXIST:
        return AutoSyncFailureCategory::destinationCollision;
    case ENOSPC:
        return AutoSyncFailureCategory::destinationNoSpace;
    // ENOENT, for example, ends here: by itself it doesn't say whose file or folder is absent.
    default:
        return AutoSyncFailureCategory::unknown;
    }
}

AutoSyncFailureCategory classifyPhotoLibrary(qint64 code)
{
    switch (code) {
    case kPhotosNetworkAccessRequired:
    case kPhotosNetworkError:
        return AutoSyncFailureCategory::iCloudTransient;
    case kPhotosIdentifierNotFound:
    case kPhotosInvalidResource:
        return AutoSyncFailureCategory::assetMissing;
    // Kept out of the transient default below; isPhotosAccessError() is what tells these two from
    // other unknown failures.
    case kPhotosAccessRestricted:
    case kPhotosAccessUserDenied:
        return AutoSyncFailureCategory::unknown;
    // An unlisted code counts as passing trouble, so -1 without a full disk underneath gives
    // photoKitTransient.
    default:
        return AutoSyncFailureCategory::photoKitTransient;
    }
}

AutoSyncFailureCategory classifyExport(qint64 code)
{
    if (code == kExportDestinationExists || code == kExportPairedNameTaken)
        return AutoSyncFailureCategory::destinationCollision;
    return AutoSyncFailureCategory::unknown;
}

// A conversion or video export that fails for lack of space or access keeps
// the POSIX error underneath; that cause decides the category.
AutoSyncFailureCategory classifiedByPosixCause(const Error& outer, const Error& cause)
{
    static const Logger logger(QStringLiteral("FailureClassification"));
    const AutoSyncFailureCategory category = classifyPosix(cause.code());
    logger.debug("Classified %{public}s:%{public}ld by its POSIX cause errno %{public}ld as %{public}s", outer.domain(),
                 outer.code(), cause.code(), toRawValue(category));
    return category;
}

AutoSyncFailureCategory classifyDestinationError(const Error& error)
{
    using Case = ExportDestinationError::Case;
    // The code is a plain number, so the cast can give a value outside the listed cases; the
    // return after the switch handles that.
    switch (static_cast<Case>(error.code())) {
    case Case::notAvailable:
    case Case::inUse:
        return AutoSyncFailureCategory::destinationUnavailable;
    case Case::notWritable:
    case Case::scopeAccessDenied:
        return AutoSyncFailureCategory::destinationPermission;
    case Case::failedToCreateFolder:
        // The folder error wraps what went wrong, so its cause is classified in full: with ENOSPC
        // underneath the result is destinationNoSpace. The recursion goes on for as long as the
        // cause is again a folder error with a cause of its own.
        return error.underlying() ? classifyFailure(*error.underlying()) : AutoSyncFailureCategory::unknown;
    case Case::notDirectory:
    case Case::invalidRelativePath:
    case Case::noSelection:
    case Case::invalidYear:
    case Case::invalidMonth:
    case Case::pathTooLong:
        return AutoSyncFailureCategory::unknown;
    }
    return AutoSyncFailureCategory::unknown;
}
} // namespace

QString toRawValue(AutoSyncFailureCategory value)
{
    return kNames.name(value);
}

std::optional<AutoSyncFailureCategory> fromRawValue(std::type_identity<AutoSyncFailureCategory>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<AutoSyncFailureCategory>& allAutoSyncFailureCategories()
{
    static const QList<AutoSyncFailureCategory> all{AutoSyncFailureCategory::destinationUnavailable,
                                                    AutoSyncFailureCategory::destinationPermission,
                                                    AutoSyncFailureCategory::destinationNoSpace,
                                                    AutoSyncFailureCategory::destinationCollision,
                                                    AutoSyncFailureCategory::assetMissing,
                                                    AutoSyncFailureCategory::resourceMissing,
                                                    AutoSyncFailureCategory::photoKitTransient,
                                                    AutoSyncFailureCategory::iCloudTransient,
                                                    AutoSyncFailureCategory::unknown};
    return all;
}

bool isDestinationFailure(AutoSyncFailureCategory category)
{
    return category == AutoSyncFailureCategory::destinationUnavailable
        || category == AutoSyncFailureCategory::destinationPermission
        || category == AutoSyncFailureCategory::destinationNoSpace;
}

// Shares no category with isDestinationFailure(). A collision, a missing asset and a missing
// resource belong to neither group.
bool isRetriedOnTimer(AutoSyncFailureCategory category)
{
    return category == AutoSyncFailureCategory::photoKitTransient
        || category == AutoSyncFailureCategory::iCloudTransient || category == AutoSyncFailureCategory::unknown;
}

// Sees no underlying error and has no branch for the destination error domain, so a caller that
// holds the exception gets a finer answer from the other overload.
AutoSyncFailureCategory classifyFailure(const QString& domain, qint64 code)
{
    if (domain == QLatin1StringView(kPosixErrorDomain))
        return classifyPosix(code);
    if (domain == QLatin1StringView(kPhotoLibraryErrorDomain))
        return classifyPhotoLibrary(code);
    if (domain == QLatin1StringView(kExportErrorDomain))
        return classifyExport(code);
    return AutoSyncFailureCategory::unknown;
}

AutoSyncFailureCategory classifyFailure(const std::exception& error)
{
    // Casting the pointer gives null for another exception type, where a reference cast would
    // throw.
    const auto* platformError = dynamic_cast<const Error*>(&error);
    if (!platformError)
        return AutoSyncFailureCategory::unknown;
    // By domain rather than type, so that a destination error copied as a plain Error still counts.
    if (platformError->domain() == QLatin1StringView(kExportDestinationErrorDomain))
        return classifyDestinationError(*platformError);
    const AutoSyncFailureCategory first = classifyFailure(platformError->domain(), platformError->code());
    const auto& underlying = platformError->underlying();
    if (!underlying)
        return first;
    // A photo library failure caused by a full disk is the destination's, not the library's.
    if (platformError->domain() == QLatin1StringView(kPhotoLibraryErrorDomain)
        && platformError->code() == kPhotosInternalError
        && classifyFailure(underlying->domain(), underlying->code()) == AutoSyncFailureCategory::destinationNoSpace)
        return AutoSyncFailureCategory::destinationNoSpace;
    // Only a POSIX error directly beneath a media error is used: EACCES there gives
    // destinationPermission, while an unlisted errno leaves the result unknown.
    if (first == AutoSyncFailureCategory::unknown && platformError->domain() == QLatin1StringView(kMediaErrorDomain)
        && underlying->domain() == QLatin1StringView(kPosixErrorDomain))
        return classifiedByPosixCause(*platformError, *underlying);
    // Other causes don't change the verdict: photo library error -1 over EACCES stays
    // photoKitTransient, since only lack of space is passed through.
    return first;
}

bool isPhotosAccessError(const std::exception& error)
{
    const auto* platformError = dynamic_cast<const Error*>(&error);
    // Checks the outermost error alone. The null test must come first, as the rest dereferences
    // the pointer.
    return platformError && platformError->domain() == QLatin1StringView(kPhotoLibraryErrorDomain)
        && (platformError->code() == kPhotosAccessRestricted || platformError->code() == kPhotosAccessUserDenied);
}

} // namespace lv
