/*
 * Supplies the fixed title, message and button text that an implementation of the folder panel can
 * show.
 */
#include "destination/folderpanel.h"

namespace lv {

QString FolderPanel::title()
{
    return QStringLiteral("Choose Export Folder");
}

QString FolderPanel::message()
{
    return QStringLiteral("Select a folder where your photos and videos will be exported.");
}

QString FolderPanel::prompt()
{
    return QStringLiteral("Choose");
}

} // namespace lv
