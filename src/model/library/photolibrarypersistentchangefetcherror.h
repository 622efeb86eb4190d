/*
 * Declares the error for a failed read of the change history. Equality and hash both look at the
 * case alone, so equal errors hash alike.
 */
#pragma once

#include "platform/core/error.h"

#include <QHashFunctions>

namespace lv {

inline constexpr auto kPhotoLibraryPersistentChangeFetchErrorDomain = "PhotoLibraryPersistentChangeFetchError";

// Why the library's change history could not be read; the code is the case's position.
class PhotoLibraryPersistentChangeFetchError : public ErrorBase<PhotoLibraryPersistentChangeFetchError> {
public:
    // The order carries meaning: the codes are 0, 1 and 2 from left to right, so a new case
    // belongs at the end.
    enum class Case { tokenExpired, tokenInvalid, detailsUnavailable };

    explicit PhotoLibraryPersistentChangeFetchError(Case errorCase);

    Case errorCase() const { return m_case; }

    friend bool operator==(const PhotoLibraryPersistentChangeFetchError& lhs,
                           const PhotoLibraryPersistentChangeFetchError& rhs)
    {
        return lhs.m_case == rhs.m_case;
    }

private:
    Case m_case;
};

inline size_t qHash(const PhotoLibraryPersistentChangeFetchError& error, size_t seed = 0)
{
    return ::qHash(static_cast<int>(error.errorCase()), seed);
}

} // namespace lv
