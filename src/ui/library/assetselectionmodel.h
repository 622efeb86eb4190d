#pragma once

#include "model/library/assetdescriptor.h"

#include <QObject>

#include <optional>

namespace lv {

// The one asset the main window shows as selected, shared by the visible grid
// and the detail pane. Main thread.
class AssetSelectionModel : public QObject {
    Q_OBJECT

public:
    explicit AssetSelectionModel(QObject* parent = nullptr);

    const std::optional<AssetDescriptor>& asset() const { return m_asset; }
    // Every write goes through here; assetChanged only when the descriptor differs.
    void select(const std::optional<AssetDescriptor>& asset);

signals:
    void assetChanged();

private:
    std::optional<AssetDescriptor> m_asset;
};

} // namespace lv
