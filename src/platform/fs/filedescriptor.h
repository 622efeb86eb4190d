#pragma once

namespace lv {

// Owns one open file descriptor and closes it exactly once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_descriptor; }
    bool isValid() const { return m_descriptor >= 0; }
    int release();
    void reset(int descriptor = -1);
    // Closes now and returns close()'s errno (0 on success, also for EINTR, after which
    // the descriptor is gone on Linux): a share may only report a failed write here.
    int close();

private:
    int m_descriptor = -1;
};

} // namespace lv
