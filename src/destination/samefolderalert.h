#pragma once

#include "destination/folderselectiondecision.h"
#include "platform/async/task.h"

#include <QString>

namespace lv {

// Asks the user whether a chosen folder is the previous backup folder; a question that
// ends without an answer (a quit) throws CancellationError, and the folder is not applied.
class SameFolderAlert {
public:
    virtual ~SameFolderAlert() = default;

    virtual Task<FolderSelectionDecision> askIfSameFolder(const QString& folder) = 0;

    static QString messageText();
    static QString informativeText(const QString& folder);
    static QString sameFolderButtonText();
    static QString newFolderButtonText();
};

} // namespace lv
