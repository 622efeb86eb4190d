#pragma once

#include "platform/fs/filedescriptor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace lv {

// Holds the state folder for this process: two processes writing one export
// history would both copy every file. The hold is an advisory lock on a file in
// the folder, which the kernel drops when the process ends, however it ends; the
// file names the process and its computer only for the refusal's message. A file
// naming another computer is refused whether or not it is locked: the folder may
// lie on a share whose locks do not reach that computer.
class StateRootLock {
public:
    static constexpr auto kFileName = ".lumvale.lock";

    // The calls that may fail on a full or broken volume; tests replace them.
    struct Calls {
        // Creates or opens the lock file read-write: 0 or an errno value.
        std::function<int(const QString& path, FileDescriptor& descriptor)> open;
        // Writes the owner's lines at the start of the emptied file: 0 or an errno value.
        std::function<int(int descriptor, const QByteArray& contents)> write;
    };

    ~StateRootLock();

    // Absent, with `error` set to the text to show, while another running process
    // holds the folder or when it cannot be locked.
    static std::unique_ptr<StateRootLock> acquire(const QString& stateRoot, QString* error = nullptr,
                                                  const Calls& calls = {});

    const QString& stateRoot() const { return m_stateRoot; }

private:
    StateRootLock(QString stateRoot, FileDescriptor file);

    QString m_stateRoot;
    FileDescriptor m_file;
};

} // namespace lv
