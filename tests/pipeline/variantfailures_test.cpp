/*
 * Checks how VariantFailures sorts export errors: what a version without bytes is recorded as,
 * which errors mean a missing or unreadable source, when a failed edit is reported as unavailable,
 * and when a library error may hide a full disk. Most tests run a table of cases through one
 * function, with library() and posix() building the errors and signatureOf() making a returned
 * exception comparable. The log entries are shared by the whole process, so tests that read them
 * clear them first.
 */
#include "pipeline/variantfailures.h"

#include "model/library/editedresourceunavailableerror.h"
#include "persistence/files/fileioservice.h"
#include "platform/core/error.h"
#include "platform/core/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace lv {
namespace {

using Production = VariantFailures::EditedProduction;

// The cases below use -1 as the library's internal error and 3169 as its offline error. The
// optional underlying error lets a case hide a cause beneath it.
Error library(qint64 code, std::shared_ptr<const Error> underlying = nullptr)
{
    return Error(QString::fromLatin1(kPhotoLibraryErrorDomain), code, QStringLiteral("library failure"), std::nullopt,
                 std::move(underlying));
}

// The path is only text inside the error; no file is touched.
Error posix(int code)
{
    return Error::posix(code, {}, QStringLiteral("/backup/2024/05/IMG_0001.JPG"));
}

// An exception_ptr can be inspected only by rethrowing it, so it must not be null. A library error
// with code 3169 becomes PhotoLibrary:3169. Other exception types are not caught and fail the
// test.
QString signatureOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return QStringLiteral("cancelled");
    } catch (const Error& thrown) {
        return thrown.domain() + u':' + QString::number(thrown.code());
    }
}

TEST(VariantFailuresTest, AVersionWithoutBytesIsRecordedByItsVariant)
{
    const QString pairedText = QStringLiteral("Photos has no exportable paired video resource for this Live Photo");
    // Both paired video variants share one sentence, used for the recorded text and the message
    // alike.
    const struct {
        ExportVariant variant;
        std::optional<QString> reason;
        QString text;
        QString message;
    } cases[] = {
        {ExportVariant::original, std::nullopt, QStringLiteral("No exportable resource"),
         QStringLiteral("No exportable resource")},
        {ExportVariant::edited, QStringLiteral("editedResourceUnavailable"),
         QStringLiteral("Edited resource unavailable"), QStringLiteral("Edited resource unavailable")},
        {ExportVariant::originalPairedVideo, QStringLiteral("pairedVideoUnavailable"), pairedText, pairedText},
        {ExportVariant::editedPairedVideo, QStringLiteral("pairedVideoUnavailable"), pairedText, pairedText},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(toRawValue(entry.variant).toStdString());
        const VariantFailures::MissingByteSource failure = VariantFailures::missingByteSource(entry.variant);
        // Reasons are compared by raw value, with nullopt for the original, which has no reason of
        // its own.
        EXPECT_EQ(failure.reason ? std::optional(failure.reason->rawValue) : std::nullopt, entry.reason);
        EXPECT_EQ(failure.text, entry.text);
        EXPECT_EQ(failure.message, entry.message);
    }
}

TEST(VariantFailuresTest, MissingAndUnreadableSourcesByPosixMeaning)
{
    const auto missingUnderneath = library(-1, std::make_shared<Error>(posix(ENOENT)));
    // The two answers differ on purpose. ENOENT counts as missing even beneath a library error,
    // but as unreadable only when it is the error itself. ENOSPC and a taken name concern the
    // destination, so they are neither.
    const struct {
        const char* name;
        Error error;
        bool missing;
        bool unreadable;
    } cases[] = {
        {"ENOENT", posix(ENOENT), true, true},
        {"ENOTDIR", posix(ENOTDIR), true, true},
        {"ENOENT underneath", missingUnderneath, true, false},
        {"EACCES", posix(EACCES), false, true},
        {"EPERM", posix(EPERM), false, true},
        {"a link on the way", posix(ELOOP), false, true},
        {"a way out of the root", posix(EXDEV), false, true},
        {"not a regular file", posix(EINVAL), false, true},
        {"EIO", posix(EIO), false, true},
        {"ENOSPC", posix(ENOSPC), false, false},
        {"a taken name", FileIOService::destinationExistsError(), false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(VariantFailures::isMissingFileError(entry.error), entry.missing);
        EXPECT_EQ(VariantFailures::isUnreadableSourceError(entry.error), entry.unreadable);
    }
    // An exception that is not an Error carries no POSIX meaning and must give false, not throw.
    EXPECT_FALSE(VariantFailures::isMissingFileError(std::runtime_error("other")));
    EXPECT_FALSE(VariantFailures::isUnreadableSourceError(std::runtime_error("other")));
}

TEST(VariantFailuresTest, OnlyFailuresOfTheEditItselfMakeItUnavailable)
{
    const Error undecodable(QString::fromLatin1(kExportErrorDomain), 10, QStringLiteral("Could not decode image at x"));
    // The full disk sits one level down. It must still be found there, or a lack of space would be
    // reported as an edit that does not exist.
    const Error fullRemux(QString::fromLatin1(kMediaErrorDomain), 1, QStringLiteral("remux failed"), std::nullopt,
                          std::make_shared<Error>(posix(ENOSPC)));
    // Cancellation, a full disk and library errors come back with the signature they went in with,
    // since they say nothing about the edit. Only the undecodable image is replaced: it goes in as
    // Export 10 and comes out as Export 9.
    const struct {
        const char* name;
        std::exception_ptr error;
        QString result;
    } cases[] = {
        {"cancelled", std::make_exception_ptr(CancellationError()), QStringLiteral("cancelled")},
        {"full destination", std::make_exception_ptr(posix(ENOSPC)), QStringLiteral("POSIX:%1").arg(ENOSPC)},
        {"full destination under a remux", std::make_exception_ptr(fullRemux), QStringLiteral("Media:1")},
        {"offline", std::make_exception_ptr(library(3169)), QStringLiteral("PhotoLibrary:3169")},
        {"library internal error", std::make_exception_ptr(library(-1)), QStringLiteral("PhotoLibrary:-1")},
        {"undecodable edit", std::make_exception_ptr(undecodable), QStringLiteral("Export:9")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Cleared for each case, so a line logged by one case cannot count for the next.
        Logger::clearRecentEntries();
        const std::exception_ptr result = VariantFailures::editedProductionFailure(
            entry.error, Production::conversion, QStringLiteral("ASSET-1"), ExportVariant::edited);
        EXPECT_EQ(signatureOf(result), entry.result);
        const QList<LogEntry> entries = Logger::recentEntries();
        const bool logged = std::any_of(entries.begin(), entries.end(), [](const LogEntry& logEntry) {
            return logEntry.category == QStringLiteral("VariantExporter");
        });
        // A log line is expected exactly when the error was replaced, because the new error no
        // longer shows the original cause.
        EXPECT_EQ(logged, entry.result == QStringLiteral("Export:9"));
    }
}

TEST(VariantFailuresTest, TheFailureLineNamesTheProduction)
{
    const Error failure(QString::fromLatin1(kMediaErrorDomain), 4, QStringLiteral("bad stream"));
    Logger::clearRecentEntries();
    // The returned error does not matter here; only the log line is checked.
    VariantFailures::editedProductionFailure(std::make_exception_ptr(failure), Production::render,
                                             QStringLiteral("ASSET-1"), ExportVariant::edited);
    const QList<LogEntry> entries = Logger::recentEntries();
    // Stops the test when the list is empty, since first() needs an entry.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().category, QStringLiteral("VariantExporter"));
    // Only the start and the end are fixed, which leaves the wording of the error in between free.
    EXPECT_TRUE(
        entries.first().message.startsWith(QStringLiteral("Render failed for id: ASSET-1 variant: edited error: ")));
    EXPECT_TRUE(entries.first().message.endsWith(QStringLiteral("[Media 4]")));
}

// All three conditions must hold: the library's code -1, a known size above zero, and no
// underlying error. With ENOSPC already underneath, the cause is known and there is nothing to
// suspect.
TEST(VariantFailuresTest, OnlyTheLibrarysInternalErrorForAKnownSizeMayMeanAFullDestination)
{
    constexpr qint64 tenMegabytes = 10'000'000;
    EXPECT_TRUE(VariantFailures::mayBeOutOfSpace(library(-1), tenMegabytes));
    EXPECT_FALSE(VariantFailures::mayBeOutOfSpace(library(-1), std::nullopt));
    EXPECT_FALSE(VariantFailures::mayBeOutOfSpace(library(-1), 0));
    EXPECT_FALSE(VariantFailures::mayBeOutOfSpace(library(3169), tenMegabytes));
    EXPECT_FALSE(VariantFailures::mayBeOutOfSpace(library(-1, std::make_shared<Error>(posix(ENOSPC))), tenMegabytes));
    EXPECT_FALSE(VariantFailures::mayBeOutOfSpace(posix(EIO), tenMegabytes));

    try {
        // The new error carries ENOSPC, keeps the library's description and holds the library
        // error underneath, so neither the meaning nor the origin is lost.
        std::rethrow_exception(VariantFailures::outOfSpace(library(-1)));
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(ENOSPC));
        EXPECT_EQ(error.description(), QStringLiteral("library failure"));
        // An assertion, because the next line dereferences the underlying error.
        ASSERT_TRUE(error.underlying());
        EXPECT_EQ(error.underlying()->code(), -1);
    }
}

} // namespace
} // namespace lv
