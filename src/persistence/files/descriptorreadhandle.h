#pragma once

#include "persistence/files/filereadhandle.h"
#include "platform/fs/filedescriptor.h"

#include <QString>

#include <memory>
#include <mutex>

namespace lv {

class DestinationIOExecuting;

// A read handle over an open descriptor, which it owns and closes once.
class DescriptorReadHandle : public FileReadHandle, public std::enable_shared_from_this<DescriptorReadHandle> {
public:
    // With `dropsCachedPages`, pages read are dropped from the page cache again.
    DescriptorReadHandle(FileDescriptor descriptor, QString path, std::shared_ptr<DestinationIOExecuting> executor,
                         bool dropsCachedPages);

    Task<QByteArray> read(qint64 offset, qint64 length) override;
    void close() override;

    // The blocking read that read() runs on the executor.
    QByteArray readBlocking(qint64 offset, qint64 length);

private:
    FileDescriptor m_descriptor;
    const QString m_path;
    const std::shared_ptr<DestinationIOExecuting> m_executor;
    const bool m_dropsCachedPages;
    std::mutex m_mutex;
    bool m_isClosed = false;
};

} // namespace lv
