#include "ui/library/librarycontentrouter.h"

#include "export/exportmanager.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "ui/design/lvpalette.h"
#include "ui/library/libraryselectionstate.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/yearcontentview.h"

#include <QLabel>

namespace lv {

namespace {

using Kind = LibrarySelection::Kind;

} // namespace

LibraryContentRouter::LibraryContentRouter(AppEnvironment environment, LibrarySelectionState& state,
                                           AssetSelectionModel& assets, QWidget* parent)
    : QStackedWidget(parent)
    , m_environment(std::move(environment))
    , m_state(state)
    , m_assets(assets)
    , m_prompt(new QLabel(this))
{
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setAlignment(Qt::AlignCenter);
    QPalette gray = m_prompt->palette();
    gray.setColor(QPalette::WindowText, LvPalette::secondary(gray));
    m_prompt->setPalette(gray);
    addWidget(m_prompt);
    connect(&m_state, &LibrarySelectionState::focusedSelectionChanged, this, &LibraryContentRouter::follow);
    connect(&m_state, &LibrarySelectionState::sectionChanged, this, &LibraryContentRouter::refreshPrompt);
    refreshPrompt();
    follow();
}

LibraryContentRouter::~LibraryContentRouter() = default;

LibraryContentRouter::Route LibraryContentRouter::route(const std::optional<LibrarySelection>& focus)
{
    if (!focus)
        return Route::prompt;
    switch (focus->kind) {
    case Kind::timelineYear:
        return Route::year;
    case Kind::timelineMonth:
        return Route::month;
    case Kind::album:
        return Route::album;
    case Kind::folder:
        return Route::folder;
    case Kind::sharedAlbum:
        return Route::sharedAlbum;
    case Kind::favorites:
        break;
    }
    return Route::favorites;
}

QString LibraryContentRouter::promptText(LibrarySection section)
{
    return section == LibrarySection::collections ? QStringLiteral("Select a collection")
                                                  : QStringLiteral("Select a month");
}

std::optional<QString> LibraryContentRouter::collectionTitle(PhotoCollectionDescriptor::Kind kind,
                                                             const QString& collectionId,
                                                             const QList<PhotoCollectionDescriptor>& nodes)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.kind == kind && node.localIdentifier == collectionId)
            return node.title;
        if (std::optional<QString> title = collectionTitle(kind, collectionId, node.children))
            return title;
    }
    return std::nullopt;
}

MonthContentView* LibraryContentRouter::monthView() const
{
    return m_route == Route::month ? qobject_cast<MonthContentView*>(m_view.data()) : nullptr;
}

YearContentView* LibraryContentRouter::yearView() const
{
    return m_route == Route::year ? qobject_cast<YearContentView*>(m_view.data()) : nullptr;
}

void LibraryContentRouter::refreshPrompt()
{
    m_prompt->setText(promptText(m_state.section()));
}

void LibraryContentRouter::follow()
{
    const std::optional<LibrarySelection>& focus = m_state.focusedSelection();
    const Route next = route(focus);
    if (next == m_route && m_view) {
        showFocus(m_view, next, *focus);
        return;
    }
    if (m_view) {
        removeWidget(m_view);
        m_view->deleteLater();
    }
    m_route = next;
    m_view = focus ? makeView(next, *focus) : nullptr;
    if (m_view) {
        addWidget(m_view);
        showFocus(m_view, next, *focus);
    }
    setCurrentWidget(m_view ? m_view.data() : m_prompt);
}

QWidget* LibraryContentRouter::makeView(Route route, const LibrarySelection&)
{
    PhotoLibraryManager& library = *m_environment.photoLibraryManager;
    switch (route) {
    case Route::year: {
        auto* year = new YearContentView(library, library, *m_environment.exportRecordStore,
                                         *m_environment.exportManager, &m_assets, this);
        connect(year, &YearContentView::selectionRequested, &m_state,
                [state = &m_state](const LibrarySelection& selection) { state->drillDown(selection); });
        return year;
    }
    case Route::month:
        return new MonthContentView(library, *m_environment.exportRecordStore, *m_environment.exportManager,
                                    *m_environment.clock, &m_assets, this);
    default:
        break;
    }
    return nullptr;
}

void LibraryContentRouter::showFocus(QWidget* view, Route route, const LibrarySelection& focus)
{
    if (route == Route::year)
        static_cast<YearContentView*>(view)->setYear(focus.year);
    else if (route == Route::month)
        static_cast<MonthContentView*>(view)->setMonth(focus.year, focus.month);
}

QList<PhotoCollectionDescriptor> LibraryContentRouter::tree() const
{
    return m_environment.photoLibraryManager->libraryRefresh().tree().value_or(QList<PhotoCollectionDescriptor>());
}

} // namespace lv
