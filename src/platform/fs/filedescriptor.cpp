#include "platform/fs/filedescriptor.h"

#include <cerrno>

#include <unistd.h>

namespace lv {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int FileDescriptor::release()
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

void FileDescriptor::reset(int descriptor)
{
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = descriptor;
}

int FileDescriptor::close()
{
    if (m_descriptor < 0)
        return 0;
    const int result = ::close(release());
    return result != 0 && errno != EINTR ? errno : 0;
}

} // namespace lv
