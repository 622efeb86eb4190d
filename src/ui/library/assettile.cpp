/*
 * Keeps the export settings and signals only when one differs, after both are stored, so slots
 * read the new pair.
 */
#include "ui/library/assettile.h"

namespace lv {

AssetTile::AssetTile(QObject* parent)
    : QObject(parent)
{
}

void AssetTile::setSettings(ExportVersionSelection versionSelection, bool livePhotosPaired)
{
    if (m_versionSelection == versionSelection && m_livePhotosPaired == livePhotosPaired)
        return;
    m_versionSelection = versionSelection;
    m_livePhotosPaired = livePhotosPaired;
    emit allAssetsChanged();
}

} // namespace lv
