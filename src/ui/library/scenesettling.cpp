/*
 * Tells when a grid pane has come to rest, and follows an export through waiting, running and done
 * by listening to its manager's signals.
 */
#include "ui/library/scenesettling.h"

#include "export/exportmanager.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/thumbnailloader.h"

namespace lv {

bool gridPaneSettled(const MonthViewModel& model, const AssetGridScrollView& grid)
{
    if (!model.hasCompleteSnapshot() || model.isLoading())
        return false;
    for (const QString& id : grid.visibleAssetIds()) {
        // A missing loader means the tile's load has not begun; a failed load counts as settled,
        // since it is no longer loading.
        const ThumbnailLoader* loader = grid.gridModel().loader(id);
        if (!loader || loader->isLoading())
            return false;
    }
    return true;
}

SceneExport::SceneExport(ExportManager& exports, std::function<void()> done, QObject* parent)
    : QObject(parent)
    , m_exports(exports)
    , m_done(std::move(done))
{
    connect(&exports, &ExportManager::isRunningChanged, this, &SceneExport::follow);
    connect(&exports, &ExportManager::queueCountChanged, this, &SceneExport::follow);
}

void SceneExport::start()
{
    m_phase = Phase::waiting;
    follow();
}

void SceneExport::follow()
{
    // Work must be seen once before its absence counts as the end.
    if (m_phase == Phase::waiting && m_exports.hasExportWork())
        m_phase = Phase::running;
    if (m_phase != Phase::running || m_exports.hasExportWork())
        return;
    // Set before the callback, so isBusy() is already false inside it and a start() made there is
    // not overwritten.
    m_phase = Phase::done;
    if (m_done)
        m_done();
}

} // namespace lv
