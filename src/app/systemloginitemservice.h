#pragma once

#include "app/loginitemservice.h"
#include "platform/system/xdgautostartentry.h"

#include <QString>

#include <functional>
#include <optional>

namespace lv {

// The login item as an XDG autostart entry that starts the running executable.
class SystemLoginItemService : public LoginItemService {
public:
    // The running executable's path; none when it cannot be named.
    using ExecutableLocator = std::function<std::optional<QString>()>;

    explicit SystemLoginItemService(XdgAutostartEntry entry = XdgAutostartEntry(XdgAutostartEntry::defaultPath()),
                                    ExecutableLocator executable = &runningExecutable);

    // /proc/self/exe, unless it can no longer be named.
    static std::optional<QString> runningExecutable();
    // None for a deleted executable (" (deleted)") and for one below the temporary folder.
    static std::optional<QString> nameableExecutable(const QString& linkTarget, const QString& temporaryFolder);

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;
    // No settings page of a desktop lists autostart entries at a known address.
    void openSystemSettings() override {}

private:
    XdgAutostartEntry m_entry;
    ExecutableLocator m_executable;
};

} // namespace lv
