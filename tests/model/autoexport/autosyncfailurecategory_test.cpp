/*
 * Checks how errors are sorted into the categories that auto-sync retries by. Classification looks
 * at domain and code first; an underlying error counts only for certain outer errors, and a POSIX
 * cause that decides is logged. Lost access to the photo library is recognised by a separate
 * predicate, since its codes have no category of their own. ExportFailureSignal then bundles the
 * category with a signature and the message.
 */
#include "model/autoexport/autosyncfailurecategory.h"

#include "model/destination/exportdestinationerror.h"
#include "model/runs/exportfailuresignal.h"
#include "platform/core/error.h"
#include "platform/core/logger.h"

#include <cerrno>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Category = AutoSyncFailureCategory;

// All errors made here share the text "failure", so the classification cannot depend on the
// message. The optional cause is shared and immutable.
Error error(const char* domain, qint64 code, std::shared_ptr<const Error> underlying = nullptr)
{
    return Error(QString::fromLatin1(domain), code, QStringLiteral("failure"), std::nullopt, std::move(underlying));
}

// Clones the error onto the heap because an underlying error is held through a shared pointer.
std::shared_ptr<const Error> posix(int code)
{
    return Error::posix(code).clone();
}

// Covers errors without a cause. Permission, reachability, collision and space each have their own
// POSIX codes; ENOENT, 0 and 999 fall through to unknown.
TEST(AutoSyncFailureCategoryTest, ClassifiesDomainAndCode)
{
    // The same number means different things in different domains, so both have to match. The
    // domain is compared exactly: EACCES under "posix" is unknown. Photo library codes 3310 and
    // 3311 are unknown here as well and are left to isPhotosAccessError.
    const struct {
        const char* domain;
        qint64 code;
        Category expected;
    } cases[] = {
        {kPosixErrorDomain, EPERM, Category::destinationPermission},
        {kPosixErrorDomain, EACCES, Category::destinationPermission},
        {kPosixErrorDomain, EROFS, Category::destinationPermission},
        {kPosixErrorDomain, ENXIO, Category::destinationUnavailable},
        {kPosixErrorDomain, ENETDOWN, Category::destinationUnavailable},
        {kPosixErrorDomain, ENETUNREACH, Category::destinationUnavailable},
        {kPosixErrorDomain, ENOTCONN, Category::destinationUnavailable},
        {kPosixErrorDomain, ETIMEDOUT, Category::destinationUnavailable},
        {kPosixErrorDomain, EHOSTDOWN, Category::destinationUnavailable},
        {kPosixErrorDomain, EHOSTUNREACH, Category::destinationUnavailable},
        {kPosixErrorDomain, ESTALE, Category::destinationUnavailable},
        {kPosixErrorDomain, EEXIST, Category::destinationCollision},
        {kPosixErrorDomain, ENOSPC, Category::destinationNoSpace},
        {kPosixErrorDomain, ENOENT, Category::unknown},
        {kPosixErrorDomain, 0, Category::unknown},
        {kPosixErrorDomain, 999, Category::unknown},
        {kExportErrorDomain, 2, Category::destinationCollision},
        {kExportErrorDomain, 5, Category::destinationCollision},
        {kExportErrorDomain, 3, Category::unknown},
        {kPhotoLibraryErrorDomain, 3164, Category::iCloudTransient},
        {kPhotoLibraryErrorDomain, 3169, Category::iCloudTransient},
        {kPhotoLibraryErrorDomain, 3201, Category::assetMissing},
        {kPhotoLibraryErrorDomain, 3302, Category::assetMissing},
        {kPhotoLibraryErrorDomain, 3310, Category::unknown},
        {kPhotoLibraryErrorDomain, 3311, Category::unknown},
        {kPhotoLibraryErrorDomain, -1, Category::photoKitTransient},
        {kPhotoLibraryErrorDomain, 3105, Category::photoKitTransient},
        {kMediaErrorDomain, 1, Category::unknown},
        {"posix", EACCES, Category::unknown},
        {"Elsewhere", ENOSPC, Category::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(c.domain)).arg(c.code).toStdString());
        // The overload taking domain and code must agree with the one taking an error, as long as
        // there is no cause.
        EXPECT_EQ(classifyFailure(QString::fromLatin1(c.domain), c.code), c.expected);
        EXPECT_EQ(classifyFailure(error(c.domain, c.code)), c.expected);
    }
}

// The outer error normally decides. A cause is consulted for photo library code -1, for media
// failures and for failed folder creation, and each of these accepts a different range of causes.
TEST(AutoSyncFailureCategoryTest, ConsultsUnderlyingErrorsOnlyWhereTheyDecide)
{
    // Library code -1 gives way only to a full disk: over ENOSPC it is destinationNoSpace, over
    // EACCES it stays photoKitTransient. A media failure also accepts EACCES, but ENOENT or
    // another media error leaves it unknown. Folder creation takes the category of its cause
    // through several levels, so "/b/2024" failing because "/b" failed with ENOSPC ends as
    // destinationNoSpace.
    const struct {
        const char* name;
        Error error;
        Category expected;
    } cases[] = {
        {"library failure caused by a full disk", error(kPhotoLibraryErrorDomain, -1, posix(ENOSPC)),
         Category::destinationNoSpace},
        {"library failure with another cause", error(kPhotoLibraryErrorDomain, -1, posix(EACCES)),
         Category::photoKitTransient},
        {"other library code keeps its own category", error(kPhotoLibraryErrorDomain, 3169, posix(ENOSPC)),
         Category::iCloudTransient},
        {"known outer category wins", error(kPosixErrorDomain, EACCES, posix(ENOSPC)), Category::destinationPermission},
        {"unknown domain ignores its cause", error("Elsewhere", 1, posix(ENOSPC)), Category::unknown},
        {"export failure ignores its cause", error(kExportErrorDomain, 3, posix(ENOTCONN)), Category::unknown},
        {"media failure on a full disk", error(kMediaErrorDomain, 1, posix(ENOSPC)), Category::destinationNoSpace},
        {"media failure without access", error(kMediaErrorDomain, 1, posix(EACCES)), Category::destinationPermission},
        {"media failure with another cause", error(kMediaErrorDomain, 1, posix(ENOENT)), Category::unknown},
        {"media failure over a media cause", error(kMediaErrorDomain, 1, error(kMediaErrorDomain, 2).clone()),
         Category::unknown},
        {"folder creation takes its cause", ExportDestinationError::failedToCreateFolder("/b/2024", *posix(EACCES)),
         Category::destinationPermission},
        {"folder creation on a lost share", ExportDestinationError::failedToCreateFolder("/b/2024", *posix(ESTALE)),
         Category::destinationUnavailable},
        {"folder creation nested twice",
         ExportDestinationError::failedToCreateFolder(
             "/b/2024", ExportDestinationError::failedToCreateFolder("/b", *posix(ENOSPC))),
         Category::destinationNoSpace},
        {"not available", ExportDestinationError::notAvailable(), Category::destinationUnavailable},
        {"not writable", ExportDestinationError::notWritable(), Category::destinationPermission},
        {"scope access denied", ExportDestinationError::scopeAccessDenied(), Category::destinationPermission},
        {"no selection", ExportDestinationError::noSelection(), Category::unknown},
        {"path too long", ExportDestinationError::pathTooLong(), Category::unknown},
        {"not a folder", ExportDestinationError::notDirectory("/b"), Category::unknown},
        {"invalid relative path", ExportDestinationError::invalidRelativePath("../x"), Category::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyFailure(c.error), c.expected);
    }
}

// When the cause overrides the outer error, the log is where both remain visible: the outer
// signature, the errno and the category chosen.
TEST(AutoSyncFailureCategoryTest, LogsAClassificationByThePosixCause)
{
    // The recent entries are shared by the whole process, and earlier tests may have logged
    // classifications too. Without clearing, the count of one below would depend on test order.
    Logger::clearRecentEntries();
    EXPECT_EQ(classifyFailure(error(kMediaErrorDomain, 7, posix(ENOSPC))), Category::destinationNoSpace);
    const auto entries = Logger::recentEntries();
    // Stops the test before first() is called on an empty list.
    ASSERT_EQ(entries.size(), 1);
    // The errno is filled in from the macro because its number belongs to the platform.
    EXPECT_EQ(entries.first().message, QStringLiteral("Classified Media:7 by its POSIX cause errno %1 as destinationNoSpace").arg(ENOSPC));
}

// Exceptions that are not an Error carry no domain or code to look up, and a cancelled run is not
// a failure of the destination or the library.
TEST(AutoSyncFailureCategoryTest, ForeignExceptionsAndCancellationAreUnknown)
{
    EXPECT_EQ(classifyFailure(std::runtime_error("boom")), Category::unknown);
    EXPECT_EQ(classifyFailure(CancellationError()), Category::unknown);
}

// Both access codes classify as unknown above, so a caller has to ask this predicate to notice
// lost access.
TEST(AutoSyncFailureCategoryTest, RecognisesLostPhotosAccess)
{
    EXPECT_TRUE(isPhotosAccessError(error(kPhotoLibraryErrorDomain, 3310)));
    EXPECT_TRUE(isPhotosAccessError(error(kPhotoLibraryErrorDomain, 3311)));
    EXPECT_FALSE(isPhotosAccessError(error(kPhotoLibraryErrorDomain, 3169)));
    // The right code in the wrong domain must not match.
    EXPECT_FALSE(isPhotosAccessError(error(kPosixErrorDomain, 3311)));
    EXPECT_FALSE(isPhotosAccessError(std::runtime_error("boom")));
}

// The signature is the domain and the code joined by a colon, as in "Export:5". Retry entries use
// category and signature to tell one series of failures from another, so a changed format would
// split a series already stored.
TEST(AutoSyncFailureCategoryTest, SignalCarriesCategorySignatureAndText)
{
    const ExportFailureSignal collision(Error(kExportErrorDomain, 5, QStringLiteral("Name already recorded")));
    EXPECT_EQ(collision,
              ExportFailureSignal(Category::destinationCollision, QStringLiteral("Export:5"),
                                  QStringLiteral("Name already recorded")));

    // A destination error has its own type name as domain, and its user-facing text passes into
    // the signal unchanged.
    const ExportFailureSignal unreachable(ExportDestinationError::notAvailable());
    EXPECT_EQ(unreachable.category, Category::destinationUnavailable);
    EXPECT_EQ(unreachable.errorSignature, QStringLiteral("ExportDestinationError:4"));
    EXPECT_EQ(unreachable.localizedDescription, QStringLiteral("Export folder is not reachable (drive unplugged?)."));
}

} // namespace
} // namespace lv
