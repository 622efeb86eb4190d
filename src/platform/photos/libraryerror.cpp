/*
 * Builds the photo library's errors by passing every argument to the base under one fixed domain.
 */
#include "platform/photos/libraryerror.h"

namespace lv {

LibraryError::LibraryError(qint64 code, QString description, std::optional<QString> path,
                           std::shared_ptr<const Error> underlying)
    : ErrorBase(kPhotoLibraryErrorDomain, code, std::move(description), std::move(path), std::move(underlying))
{
}

} // namespace lv
