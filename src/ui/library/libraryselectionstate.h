#pragma once

#include "app/focusedactions.h"
#include "app/screenshotsurfaceresolver.h"
#include "model/library/photocollectiondescriptor.h"
#include "model/library/photolibraryyearcount.h"
#include "model/selection/librarysection.h"
#include "model/selection/libraryselection.h"
#include "model/selection/persistedsidebarselection.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace lv {

class AppSignposts;
class AssetSelectionModel;

// The library window's sidebar selection: the section shown, the selected items
// of both sections, the one focused item and a remembered selection per section.
// Every change runs its handlers once, with the old and the new values: a new set
// reconciles the focus, a new focus clears the selected asset and is signposted,
// and either files the section's selection into its memory. Main thread.
class LibrarySelectionState : public QObject {
    Q_OBJECT

public:
    struct Snapshot {
        LibrarySection section = LibrarySection::timeline;
        QSet<LibrarySelection> selectionSet;
        std::optional<LibrarySelection> focusedSelection;
        PersistedSidebarSelection lastTimeline;
        PersistedSidebarSelection lastCollections;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // What the library currently lists, read whenever needed; empty while not loaded.
    struct Sources {
        std::function<QList<PhotoCollectionDescriptor>()> tree;
        std::function<QList<PhotoLibraryYearCount>()> years;
        // The current year and month in the local calendar.
        std::function<std::pair<int, int>()> currentMonth;
    };

    LibrarySelectionState(Snapshot initial, Sources sources, AssetSelectionModel& assets, AppSignposts& signposts,
                          QObject* parent = nullptr);

    // The window's opening state: the surface's section and selection, else the current month.
    static Snapshot initialState(const std::optional<ScreenshotSurfaceResolver::Surface>& surface, int year,
                                 int month);

    // The sidebars' order: the newest year first, each year before its months, newest
    // month first; then Favorites and the tree's nodes depth first; unknown ids last.
    static QList<LibrarySelection> sidebarOrdered(const QSet<LibrarySelection>& items,
                                                  const QList<PhotoCollectionDescriptor>& tree);
    static std::optional<LibrarySelection> firstMember(const QSet<LibrarySelection>& items,
                                                       const QList<PhotoCollectionDescriptor>& tree);
    static std::optional<LibrarySelection> reconciledFocus(const QSet<LibrarySelection>& old,
                                                           const QSet<LibrarySelection>& changed,
                                                           const std::optional<LibrarySelection>& focus,
                                                           const QList<PhotoCollectionDescriptor>& tree);
    // "year", "month", "album", "folder", "sharedAlbum", "favorites" or "none".
    static QString signpostKind(const std::optional<LibrarySelection>& focus);

    const Snapshot& snapshot() const { return m_state; }
    LibrarySection section() const { return m_state.section; }
    const QSet<LibrarySelection>& selectionSet() const { return m_state.selectionSet; }
    const std::optional<LibrarySelection>& focusedSelection() const { return m_state.focusedSelection; }

    // A new section restores its memory, then clears the selected asset.
    void setSection(LibrarySection section);
    // A sidebar's write: the focus is reconciled with the old set.
    void setSelectionSet(const QSet<LibrarySelection>& selections);
    // The drill-down binding: the item alone, selected and focused; none empties both.
    void drillDown(const std::optional<LibrarySelection>& selection);
    void restoreSelection(LibrarySection section);
    void rememberSelection();
    void selectAllYears();
    void selectAllCollections();
    // "Select All Years" or "Select All Collections", for the current section.
    SelectAllSidebarItemsAction selectAllAction();

signals:
    void sectionChanged();
    void selectionSetChanged();
    void focusedSelectionChanged();

private:
    // One change of the set and the focus together; the focus rule sees both.
    void replace(const QSet<LibrarySelection>& selections, const std::optional<LibrarySelection>& focus);
    void focusChanged();

    Snapshot m_state;
    Sources m_sources;
    AssetSelectionModel& m_assets;
    AppSignposts& m_signposts;
};

} // namespace lv
