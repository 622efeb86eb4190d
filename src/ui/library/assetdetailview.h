#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/assetdetails.h"
#include "model/records/exportplacement.h"
#include "ui/design/viewtask.h"
#include "ui/library/assetdetailimageloader.h"
#include "ui/library/assetdetailstatusrow.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace lv {

class CollectionExportRecordStore;
class ExportRecordStore;
class PhotoLibraryManager;

// The detail column: the selected asset's preview, its metadata and one line per
// exported version in the browsed placement; "No image selected" without an asset.
// Reloads the preview when the asset, the pane's size or the asset's content
// changes, and the metadata on every library change. Reads only. Main thread.
class AssetDetailView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaximumPreviewPixels = 2560;

    struct MetadataIdentity {
        std::optional<QString> assetId;
        qint64 libraryRevision = 0;
        friend bool operator==(const MetadataIdentity&, const MetadataIdentity&) = default;
    };
    struct LoadIdentity {
        std::optional<QString> assetId;
        qint64 contentRevision = 0;
        int pixelWidth = 0;
        int pixelHeight = 0;
        friend bool operator==(const LoadIdentity&, const LoadIdentity&) = default;
    };

    AssetDetailView(PhotoLibraryManager& manager, ExportRecordStore& records,
                    CollectionExportRecordStore& collectionRecords, QWidget* parent = nullptr);
    ~AssetDetailView() override;

    void setAsset(const std::optional<AssetDescriptor>& asset);
    void setPlacement(const std::optional<ExportPlacement>& placement);
    const std::optional<AssetDescriptor>& asset() const { return m_asset; }
    const AssetDetailImageLoader& imageLoader() const { return m_loader; }
    // What the preview now draws.
    const AssetDetailImageLoader::State& shownPreview() const;
    // The metadata and status lines now shown, in order.
    QStringList shownTexts() const;
    QList<AssetDetailStatusRow> statusRows() const;
    // The asset's page: preview and lines, scrolling when the column is short.
    const QScrollArea* detailScroll() const { return m_scroll; }

    // The preview's pixel size for a pane: at least 1 × 1, the longer side at most 2560.
    static QSize previewPixelSize(QSizeF viewSize, qreal displayScale);
    // The metadata lines of an asset; the file rows only with its own details.
    static QStringList metadataTexts(const AssetDescriptor& asset, const std::optional<AssetDetails>& details);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // View tasks start on a later turn: the view may be gone by then.
    static Task<void> loadPreview(QPointer<AssetDetailView> self, LoadIdentity identity);
    static Task<void> loadMetadata(QPointer<AssetDetailView> self, MetadataIdentity identity);
    // Outside the coroutine: g++ 12 mishandles a conditional's temporaries in one.
    void applyDetails(const std::optional<QString>& assetId);
    void refreshKeys();
    void refreshPreview();
    void refreshTexts();

    PhotoLibraryManager& m_manager;
    ExportRecordStore& m_records;
    CollectionExportRecordStore& m_collectionRecords;
    std::optional<AssetDescriptor> m_asset;
    std::optional<ExportPlacement> m_placement;
    std::optional<AssetDetails> m_details;
    std::optional<QString> m_detailsAssetId;
    std::optional<QString> m_detailsError;
    AssetDetailImageLoader m_loader;
    QStackedLayout* m_pages;
    QScrollArea* m_scroll = nullptr;
    class PreviewArea* m_preview;
    QVBoxLayout* m_texts;
    QList<QLabel*> m_textLabels;
    ViewTask<LoadIdentity> m_previewTask;
    ViewTask<MetadataIdentity> m_metadataTask;
};

} // namespace lv
