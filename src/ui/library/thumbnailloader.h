#pragma once

#include "photolibrary/thumbnaildeliverymode.h"
#include "platform/async/taskhandle.h"
#include "ui/library/thumbnailview.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace lv {

class AutoSyncClock;
class GridThumbnailAssets;
class PhotoLibraryManager;

// Loads one asset's grid thumbnail: a high-quality picture from the decoded cache
// at once, else a fast picture first and, after a short pause, the sharp one.
// Results of a load whose identity moved on (content revision, retry) are dropped.
// Main thread.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    static constexpr double kFastStagePause = 0.15;

    // `window` is the grid's preheated window, or null outside a grid.
    ThumbnailLoader(QString assetId, PhotoLibraryManager& manager, GridThumbnailAssets* window, AutoSyncClock& clock,
                    QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    const QString& assetId() const { return m_assetId; }
    const std::optional<QImage>& image() const { return m_image; }
    // The picture as its tile draws it at `ratio`, prepared once per picture and ratio.
    std::optional<QImage> tileImage(qreal ratio);
    bool hasTileImage(qreal ratio) const;
    bool failed() const { return m_failed; }
    bool isLoading() const { return m_task.isValid() && !m_task.isFinished(); }
    const std::optional<ThumbnailView::LoadIdentity>& identity() const { return m_identity; }

    // Starts a load unless one for the current identity already ran or runs.
    void ensureStarted();
    // The retry control: a new identity, loaded at once.
    void retry();

signals:
    void changed();

private:
    ThumbnailView::LoadIdentity currentIdentity() const;
    bool isCurrent(const ThumbnailView::LoadIdentity& identity) const;
    // Started on a later turn: the loader may be gone by then.
    static Task<void> run(QPointer<ThumbnailLoader> self, ThumbnailView::LoadIdentity identity);
    Task<std::optional<QImage>> fetch(ThumbnailView::LoadIdentity identity, ThumbnailDeliveryMode mode);
    void setImage(std::optional<QImage> image, bool failed);

    QString m_assetId;
    PhotoLibraryManager& m_manager;
    GridThumbnailAssets* m_window;
    AutoSyncClock& m_clock;
    std::optional<QImage> m_image;
    QImage m_tileImage;
    bool m_failed = false;
    int m_retryToken = 0;
    std::optional<ThumbnailView::LoadIdentity> m_identity;
    TaskHandle<void> m_task;
};

} // namespace lv
