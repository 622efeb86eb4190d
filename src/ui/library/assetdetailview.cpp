/*
 * Shows the selected asset as a preview above a list of text lines, driven by two keyed tasks.
 * refreshKeys() builds their keys from the asset, the pane's pixel size and the library's
 * revisions; a changed key leads to loadPreview() or loadMetadata() on a later turn. The loader
 * reports back through stateChanged to refreshPreview(), and the details go through applyDetails()
 * to refreshTexts(). Until those arrive, both refresh methods draw what is known already, and
 * details are used only under the asset id they were read for.
 */
#include "ui/library/assetdetailview.h"

#include "photolibrary/photolibrarymanager.h"
#include "platform/async/cancellation.h"
#include "platform/core/errorsignature.h"
#include "platform/core/localedateformatter.h"
#include "records/recordstorerouter.h"
#include "ui/design/bytecounttext.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/library/assetdetailpreviewfit.h"

#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace lv {

// The preview: the image fitted to the area, or a gray area with a spinner or the error.
class PreviewArea : public QWidget {
public:
    static constexpr int kMinimumHeight = 160;

    explicit PreviewArea(QWidget* parent)
        : QWidget(parent)
        , m_spinner(new QProgressBar(this))
        , m_error(new QLabel(this))
    {
        // An empty range makes the bar a busy indicator without a percentage.
        m_spinner->setRange(0, 0);
        m_spinner->setTextVisible(false);
        m_spinner->setFixedWidth(120);
        m_spinner->setAccessibleName(QStringLiteral("Loading preview"));
        m_error->setTextFormat(Qt::PlainText);
        m_error->setWordWrap(true);
        m_error->setAlignment(Qt::AlignCenter);
        QPalette red = m_error->palette();
        red.setColor(QPalette::WindowText, LvPalette::red());
        m_error->setPalette(red);
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        layout->addWidget(m_spinner, 0, Qt::AlignCenter);
        layout->addWidget(m_error);
        layout->addStretch();
        // Tall enough to show the photo when the lines below need the column to scroll.
        setMinimumSize(1, kMinimumHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    const AssetDetailImageLoader::State& state() const { return m_state; }

    // The image wins over the spinner, and the spinner over the error. Without an image the fitted
    // copy is dropped as well, so its memory is not held for a picture no longer drawn.
    void show(const AssetDetailImageLoader::State& state)
    {
        m_state = state;
        if (!state.image)
            m_fit = {};
        m_spinner->setVisible(!state.image && state.isLoading);
        m_error->setVisible(!state.image && !state.isLoading && state.errorMessage);
        m_error->setText(state.errorMessage.value_or(QString()));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_state.image) {
            // Clear of the pane's edges.
            const QRect area = rect().marginsRemoved(QMargins(12, 12, 12, 12));
            // The area is in layout units; the ratio makes the fitted copy as fine as the screen,
            // and a repaint at an unchanged size reuses it.
            const QImage& fitted = m_fit.image(*m_state.image, area.size(), devicePixelRatioF());
            painter.drawImage(area.topLeft() + AssetDetailPreviewFit::topLeft(fitted, area.size()), fitted);
        } else if (m_state.isLoading || m_state.errorMessage) {
            painter.fillRect(rect(), LvPalette::withOpacity(QColor(Qt::gray), 0.15));
        }
    }

private:
    AssetDetailImageLoader::State m_state;
    AssetDetailPreviewFit m_fit;
    QProgressBar* m_spinner;
    QLabel* m_error;
};

namespace {

// Plain text keeps file names and error messages with angle brackets from being read as markup.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(Typography::Style::footnote));
    label->setWordWrap(true);
    return label;
}

QString mediaTypeText(AssetMediaType type)
{
    switch (type) {
    case AssetMediaType::image:
        return QStringLiteral("Photo");
    case AssetMediaType::video:
        return QStringLiteral("Video");
    case AssetMediaType::audio:
        return QStringLiteral("Audio");
    case AssetMediaType::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

QWidget* emptyPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);
    layout->addStretch();
    layout->addWidget(new SymbolView(QStringLiteral("photo"), 36, page), 0, Qt::AlignCenter);
    QLabel* text = plainLabel(page);
    text->setFont(Typography::font(Typography::Style::body));
    text->setText(QStringLiteral("No image selected"));
    text->setAlignment(Qt::AlignCenter);
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, LvPalette::secondary(text->palette()));
    text->setPalette(secondary);
    layout->addWidget(text);
    layout->addStretch();
    return page;
}

} // namespace

AssetDetailView::AssetDetailView(PhotoLibraryManager& manager, ExportRecordStore& records,
                                 CollectionExportRecordStore& collectionRecords, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_records(records)
    , m_collectionRecords(collectionRecords)
    , m_pages(new QStackedLayout(this))
    , m_preview(nullptr)
    , m_texts(nullptr)
    , m_previewTask(this, [self = QPointer<AssetDetailView>(this)](LoadIdentity identity) {
        return loadPreview(self, std::move(identity));
    })
    , m_metadataTask(this, [self = QPointer<AssetDetailView>(this)](MetadataIdentity identity) {
        return loadMetadata(self, std::move(identity));
    })
{
    // Becomes page 0 and the scroll area below page 1, the indices setAsset() switches between.
    m_pages->addWidget(emptyPage(this));
    // A short window scrolls the metadata instead of cutting it off.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* detail = new QWidget(m_scroll);
    detail->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // PreviewArea stays outside the unnamed namespace because the header's member refers to
    // lv::PreviewArea.
    m_preview = new PreviewArea(detail);
    column->addWidget(m_preview, 1);
    m_texts = new QVBoxLayout();
    m_texts->setSpacing(6);
    m_texts->setContentsMargins(12, 0, 12, 12);
    column->addLayout(m_texts);
    m_scroll->setWidget(detail);
    m_pages->addWidget(m_scroll);

    connect(&m_loader, &AssetDetailImageLoader::stateChanged, this, &AssetDetailView::refreshPreview);
    // The library revision is part of the metadata key and the thumbnail content revision part of
    // the preview key, so for both signals it is enough to rebuild the keys.
    connect(&manager, &PhotoLibraryManager::libraryRevisionChanged, this, &AssetDetailView::refreshKeys);
    connect(&manager, &PhotoLibraryManager::nextThumbnailContentRevisionChanged, this, &AssetDetailView::refreshKeys);
    for (RecordStoreBase* store : {static_cast<RecordStoreBase*>(&records), static_cast<RecordStoreBase*>(&collectionRecords)}) {
        connect(store, &RecordStoreBase::mutationCounterChanged, this, &AssetDetailView::refreshTexts);
        connect(store, &RecordStoreBase::tileHistoryRevisionChanged, this, &AssetDetailView::refreshTexts);
    }
    refreshKeys();
    refreshTexts();
}

// Members are destroyed in reverse order of declaration, so both tasks go before the loader that
// the preview task drives.
AssetDetailView::~AssetDetailView() = default;

void AssetDetailView::setAsset(const std::optional<AssetDescriptor>& asset)
{
    if (m_asset == asset)
        return;
    m_asset = asset;
    m_pages->setCurrentIndex(asset ? 1 : 0);
    refreshKeys();
    // The load for a newly selected asset begins on a later turn; this call replaces the previous
    // picture at once with the new asset's cached thumbnail or a spinner.
    refreshPreview();
    refreshTexts();
}

void AssetDetailView::setPlacement(const std::optional<ExportPlacement>& placement)
{
    const bool same = m_placement.has_value() == placement.has_value()
        && (!placement || (m_placement->id == placement->id && m_placement->kind == placement->kind));
    // Stored even when id and kind match, so its other fields stay up to date; the lines are
    // rebuilt only for a new id or kind.
    m_placement = placement;
    if (!same)
        refreshTexts();
}

// A 2560 x 1280 pane at scale 2 gives 5120 x 2560, factor 0.5 and a result of 2560 x 1280. An 800
// x 600 pane at scale 2 has its factor capped at 1 and keeps 1600 x 1200. The first lower bound
// avoids a division by zero for an empty pane, the last one a zero side after rounding down a very
// narrow one.
QSize AssetDetailView::previewPixelSize(QSizeF viewSize, qreal displayScale)
{
    const double width = std::max(viewSize.width() * displayScale, 1.0);
    const double height = std::max(viewSize.height() * displayScale, 1.0);
    const double factor = std::min(kMaximumPreviewPixels / std::max(width, height), 1.0);
    return {std::max(int(std::floor(width * factor)), 1), std::max(int(std::floor(height * factor)), 1)};
}

// The file name, when known, must stay the first text: refreshTexts() emphasises the first line on
// that ground.
QStringList AssetDetailView::metadataTexts(const AssetDescriptor& asset, const std::optional<AssetDetails>& details)
{
    static const LocaleDateFormatter mediumDate(LocaleDateFormatter::Style::mediumStyle,
                                                LocaleDateFormatter::Style::none);
    QStringList texts;
    if (details && details->originalFilename)
        texts << *details->originalFilename;
    if (asset.creationDate)
        texts << mediumDate.format(*asset.creationDate, QLocale());
    texts << mediaTypeText(asset.mediaType);
    texts << QStringLiteral("Dimensions: %1 \u00d7 %2").arg(asset.pixelWidth).arg(asset.pixelHeight);
    if (details && details->fileSize)
        texts << QStringLiteral("File size: ") + byteCountText(*details->fileSize);
    // Rounded to whole seconds: 12.6 gives "Duration: 13s".
    if (asset.mediaType == AssetMediaType::video)
        texts << QStringLiteral("Duration: %1s").arg(QString::asprintf("%.0f", asset.duration));
    texts << (asset.hasAdjustments ? QStringLiteral("Edits: Available in your photo library")
                                   : QStringLiteral("Edits: None in your photo library"));
    return texts;
}

QList<AssetDetailStatusRow> AssetDetailView::statusRows() const
{
    if (!m_asset || !m_placement)
        return {};
    const RecordStoreRouter router(m_records, m_collectionRecords);
    return assetDetailStatusRows(m_asset->hasAdjustments, m_placement->kind,
                                 router.variantRecords(m_asset->id, *m_placement));
}

const AssetDetailImageLoader::State& AssetDetailView::shownPreview() const
{
    return m_preview->state();
}

QStringList AssetDetailView::shownTexts() const
{
    QStringList texts;
    for (const QLabel* label : m_textLabels) {
        // isHidden() rather than isVisible(): the lines also count while the window itself is not
        // on screen.
        if (!label->isHidden())
            texts << label->text();
    }
    return texts;
}

void AssetDetailView::refreshKeys()
{
    const std::optional<QString> id = m_asset ? std::optional<QString>(m_asset->id) : std::nullopt;
    const QSize pixels = previewPixelSize(QSizeF(size()), devicePixelRatioF());
    const LoadIdentity load{id, id ? m_manager.thumbnailContentRevision(*id) : 0, pixels.width(), pixels.height()};
    // Guarded because a new request id with an unchanged key would silence the running load while
    // no other takes its place.
    if (m_previewTask.key() != load) {
        // The new load owns the preview before the old one is cancelled, so the
        // cancellation never clears the picture on screen.
        m_loader.beginNewRequest();
        m_previewTask.setKey(load);
    }
    // The library revision in the key makes the details be read again after a library change, even
    // for the same asset.
    m_metadataTask.setKey(MetadataIdentity{id, m_manager.libraryRevision()});
}

Task<void> AssetDetailView::loadPreview(QPointer<AssetDetailView> self, LoadIdentity identity)
{
    if (!self)
        co_return;
    // Lets the loader drop results when the asset's content changes during the load: one begun at
    // revision 4 stops counting once the manager reports 5. Without an asset only the view's
    // existence matters.
    auto isCurrent = [self, identity] {
        return self && (!identity.assetId || self->m_manager.thumbnailContentRevision(*identity.assetId)
                                                 == identity.contentRevision);
    };
    Task<void> loading = self->m_loader.load(identity.assetId, self->m_manager,
                                             QSize(identity.pixelWidth, identity.pixelHeight), isCurrent);
    co_await std::move(loading);
}

Task<void> AssetDetailView::loadMetadata(QPointer<AssetDetailView> self, MetadataIdentity identity)
{
    // A task cancelled before its first step must not write the details of an asset that is no
    // longer selected.
    const bool cancelled = co_await isCancelled();
    if (cancelled || !self)
        co_return;
    self->applyDetails(identity.assetId);
}

void AssetDetailView::applyDetails(const std::optional<QString>& assetId)
{
    m_detailsError.reset();
    try {
        m_details = assetId ? m_manager.assetDetails(*assetId) : std::nullopt;
    } catch (const std::exception& error) {
        // A library that went away mid-browse is shown, not thrown out of the event loop.
        m_details.reset();
        m_detailsError = describeError(error);
    }
    // Set after a failure too, so that refreshTexts() takes the error as this asset's own and
    // shows it.
    m_detailsAssetId = assetId;
    refreshTexts();
}

void AssetDetailView::refreshPreview()
{
    if (m_asset)
        m_preview->show(m_loader.displayState(m_asset->id, m_manager));
}

void AssetDetailView::refreshTexts()
{
    struct Line {
        QString text;
        QColor colour;
        bool emphasised = false;
    };
    QList<Line> lines;
    if (m_asset) {
        // After a switch from one asset to another, m_details still holds the first one's values
        // until the metadata task has run; they are left out meanwhile.
        const bool ownDetails = m_detailsAssetId == m_asset->id;
        const QStringList metadata = metadataTexts(*m_asset, ownDetails ? m_details : std::nullopt);
        for (qsizetype n = 0; n < metadata.size(); ++n)
            lines.append({metadata[n], QColor(), n == 0 && ownDetails && m_details && m_details->originalFilename});
        if (ownDetails && m_detailsError)
            lines.append({*m_detailsError, LvPalette::red()});
        for (const AssetDetailStatusRow& row : statusRows()) {
            const QColor colour = row.tone == AssetDetailStatusRow::Tone::red ? LvPalette::red()
                : row.tone == AssetDetailStatusRow::Tone::secondary           ? LvPalette::secondary(palette())
                                                                              : QColor();
            lines.append({row.text, colour});
        }
    }
    // Labels are added but not removed: going from nine lines to six hides three and keeps them
    // for later.
    while (m_textLabels.size() < lines.size()) {
        QLabel* label = plainLabel(this);
        m_texts->addWidget(label);
        m_textLabels.append(label);
    }
    for (qsizetype n = 0; n < m_textLabels.size(); ++n) {
        QLabel* label = m_textLabels[n];
        label->setVisible(n < lines.size());
        if (n >= lines.size())
            continue;
        label->setText(lines[n].text);
        QFont font = Typography::font(Typography::Style::footnote);
        font.setWeight(lines[n].emphasised ? QFont::Medium : QFont::Normal);
        label->setFont(font);
        // Starting from the view's palette clears the red or secondary colour a reused label had
        // for its earlier line.
        QPalette colours = palette();
        if (lines[n].colour.isValid())
            colours.setColor(QPalette::WindowText, lines[n].colour);
        label->setPalette(colours);
    }
}

void AssetDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pane's size is part of the preview key, so a new size asks for an image with matching
    // pixels.
    refreshKeys();
}

void AssetDetailView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised, and keeps
    // the picture. A hide by the application itself empties the loader's state and silences a
    // running load.
    if (!event->spontaneous())
        m_loader.reset();
}

} // namespace lv
