/*
 * Defines the service's two failures as a value type that can be compared and hashed by its case
 * alone.
 */
#pragma once

#include "platform/core/error.h"

#include <QHashFunctions>

namespace lv {

inline constexpr auto kPhotoLibraryServiceErrorDomain = "PhotoLibraryError";

// The photo library service's own failure; the code is the case's position.
class PhotoLibraryError : public ErrorBase<PhotoLibraryError> {
public:
    // The order matters: the constructor passes the position on as the error code, so
    // authorizationDenied is 0 and assetUnavailable is 1.
    enum class Case { authorizationDenied, assetUnavailable };

    explicit PhotoLibraryError(Case errorCase);

    static PhotoLibraryError authorizationDenied() { return PhotoLibraryError(Case::authorizationDenied); }
    static PhotoLibraryError assetUnavailable() { return PhotoLibraryError(Case::assetUnavailable); }

    Case errorCase() const { return m_case; }

    friend bool operator==(const PhotoLibraryError& lhs, const PhotoLibraryError& rhs)
    {
        return lhs.m_case == rhs.m_case;
    }

private:
    Case m_case;
};

// Hashes exactly what operator== compares, so equal errors share a hash.
inline size_t qHash(const PhotoLibraryError& error, size_t seed = 0)
{
    return ::qHash(static_cast<int>(error.errorCase()), seed);
}

} // namespace lv
