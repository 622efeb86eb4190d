/*
 * Keeps a folder pane's selection and photo counts and derives its titles, help texts, symbols and
 * export scope from them, without touching a widget. The totals and the button build on
 * albumsInScope(), which covers the selected children or, with none selected, the whole folder.
 * The selection and its anchor, the start of a Shift-click range, are changed together, and
 * setFolder() prunes both against the new folder. The counts are filled in from outside and may
 * lag behind the folder, so readers must allow for missing entries.
 */
#include "ui/library/folderpanestate.h"

#include "records/collectionexportrecordstore.h"
#include "ui/design/counttexts.h"

namespace lv {

namespace {

qint64 exportedInPlacement(const CollectionExportRecordStore& records, const QString& albumId,
                           const PhotoCollectionDescriptor& tree)
{
    // Done counts are kept by placement, not by album, so the placement is looked up first. An
    // album that resolves to none has nothing exported.
    const std::optional<ExportPlacement> placement = records.resolvePlacement(LibrarySelection::album(albumId), {tree});
    return placement ? records.placementCounts().value(placement->id).done : 0;
}

} // namespace

QString exportAlbumsTitle(qsizetype albums)
{
    // Zero falls back to the folder's wording: 0 gives "Export Folder", 1 "Export 1 Album" and 3
    // "Export 3 Albums".
    if (albums == 0)
        return QStringLiteral("Export Folder");
    return albums == 1 ? QStringLiteral("Export 1 Album") : QStringLiteral("Export %1 Albums").arg(albums);
}

FolderPaneState::Click FolderPaneState::clickKind(Qt::KeyboardModifiers modifiers)
{
    // Tested first, so Ctrl wins when Shift is held as well.
    if (modifiers.testFlag(Qt::ControlModifier))
        return Click::toggle;
    return modifiers.testFlag(Qt::ShiftModifier) ? Click::extend : Click::open;
}

std::optional<LibrarySelection> FolderPaneState::opening(const PhotoCollectionDescriptor& child)
{
    switch (child.kind) {
    case PhotoCollectionDescriptor::Kind::album:
        return LibrarySelection::album(child.localIdentifier.value_or(QString()));
    case PhotoCollectionDescriptor::Kind::folder:
        return LibrarySelection::folder(child.localIdentifier.value_or(QString()));
    default:
        break;
    }
    // Kinds other than album and folder have nothing to open. An album or folder lacking a local
    // identifier does open, with an empty one.
    return std::nullopt;
}

std::optional<LibrarySelection> FolderPaneState::handleTileClick(const PhotoCollectionDescriptor& child, Click click)
{
    switch (click) {
    case Click::toggle:
        toggleChildSelection(child.id);
        return std::nullopt;
    case Click::extend: {
        // The range runs from the anchor to the clicked child. With no folder loaded there is no
        // order to follow, so the clicked child alone becomes selection and anchor.
        const PhotoCollectionDescriptor::RangeSelection range
            = folder ? folder->rangeSelection(selectionAnchorId, child.id, selectedChildIds)
                     : PhotoCollectionDescriptor::RangeSelection{{child.id}, child.id};
        selectedChildIds = range.selection;
        selectionAnchorId = range.anchor;
        return std::nullopt;
    }
    case Click::open:
        break;
    }
    // A plain click ends the selection even if the child then turns out not to open.
    clearChildSelection();
    return opening(child);
}

void FolderPaneState::toggleChildSelection(const QString& childId)
{
    // remove() reports whether the child was selected, so it serves as the test too. With A and B
    // selected and B the anchor, toggling A off keeps the anchor, while toggling B off leaves none
    // although A stays selected.
    if (selectedChildIds.remove(childId)) {
        if (selectionAnchorId == childId)
            selectionAnchorId.reset();
        return;
    }
    selectedChildIds.insert(childId);
    selectionAnchorId = childId;
}

void FolderPaneState::selectAllChildren()
{
    if (!folder || folder->children.isEmpty())
        return;
    selectedChildIds.clear();
    for (const PhotoCollectionDescriptor& child : std::as_const(folder->children))
        selectedChildIds.insert(child.id);
    // An existing anchor is kept, so a later Shift-click still extends from the child picked
    // before.
    if (!selectionAnchorId)
        selectionAnchorId = folder->children.first().id;
}

void FolderPaneState::clearChildSelection()
{
    selectedChildIds.clear();
    selectionAnchorId.reset();
}

void FolderPaneState::setFolder(std::optional<PhotoCollectionDescriptor> found)
{
    folder = std::move(found);
    // Works on the folder just stored, or on null when none was found. The result's `focused`
    // carries the anchor, not a keyboard focus.
    const PhotoCollectionDescriptor::PrunedSelection pruned = PhotoCollectionDescriptor::prunedSelection(
        selectedChildIds, selectionAnchorId, folder ? &*folder : nullptr);
    selectedChildIds = pruned.selection;
    selectionAnchorId = pruned.focused;
}

QStringList FolderPaneState::albumsInScope() const
{
    // Without a folder the scope is empty even if children are still marked as selected.
    if (!folder)
        return {};
    if (!selectedChildIds.isEmpty())
        return folder->albumIdentifiers(selectedChildIds);
    return PhotoCollectionDescriptor::albumIdentifiers(folder->children);
}

QString FolderPaneState::exportButtonTitle() const
{
    return exportAlbumsTitle(albumsInScope().size());
}

QString FolderPaneState::exportHelp(ManualExportAvailability availability, const QString& destinationStatus) const
{
    // What blocks any export is told first, before the reasons that lie in the folder or the
    // selection.
    if (const std::optional<QString> blocked = manualExportBlockedHelp(availability, destinationStatus))
        return *blocked;
    const bool hasAlbums = !albumsInScope().isEmpty();
    if (!selectedChildIds.isEmpty()) {
        return hasAlbums ? QStringLiteral("Export every photo in the selected albums that isn't already exported.")
                         : QStringLiteral("Selected items contain no albums to export");
    }
    // Emptiness is claimed only for a loaded folder; one not found yet gets the general text, in
    // step with canExportFolder().
    if (folder && !hasAlbums)
        return QStringLiteral("This folder has no albums to export");
    return QStringLiteral("Export every photo in every album under this folder that isn't already exported.");
}

bool FolderPaneState::canExportFolder(ManualExportAvailability availability, bool hasExportWork) const
{
    // Running export work disables the button, though not the tile menu, whose albums may join the
    // queue. Past this test, a loaded folder without albums gives false, and so does a selection
    // holding none.
    if (availability != ManualExportAvailability::available || hasExportWork)
        return false;
    // A folder not found yet still exports by its identifier.
    return (selectedChildIds.isEmpty() && !folder) || !albumsInScope().isEmpty();
}

qint64 FolderPaneState::totalPhotoCount() const
{
    qint64 total = 0;
    for (const QString& album : albumsInScope())
        total += countsByDescriptorId.value(QStringLiteral("album:") + album, 0);
    return total;
}

qint64 FolderPaneState::exportedPhotoCount(const CollectionExportRecordStore& records) const
{
    if (!folder)
        return 0;
    qint64 exported = 0;
    for (const QString& album : albumsInScope()) {
        const qint64 done = exportedInPlacement(records, album, *folder);
        const auto count = countsByDescriptorId.constFind(QStringLiteral("album:") + album);
        // Capped at the album's count, because more may be recorded as done than the album now
        // holds: 12 done of 10 photos adds 10. Without a count there is no cap, so the sum can
        // exceed the total for a while.
        exported += count == countsByDescriptorId.cend() ? done : std::min(done, *count);
    }
    return exported;
}

QString FolderPaneState::summaryText(qint64 exported, qint64 total) const
{
    QString text;
    if (!selectedChildIds.isEmpty())
        text = QString::number(selectedChildIds.size()) + QStringLiteral(" selected \u00b7 ");
    text += albumCountText(albumsInScope().size());
    // Shown only while no total is known. A reload that still has earlier counts goes on showing
    // its numbers, such as 5/40.
    if (total == 0 && isLoadingCounts)
        return text + QStringLiteral(" \u00b7 counting photos\u2026");
    return text + QStringLiteral(" \u00b7 %1/%2 exported").arg(exported).arg(total);
}

TimelineRowBadge FolderPaneState::summarySymbol(qint64 exported, qint64 total)
{
    // Needs at least one photo, so 0 of 0 gets the open circle instead of the green check. With 40
    // photos, 0 exported gives the open circle, 5 the half-filled one and 40 the check.
    if (total >= 1 && exported >= total)
        return {{}, QStringLiteral("checkmark.circle.fill"), TimelineRowBadge::Tone::green, false};
    if (exported < 1)
        return {{}, QStringLiteral("circle"), TimelineRowBadge::Tone::secondary, false};
    return {{}, QStringLiteral("circle.lefthalf.filled"), TimelineRowBadge::Tone::orange, false};
}

std::optional<qint64> FolderPaneState::photoCount(const PhotoCollectionDescriptor& child) const
{
    const auto count = countsByDescriptorId.constFind(child.id);
    // No value means not counted, which callers must keep apart from a count of 0.
    return count == countsByDescriptorId.cend() ? std::nullopt : std::optional<qint64>(*count);
}

qint64 FolderPaneState::albumCount(const PhotoCollectionDescriptor& child)
{
    if (child.kind != PhotoCollectionDescriptor::Kind::folder)
        return 0;
    return PhotoCollectionDescriptor::albumIdentifiers(child.children).size();
}

bool FolderPaneState::isAlbumFullyExported(const PhotoCollectionDescriptor& child,
                                           const CollectionExportRecordStore& records) const
{
    if (child.kind != PhotoCollectionDescriptor::Kind::album || !child.localIdentifier)
        return false;
    const std::optional<qint64> count = photoCount(child);
    // An uncounted or empty album never passes as exported; otherwise 0 done of 0 photos would.
    if (!count || *count <= 0)
        return false;
    const std::optional<ExportPlacement> placement
        = records.resolvePlacement(LibrarySelection::album(*child.localIdentifier), {child});
    return placement && records.placementCounts().value(placement->id).done >= *count;
}

QSet<QString> FolderPaneState::contextMenuTargets(const QString& childId) const
{
    // A click on a selected tile acts on the whole selection, one elsewhere on that tile alone.
    return selectedChildIds.contains(childId) ? selectedChildIds : QSet<QString>{childId};
}

QStringList FolderPaneState::contextMenuAlbums(const QString& childId) const
{
    return folder ? folder->albumIdentifiers(contextMenuTargets(childId)) : QStringList();
}

QString FolderPaneState::tileMenuTitle(qsizetype albumCount, const PhotoCollectionDescriptor& child)
{
    // Nothing to export leaves no number to show, so the wording follows the clicked child's kind.
    if (albumCount == 0)
        return child.kind == PhotoCollectionDescriptor::Kind::folder ? QStringLiteral("Export Folder")
                                                                     : QStringLiteral("Export Album");
    return exportAlbumsTitle(albumCount);
}

QStringList FolderPaneState::takeContextMenuExport(const QString& childId)
{
    // Targets and albums are both worked out before the selection changes below.
    const QSet<QString> targets = contextMenuTargets(childId);
    const QStringList albums = contextMenuAlbums(childId);
    // True only when the clicked child lies outside the selection, since the targets are otherwise
    // the selection itself. With A and B selected, a click on C makes C the selection and the
    // anchor, while one on A changes nothing.
    if (!selectedChildIds.contains(targets)) {
        selectedChildIds = targets;
        selectionAnchorId = childId;
    }
    return albums;
}

} // namespace lv
