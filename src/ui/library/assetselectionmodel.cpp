/*
 * Stores the new asset before it signals, so a slot that reads asset() already sees the new value.
 */
#include "ui/library/assetselectionmodel.h"

#include "platform/async/mainthread.h"

namespace lv {

AssetSelectionModel::AssetSelectionModel(QObject* parent)
    : QObject(parent)
{
}

void AssetSelectionModel::select(const std::optional<AssetDescriptor>& asset)
{
    assertMainThread();
    const bool changed = m_asset != asset;
    m_asset = asset;
    if (changed)
        emit assetChanged();
}

} // namespace lv
