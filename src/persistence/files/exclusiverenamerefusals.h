#pragma once

#include <QSet>

#include <memory>
#include <mutex>

namespace lv {

// Volumes (device numbers) whose refusal of the exclusive rename has been
// logged, so that the notice appears once per volume.
class ExclusiveRenameRefusals {
public:
    // True the first time a device is noted.
    bool note(qint64 device);

    // The set shared by every file service of the process; never cleared.
    static std::shared_ptr<ExclusiveRenameRefusals> processWide();

private:
    std::mutex m_mutex;
    QSet<qint64> m_devices;
};

} // namespace lv
