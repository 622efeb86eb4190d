#pragma once

#include "model/library/assetdescriptor.h"
#include "photolibrary/thumbnailasset.h"
#include "platform/async/taskhandle.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class PhotoLibraryService;

// Keeps the thumbnails around a grid's visible rows preheated and hands its
// tiles their thumbnail assets. Main thread only.
class GridThumbnailAssets {
public:
    static constexpr qsizetype kWindowLimit = 500;

    // The service must outlive this object; a loop still running when it goes
    // stops at its next step without touching the service. Going, it stops the
    // preheat of its window through the task the service's update returns, which
    // runs on a later turn and must not need the service.
    explicit GridThumbnailAssets(PhotoLibraryService& service);
    ~GridThumbnailAssets();
    GridThumbnailAssets(const GridThumbnailAssets&) = delete;
    GridThumbnailAssets& operator=(const GridThumbnailAssets&) = delete;

    // The grid wants thumbnails. To deactivate, set false and start an empty window.
    bool isActive() const;
    void setActive(bool active);
    // The thumbnail assets currently preheated.
    QList<ThumbnailAsset> window() const;

    // Cut to the first 500; returns when the preheat loop has caught up.
    Task<void> update(QList<AssetDescriptor> window);
    // A newer window replaces one not yet taken; returns the running loop.
    TaskHandle<void> startPreheat(QList<AssetDescriptor> descriptors);
    Task<std::optional<ThumbnailAsset>> thumbnailAsset(const QString& localIdentifier, qint64 contentRevision,
                                                       std::function<bool()> isCurrent);

private:
    struct State;
    static Task<void> preheatLoop(std::shared_ptr<State> state);
    static Task<std::optional<ThumbnailAsset>> thumbnailAssetIn(std::shared_ptr<State> state, QString id,
                                                                qint64 contentRevision,
                                                                std::function<bool()> isCurrent);

    std::shared_ptr<State> m_state;
};

} // namespace lv
