/*
 * Gives the decision a text name; whatever is not sameDestination becomes "newDestination".
 */
#include "destination/folderselectiondecision.h"

namespace lv {

QString toRawValue(FolderSelectionDecision decision)
{
    return decision == FolderSelectionDecision::sameDestination ? QStringLiteral("sameDestination")
                                                                : QStringLiteral("newDestination");
}

} // namespace lv
