/*
 * Builds the errors of the file services and recognises the taken-destination error by domain and
 * code, so its message text plays no part in the match.
 */
#include "persistence/files/fileioservice.h"

namespace lv {

Error FileIOService::destinationExistsError()
{
    return Error(kExportErrorDomain, 2, QStringLiteral("Destination already exists"));
}

bool FileIOService::isDestinationExistsError(const std::exception& error)
{
    const auto* failure = dynamic_cast<const Error*>(&error);
    return failure && failure->domain() == QLatin1String(kExportErrorDomain) && failure->code() == 2;
}

Error FileIOService::posixError(int errnoValue, const QString& path)
{
    return Error::posix(errnoValue, {}, path);
}

} // namespace lv
