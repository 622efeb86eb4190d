#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace lv {

// Holds the state folder for this process: two processes writing one export
// history would both copy every file. The lock of a process that died is taken over.
class StateRootLock {
public:
    static constexpr auto kFileName = ".lumvale.lock";

    ~StateRootLock();

    // Absent, with `error` set, while another running process holds it.
    static std::unique_ptr<StateRootLock> acquire(const QString& stateRoot, QString* error = nullptr);

    const QString& stateRoot() const { return m_stateRoot; }

private:
    StateRootLock(QString stateRoot, std::unique_ptr<QLockFile> file);

    QString m_stateRoot;
    std::unique_ptr<QLockFile> m_file;
};

} // namespace lv
