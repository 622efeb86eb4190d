#include "photolibrary/photolibraryerror.h"

namespace lv {

// The error has no text of its own: the description is the generic one.
PhotoLibraryError::PhotoLibraryError(Case errorCase)
    : ErrorBase(QString::fromLatin1(kPhotoLibraryServiceErrorDomain), static_cast<qint64>(errorCase),
                QStringLiteral("The operation couldn’t be completed. (PhotoLibraryError error %1.)")
                    .arg(static_cast<int>(errorCase)))
    , m_case(errorCase)
{
}

} // namespace lv
