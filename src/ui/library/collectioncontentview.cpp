/*
 * Shows one collection as a pane with title, quality note, summary, export button and grid, all
 * fed by one MonthViewModel. setSelection() starts a load through the query object and sets up the
 * tile, which holds the export settings and the placement. Later changes arrive as signals:
 * followSettings() takes the export settings, refreshPlacement() the library tree and the records.
 * Both update the tile first and end in refreshSummary(), which also follows the loaded assets.
 */
#include "ui/library/collectioncontentview.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "records/collectionexportrecordstore.h"
#include "ui/design/librarytreeloading.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/collectionassettile.h"
#include "ui/library/collectioncontentpresentation.h"
#include "ui/library/collectiongridsummary.h"
#include "ui/library/contentpanelayout.h"
#include "ui/library/gridpanenotices.h"
#include "ui/library/gridpanequery.h"
#include "ui/library/monthviewmodel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

namespace {

QLabel* plainLabel(const QString& text, Typography::Style style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style));
    return label;
}

// Yellow on a pale yellow card: shared albums come downscaled whatever the settings ask.
QWidget* makeQualityNote(QWidget* parent)
{
    auto* note = new QWidget(parent);
    note->setObjectName(QStringLiteral("shared-album-quality-note"));
    // Makes the plain widget draw the background and border from its style sheet.
    note->setAttribute(Qt::WA_StyledBackground);
    const QColor yellow = LvPalette::yellow();
    // The selector must match the object name set above; it keeps the card's look off the labels
    // inside. HexArgb writes the opacity into the colour, in the #AARRGGBB form that Qt style
    // sheets read.
    note->setStyleSheet(QStringLiteral("#shared-album-quality-note { background: %1; border: 0.5px solid %2;"
                                       " border-radius: 8px; }")
                            .arg(LvPalette::withOpacity(yellow, 0.12).name(QColor::HexArgb),
                                 LvPalette::withOpacity(yellow, 0.35).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto* symbol = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, note);
    symbol->setColour(yellow);
    // The stretch below the symbol holds it at the top, beside the title, when the text wraps onto
    // more lines.
    auto* symbolColumn = new QVBoxLayout();
    symbolColumn->setContentsMargins(0, 2, 0, 0);
    symbolColumn->addWidget(symbol);
    symbolColumn->addStretch();
    row->addLayout(symbolColumn);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    QLabel* title = plainLabel(CollectionContentView::qualityNoteTitle(), Typography::Style::subheadline, note);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    lines->addWidget(title);
    QLabel* text = plainLabel(CollectionContentView::qualityNoteText(), Typography::Style::caption, note);
    text->setWordWrap(true);
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, LvPalette::secondary(text->palette()));
    text->setPalette(secondary);
    lines->addWidget(text);
    row->addLayout(lines, 1);
    return note;
}

// Timeline kinds and folders share the album wording.
QString emptyText(const LibrarySelection& selection)
{
    switch (selection.kind) {
    case LibrarySelection::Kind::favorites:
        return QStringLiteral("No photos in Favorites");
    case LibrarySelection::Kind::sharedAlbum:
        return QStringLiteral("No photos in this shared album");
    default:
        return QStringLiteral("No photos in this album");
    }
}

} // namespace

// The initialisers rely on the order in which the class declares its members. The grid model
// refers to the view model and the tile, the grid to the grid model, and the notices and the query
// to the view model, so each must be declared after what it uses.
CollectionContentView::CollectionContentView(PhotoLibraryManager& manager, CollectionExportRecordStore& records,
                                             ExportDestinationManager& destinations, ExportManager& exports,
                                             AutoSyncClock& clock, AssetSelectionModel* selection, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_records(records)
    , m_exports(exports)
    , m_model(std::make_unique<MonthViewModel>(manager))
    , m_tile(std::make_unique<CollectionAssetTile>(records))
    , m_gridModel(std::make_unique<AssetGridModel>(*m_model, *m_tile, manager, clock))
    , m_title(contentPaneTitle(this))
    , m_qualityNote(makeQualityNote(this))
    , m_summary(new CollectionGridSummary(records, this))
    , m_button(new PaneExportButton(exports, destinations, records, QString(), QString::fromUtf8(kExportHelp), [this] {
        // Looked up at each click, so a new action takes effect without touching the button. An
        // empty one makes the click do nothing.
        if (m_exportAction)
            m_exportAction();
    }, this))
    , m_grid(new AssetGridScrollView(*m_gridModel, selection, this))
    , m_notices(new GridPaneNotices(*m_model, this))
    , m_query(new GridPaneQuery(this, manager, *m_model, selection))
{
    m_button->setObjectName(QStringLiteral("collection-export-primary"));
    new LibraryTreeLoading(this, manager);
    layOutContentPane(*this, {.title = m_title,
                              .underTitle = {m_qualityNote},
                              .summary = m_summary,
                              .button = m_button,
                              .content = {m_grid},
                              .overlay = m_notices->layout()});

    // The assets and the completeness of their snapshot change through separate signals, and the
    // summary takes both.
    connect(m_model.get(), &MonthViewModel::assetsChanged, this, &CollectionContentView::refreshSummary);
    connect(m_model.get(), &MonthViewModel::hasCompleteSnapshotChanged, this, &CollectionContentView::refreshSummary);
    // A placement is resolved from the tree and the record store together, so a change in either
    // one resolves it again.
    connect(&manager.libraryRefresh(), &LibraryRefreshState::treeChanged, this, &CollectionContentView::refreshPlacement);
    connect(&records, &CollectionExportRecordStore::gridPlacementsRevisionChanged, this,
            &CollectionContentView::refreshPlacement);
    connect(&records, &RecordStoreBase::configurationPendingChanged, this, &CollectionContentView::refreshPlacement);
    connect(&exports, &ExportManager::versionSelectionChanged, this, &CollectionContentView::followSettings);
    connect(&exports, &ExportManager::livePhotosPairedExportChanged, this, &CollectionContentView::followSettings);
    // With no selection yet, this hides the quality note and replaces the tile's default settings
    // with the export manager's current ones.
    followSettings();
}

// Members are destroyed when this body ends, and child objects only later, in the QWidget
// destructor. That is too late for the query, so it is deleted by hand.
CollectionContentView::~CollectionContentView()
{
    // The query lets go of the model before the model goes.
    delete m_query;
}

QString CollectionContentView::qualityNoteTitle()
{
    return QStringLiteral("Shared albums export at reduced quality");
}

QString CollectionContentView::qualityNoteText()
{
    return QStringLiteral("Shared albums only hold downscaled JPEGs, so Include originals is ignored here. "
                          "Lumvale saves the best version the library provides.");
}

// Only this setting asks for originals, which a shared album does not hold. With edited versions
// alone nothing is ignored, so there is nothing to explain.
bool CollectionContentView::showsQualityNote(const LibrarySelection& selection, ExportVersionSelection versionSelection)
{
    return selection.kind == LibrarySelection::Kind::sharedAlbum
        && versionSelection == ExportVersionSelection::editedWithOriginals;
}

// The title and the export action are set even for an equal selection, since a title can change
// while the selection stays the same. The rest, including a new query, runs only when the
// selection differs.
void CollectionContentView::setSelection(const LibrarySelection& selection, const QString& title)
{
    m_title->setText(title);
    m_exportAction = collectionExportAction(m_exports, selection);
    if (m_selection == selection)
        return;
    // Stored before the calls below, because followSettings() and refreshPlacement() read it.
    m_selection = selection;
    m_button->setActionName(collectionExportButtonTitle(selection));
    m_notices->setEmptyText(emptyText(selection));
    m_query->setQuery(collectionQuery(selection), collectionTaskKey(selection));
    // The quality note depends on the selection's kind as well as on the settings, so a new
    // selection needs this too.
    followSettings();
    // Until this call the tile still holds the previous collection's placement. If the tree is not
    // loaded, an album's placement becomes empty here and treeChanged brings the real one.
    refreshPlacement();
}

// Lasts until the next setSelection(), which installs its own action even for an equal selection,
// so call this afterwards.
void CollectionContentView::setExportAction(std::function<void()> action)
{
    m_exportAction = std::move(action);
}

QString CollectionContentView::title() const
{
    return m_title->text();
}

const std::optional<PhotoLibraryQuery>& CollectionContentView::observedQuery() const
{
    return m_query->observed();
}

void CollectionContentView::followSettings()
{
    // Goes before refreshSummary(), which reads these settings back from the tile.
    m_tile->setSettings(m_exports.versionSelection(), m_exports.livePhotosPairedExport());
    m_qualityNote->setVisible(showsQualityNote());
    refreshSummary();
}

bool CollectionContentView::showsQualityNote() const
{
    return m_selection && showsQualityNote(*m_selection, m_exports.versionSelection());
}

void CollectionContentView::refreshPlacement()
{
    // The signals connected in the constructor can arrive before the first selection, when there
    // is nothing to resolve.
    if (!m_selection)
        return;
    m_tile->setPlacement(collectionPlacement(m_records, *m_selection, m_manager.libraryRefresh().tree()));
    refreshSummary();
}

void CollectionContentView::refreshSummary()
{
    // Settings and placement come from the tile rather than from the export manager, so the
    // summary and the tiles' export marks rest on the same values.
    m_summary->setInputs({m_model->assets(), m_model->hasCompleteSnapshot(), m_tile->versionSelection(),
                          m_tile->livePhotosPaired(), m_tile->placement()});
}

bool CollectionContentView::showsLoadingNotice() const
{
    return m_notices->showsLoading();
}

QString CollectionContentView::emptyNotice() const
{
    return m_notices->emptyNotice();
}

QString CollectionContentView::errorNotice() const
{
    return m_notices->errorText();
}


} // namespace lv
