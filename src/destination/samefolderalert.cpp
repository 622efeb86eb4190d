/*
 * Supplies the texts of the same-folder question, of which only the informative one varies, by the
 * name of the chosen folder.
 */
#include "destination/samefolderalert.h"

#include <QFileInfo>

namespace lv {

QString SameFolderAlert::messageText()
{
    return QStringLiteral("Is this your previous backup folder?");
}

QString SameFolderAlert::informativeText(const QString& folder)
{
    // Only the part after the last slash is shown: "/media/usb/Backup" appears as "Backup", while
    // a path that ends in a slash has an empty name.
    return QStringLiteral("Lumvale can't reach the folder you used before (for example, its drive is disconnected), "
                          "so it can't tell whether \u201C")
        + QFileInfo(folder).fileName()
        + QStringLiteral("\u201D is the same one.\n\n"
                         "Same Folder keeps your export history and checks it against this folder, so nothing is "
                         "exported twice.\n"
                         "New Folder starts an empty history and exports everything to this folder.");
}

QString SameFolderAlert::sameFolderButtonText()
{
    return QStringLiteral("Same Folder");
}

QString SameFolderAlert::newFolderButtonText()
{
    return QStringLiteral("New Folder");
}

} // namespace lv
