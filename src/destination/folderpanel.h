#pragma once

#include "platform/async/task.h"

#include <QString>

#include <optional>

namespace lv {

// The window in which the user picks the export folder.
class FolderPanel {
public:
    virtual ~FolderPanel() = default;

    // The chosen folder; absent when the user cancelled. `current` is the folder
    // in use, if any, near which the panel opens.
    virtual Task<std::optional<QString>> chooseFolder(std::optional<QString> current) = 0;

    static QString title();
    static QString message();
    static QString prompt();
};

} // namespace lv
