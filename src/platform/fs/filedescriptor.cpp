#include "platform/fs/filedescriptor.h"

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

} // namespace lv
