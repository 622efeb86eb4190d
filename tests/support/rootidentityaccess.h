#pragma once

#include "persistence/files/exportdirectoryresolving.h"
#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

namespace lv::test {

class RootChanged : public ErrorBase<RootChanged> {
public:
    RootChanged()
        : ErrorBase(QStringLiteral("Test"), 1, QStringLiteral("root changed"))
    {
    }
};

// Remembers the root's device and inode when made, as the destination's access
// does; failFromCheck makes that check and every later one refuse.
class RootIdentityAccess : public ExportDirectoryResolving {
public:
    explicit RootIdentityAccess(QString root)
        : m_root(std::move(root))
        , m_identity(identity())
    {
    }

    int checks = 0;
    int failFromCheck = 0;

    QString resolveDirectory(const QString& relativePath, bool) override { return m_root + u'/' + relativePath; }
    void revalidateDirectory(const QString&) override {}
    // The test's folders need no durable names.
    void synchronizeFoldersAbove(const QString&) override {}
    void verifyRootIdentity() override
    {
        ++checks;
        if ((failFromCheck > 0 && checks >= failFromCheck) || identity() != m_identity)
            throw RootChanged();
    }

private:
    std::optional<std::pair<dev_t, ino_t>> identity() const
    {
        struct stat status;
        if (sys::statPath(m_root, true, status) != 0)
            return std::nullopt;
        return std::pair{status.st_dev, status.st_ino};
    }

    QString m_root;
    std::optional<std::pair<dev_t, ino_t>> m_identity;
};

} // namespace lv::test
