/*
 * Reads byte ranges from an open descriptor, with the blocking work handed to an executor and the
 * result awaited. Closing sets a flag under the mutex, and a read that starts later fails with
 * EBADF instead of using the released descriptor.
 */
#include "persistence/files/descriptorreadhandle.h"

#include "persistence/files/destinationioexecuting.h"
#include "persistence/files/fileioservice.h"
#include "platform/fs/syscalls.h"

#include <cerrno>

namespace lv {

DescriptorReadHandle::DescriptorReadHandle(FileDescriptor descriptor, QString path,
                                           std::shared_ptr<DestinationIOExecuting> executor, bool dropsCachedPages)
    : m_descriptor(std::move(descriptor))
    , m_path(std::move(path))
    , m_executor(std::move(executor))
    , m_dropsCachedPages(dropsCachedPages)
{
}

Task<QByteArray> DescriptorReadHandle::read(qint64 offset, qint64 length)
{
    // Keeps the handle alive until the closure has run, even if the caller lets go of it. The
    // handle must therefore be owned by a shared_ptr.
    auto self = shared_from_this();
    // Named, not temporary: g++ 12 mishandles temporaries with captures inside co_await.
    auto work = [self, offset, length] { return self->readBlocking(offset, length); };
    Task<QByteArray> reading = m_executor->run(std::move(work));
    co_return co_await std::move(reading);
}

void DescriptorReadHandle::close()
{
    const std::lock_guard lock(m_mutex);
    if (m_isClosed)
        return;
    m_isClosed = true;
    m_descriptor.reset();
}

QByteArray DescriptorReadHandle::readBlocking(qint64 offset, qint64 length)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_isClosed)
            throw FileIOService::posixError(EBADF, m_path);
    }
    // Comes after the closed check, so a closed handle throws even for an empty range.
    if (length <= 0)
        return {};
    QByteArray buffer(length, '\0');
    qint64 done = 0;
    if (const int error = sys::readAt(m_descriptor.get(), offset, buffer.data(), length, done))
        throw FileIOService::posixError(error, m_path);
    // A short read returns just what arrived: 100 bytes out of 4096 asked for give an array of
    // 100.
    buffer.truncate(done);
    if (m_dropsCachedPages && done > 0)
        sys::dropCachedPages(m_descriptor.get(), offset, done);
    return buffer;
}

} // namespace lv
