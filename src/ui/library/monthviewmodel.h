#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/photofetchscope.h"
#include "photolibrary/gridthumbnailassets.h"
#include "platform/async/task.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace lv {

class PhotoLibraryService;

// The assets of one fetch scope for a grid, loaded in batches, with the selected
// asset and the window of preheated thumbnails around what the grid shows.
// Loads and reloads supersede each other; each re-checks after every suspension.
// Main thread.
class MonthViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<lv::AssetDescriptor> assets READ assets NOTIFY assetsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString selectedAssetId READ selectedAssetIdText NOTIFY selectedAssetIdChanged)
    Q_PROPERTY(bool hasCompleteSnapshot READ hasCompleteSnapshot NOTIFY hasCompleteSnapshotChanged)

public:
    // What a content view should select after its list or selection changed.
    struct SelectionUpdate {
        std::optional<AssetDescriptor> asset;
        friend bool operator==(const SelectionUpdate&, const SelectionUpdate&) = default;
    };

    using IsCurrent = std::function<bool()>;
    using Indices = QHash<QString, qsizetype>;

    static constexpr qsizetype kCachingWindowSize = 500;
    static constexpr qsizetype kProgressiveBatchSize = 200;
    // Tiles preheated on each side of the visible ones.
    static constexpr qsizetype kCachingMargin = 24;

    explicit MonthViewModel(PhotoLibraryService& service, QObject* parent = nullptr);
    ~MonthViewModel() override;

    const QList<AssetDescriptor>& assets() const { return m_assets; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    const std::optional<QString>& selectedAssetId() const { return m_selectedAssetId; }
    QString selectedAssetIdText() const { return m_selectedAssetId.value_or(QString()); }
    bool hasCompleteSnapshot() const { return m_hasCompleteSnapshot; }
    bool userClearedSelection() const { return m_userClearedSelection; }
    const std::optional<PhotoFetchScope>& currentScope() const { return m_currentScope; }
    const std::optional<QStringList>& visibleAssetIds() const { return m_visibleAssetIds; }
    // The position of an asset in assets(), or -1.
    qsizetype indexOf(const QString& assetId) const { return m_assetIndices.value(assetId, -1); }
    GridThumbnailAssets& thumbnailAssets() { return m_thumbnailAssets; }

    // Empties the list and loads the scope in batches; returns when the fetch ended.
    Task<void> load(std::optional<PhotoFetchScope> scope, IsCurrent isCurrent = {});
    // Fetches the current scope afresh and replaces the list at once.
    Task<void> reload(std::optional<PhotoFetchScope> scope, IsCurrent isCurrent = {});
    void cancelLoading();
    Task<void> updateVisibleAssets(QStringList ids);

    // Absent: leave the selection alone; an update without asset: select nothing.
    std::optional<SelectionUpdate> selectionUpdate(const PhotoFetchScope& scope,
                                                   const std::optional<QString>& preferredAssetId) const;
    std::optional<AssetDescriptor> selectedAsset(const PhotoFetchScope& scope) const;
    // The user's own clearing: automatic selection stays off until the scope changes.
    void clearSelection();
    // A selection from outside.
    void setSelectedAssetId(const std::optional<QString>& assetId);

    // The assets whose thumbnails are preheated: up to 500, from 24 before the first
    // visible asset to 24 after the last; the list's start before the grid reports.
    static QList<AssetDescriptor> cachingWindow(const QList<AssetDescriptor>& assets, const Indices& indices,
                                                const std::optional<QStringList>& visibleIds);
    static Indices indicesOf(const QList<AssetDescriptor>& assets);

signals:
    void assetsChanged();
    // Before assetsChanged: a batch arrived as these positions, or the list was replaced.
    void assetsAppended(qsizetype first, qsizetype last);
    void assetsReplaced();
    void isLoadingChanged();
    void errorMessageChanged();
    void selectedAssetIdChanged();
    void hasCompleteSnapshotChanged();
    // The list or the selection may have changed: the content view computes a selection update.
    void selectionChanges();

private:
    bool isRequestCurrent(bool cancelled, quint64 token, const PhotoFetchScope& scope) const;
    quint64 beginRequest(IsCurrent isCurrent);
    void resetThumbnailWindow();
    // Hands each batch of the scope to onBatch while the request stays current; true
    // when the stream ended and the request is still current.
    Task<bool> readBatches(quint64 token, PhotoFetchScope scope,
                           std::function<void(const QList<AssetDescriptor>&)> onBatch);
    void appendBatch(const QList<AssetDescriptor>& batch);
    void applyReload(QList<AssetDescriptor> assets, Indices indices);
    void fail(const std::exception& error);

    void setAssets(QList<AssetDescriptor> assets);
    void setIsLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);
    void storeSelectedAssetId(const std::optional<QString>& assetId);
    void setHasCompleteSnapshot(bool complete);

    PhotoLibraryService& m_service;
    GridThumbnailAssets m_thumbnailAssets;
    QList<AssetDescriptor> m_assets;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_selectedAssetId;
    bool m_userClearedSelection = false;
    std::optional<QStringList> m_visibleAssetIds;
    Indices m_assetIndices;
    std::optional<PhotoFetchScope> m_currentScope;
    quint64 m_requestGeneration = 0;
    IsCurrent m_requestIsCurrent = [] { return true; };
    bool m_hasCompleteSnapshot = false;
};

} // namespace lv
