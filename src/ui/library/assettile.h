#pragma once

#include "model/library/assetdescriptor.h"
#include "model/runs/exportversionselection.h"

#include <QObject>
#include <QSet>
#include <QString>

namespace lv {

// What a grid's tiles are told about each asset's export state, from one record
// store under the export settings. Tells which tiles must repaint. Main thread.
class AssetTile : public QObject {
    Q_OBJECT

public:
    explicit AssetTile(QObject* parent = nullptr);

    virtual bool isExported(const AssetDescriptor& asset) const = 0;

    ExportVersionSelection versionSelection() const { return m_versionSelection; }
    bool livePhotosPaired() const { return m_livePhotosPaired; }
    // A change re-evaluates every tile.
    void setSettings(ExportVersionSelection versionSelection, bool livePhotosPaired);

signals:
    // The export state of these assets may have changed.
    void assetsChanged(const QSet<QString>& assetIds);
    void allAssetsChanged();

private:
    ExportVersionSelection m_versionSelection = ExportVersionSelection::edited;
    bool m_livePhotosPaired = true;
};

} // namespace lv
