#pragma once

#include "app/loginitemservice.h"
#include "platform/system/xdgautostartentry.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lv {

// The login item as an XDG autostart entry that starts the running executable on
// the photo library in use.
class SystemLoginItemService : public LoginItemService {
public:
    // The running executable's path; none when it cannot be named.
    using ExecutableLocator = std::function<std::optional<QString>()>;

    // Where the login start finds the library: the argument and its folder.
    static constexpr auto kPhotoLibraryArgument = "--photo-library";

    // `library`: the folder the entry opens; none leaves the choice to the started program.
    explicit SystemLoginItemService(XdgAutostartEntry entry = XdgAutostartEntry(XdgAutostartEntry::defaultPath()),
                                    ExecutableLocator executable = &runningExecutable,
                                    std::optional<QString> library = std::nullopt);

    // /proc/self/exe, unless it can no longer be named or lies in its build folder.
    static std::optional<QString> runningExecutable();
    // None for a deleted executable (" (deleted)") and for one below the temporary or the build folder.
    static std::optional<QString> nameableExecutable(const QString& linkTarget, const QString& temporaryFolder,
                                                     const QString& buildFolder);
    // The folder after kPhotoLibraryArgument; none without one.
    static std::optional<QString> libraryArgument(const QStringList& arguments);

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;
    // No settings page of a desktop lists autostart entries at a known address.
    void openSystemSettings() override {}

private:
    XdgAutostartEntry m_entry;
    ExecutableLocator m_executable;
    std::optional<QString> m_library;
};

} // namespace lv
