#pragma once

#include "platform/core/logger.h"
#include "platform/async/task.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QUuid>

#include <functional>
#include <optional>

namespace lv {

class PhotoLibraryManager;

// The detail pane's large preview: shown at once from what is at hand (the image it
// has, or a thumbnail the grid already decoded), then the library's intermediate
// images and the final one. Every result of a superseded request, a cancelled task
// or an asset whose content changed meanwhile is dropped. Main thread.
class AssetDetailImageLoader : public QObject {
    Q_OBJECT

public:
    struct State {
        std::optional<QString> assetId;
        std::optional<QImage> image;
        bool isLoading = false;
        std::optional<QString> errorMessage;
    };

    explicit AssetDetailImageLoader(QObject* parent = nullptr);

    const State& state() const { return m_state; }
    // The state to draw for an asset: until its own load has begun, a loading one
    // with the thumbnail the grid already decoded, read from the cache at once.
    State displayState(const QString& assetId, PhotoLibraryManager& manager) const;
    const std::optional<QUuid>& activeRequest() const { return m_activeRequest; }

    Task<void> load(std::optional<QString> assetId, PhotoLibraryManager& manager, QSize targetSize,
                    std::function<bool()> isCurrent);
    void reset();
    // Takes the active request for a load about to start, so that the one it
    // replaces drops whatever it still produces, its cancellation included.
    void beginNewRequest();

signals:
    void stateChanged();

private:
    // What shows while a load runs: the picture at hand, loading when there is an asset.
    State loadingState(const std::optional<QString>& assetId, PhotoLibraryManager& manager) const;
    std::optional<QImage> placeholder(const QString& assetId, PhotoLibraryManager& manager) const;
    void setState(State state);

    State m_state;
    std::optional<QUuid> m_activeRequest;
    Logger m_logger{QStringLiteral("UI.Detail")};
};

} // namespace lv
