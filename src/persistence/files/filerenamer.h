#pragma once

#include <QString>

namespace lv {

// The calls a commit move makes, so that tests can answer them with chosen
// error numbers. Each returns 0 or the errno value.
class FileRenamer {
public:
    virtual ~FileRenamer() = default;

    // Renames without replacing: EEXIST when the destination exists; EINVAL,
    // ENOSYS or EOPNOTSUPP when the volume cannot rename that way.
    virtual int renameExclusively(const QString& source, const QString& destination) const = 0;
    // Adds a second name for the source; EEXIST when the destination exists.
    virtual int link(const QString& source, const QString& destination) const = 0;
    // Whether the folder's volume answers at all; an unreachable one gets the
    // check-then-move route. Whether it renames exclusively shows in the rename.
    virtual bool supportsExclusiveRename(const QString& folder) const = 0;
};

} // namespace lv
