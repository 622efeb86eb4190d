#pragma once

#include "persistence/files/filerenamer.h"

#include <cerrno>

namespace lv::test {

// The calls of a volume such as exFAT or NTFS through FUSE, or NFS: the rename
// that does not replace is refused (EINVAL), and so are hard links (EPERM).
class LinklessRenamer : public FileRenamer {
public:
    int renameExclusively(const QString&, const QString&) const override { return EINVAL; }
    int link(const QString&, const QString&) const override { return EPERM; }
    bool supportsExclusiveRename(const QString&) const override { return true; }
};

} // namespace lv::test
