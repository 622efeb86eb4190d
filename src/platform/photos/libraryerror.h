#pragma once

#include "platform/core/error.h"

namespace lv {

// Codes of the "PhotoLibrary" domain; the numbers are the ones the failure
// classification of the callers reads.
namespace LibraryErrorCode {
inline constexpr qint64 internalError = -1;
inline constexpr qint64 changeTokenExpired = 3105;
inline constexpr qint64 networkAccessRequired = 3164;
inline constexpr qint64 networkError = 3169;
inline constexpr qint64 identifierNotFound = 3201;
inline constexpr qint64 changeDetailsUnavailable = 3210;
inline constexpr qint64 invalidResource = 3302;
inline constexpr qint64 accessRestricted = 3310;
inline constexpr qint64 accessUserDenied = 3311;
} // namespace LibraryErrorCode

// A failure of the photo library stand-in, always in the "PhotoLibrary" domain.
class LibraryError : public ErrorBase<LibraryError> {
public:
    LibraryError(qint64 code, QString description, std::optional<QString> path = std::nullopt,
                 std::shared_ptr<const Error> underlying = nullptr);
};

} // namespace lv
