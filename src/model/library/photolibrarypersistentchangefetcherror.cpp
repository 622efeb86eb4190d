/*
 * Builds the error from its case alone: the case supplies both the numeric code and the message
 * that go to ErrorBase.
 */
#include "model/library/photolibrarypersistentchangefetcherror.h"

namespace lv {

namespace {
QString describe(PhotoLibraryPersistentChangeFetchError::Case errorCase)
{
    switch (errorCase) {
    case PhotoLibraryPersistentChangeFetchError::Case::tokenExpired:
        return QStringLiteral("The library change token has expired.");
    case PhotoLibraryPersistentChangeFetchError::Case::tokenInvalid:
        return QStringLiteral("The library change token is not valid.");
    case PhotoLibraryPersistentChangeFetchError::Case::detailsUnavailable:
        return QStringLiteral("The library change details are unavailable.");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new case lacks its message.
    return {};
}
} // namespace

PhotoLibraryPersistentChangeFetchError::PhotoLibraryPersistentChangeFetchError(Case errorCase)
    : ErrorBase(QString::fromLatin1(kPhotoLibraryPersistentChangeFetchErrorDomain), static_cast<qint64>(errorCase),
                describe(errorCase))
    , m_case(errorCase)
{
}

} // namespace lv
