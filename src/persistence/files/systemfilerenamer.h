#pragma once

#include "persistence/files/filerenamer.h"

namespace lv {

// The real calls: renameat2 with RENAME_NOREPLACE and link(2).
class SystemFileRenamer : public FileRenamer {
public:
    int renameExclusively(const QString& source, const QString& destination) const override;
    int link(const QString& source, const QString& destination) const override;
    bool supportsExclusiveRename(const QString& folder) const override;
};

} // namespace lv
