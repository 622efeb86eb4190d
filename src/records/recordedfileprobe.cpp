/*
 * Sorts one status call on a recorded path into present, gone, or an exception when neither can be
 * said.
 */
#include "records/recordedfileprobe.h"

#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "platform/fs/syscalls.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace lv::recordedfile {

bool isMissing(const QString& path)
{
    struct stat status;
    const int error = sys::statPath(path, true, status);
    if (error == 0) {
        if (!S_ISREG(status.st_mode))
            throw ReconciliationVerificationError(path, QStringLiteral("The target is not a regular file"));
        return false;
    }
    if (error == ENOENT || error == ENOTDIR)
        return true;
    // EACCES, for one, does not prove that the file is gone, so it must not be answered as
    // missing.
    throw ReconciliationVerificationError(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace lv::recordedfile
