#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "model/selection/libraryselection.h"
#include "ui/design/manualexportavailability.h"
#include "ui/library/timelinerowpresentation.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

class CollectionExportRecordStore;

// What the folder pane keeps and decides: the folder once found, the photo counts
// of every album and sub-folder below it, and the selection of its direct children
// with the anchor of shift-click ranges; from them the albums an export takes, the
// button's title, help and enabled state, and the summary line. No widgets.
struct FolderPaneState {
    enum class Click { open, toggle, extend };

    std::optional<PhotoCollectionDescriptor> folder;
    // "album:" or "folder:" and the local identifier, to photo count.
    QHash<QString, qint64> countsByDescriptorId;
    bool isLoadingCounts = false;
    QSet<QString> selectedChildIds;
    std::optional<QString> selectionAnchorId;

    // Ctrl before Shift.
    static Click clickKind(Qt::KeyboardModifiers modifiers);
    // What a plain click opens: the album or the folder; nothing for other kinds.
    static std::optional<LibrarySelection> opening(const PhotoCollectionDescriptor& child);

    // A click on a child; a plain click clears the selection and answers what to open.
    std::optional<LibrarySelection> handleTileClick(const PhotoCollectionDescriptor& child, Click click);
    void toggleChildSelection(const QString& childId);
    void selectAllChildren();
    void clearChildSelection();
    // A newly found folder keeps only the selection among its children.
    void setFolder(std::optional<PhotoCollectionDescriptor> found);

    // The albums an export of the pane takes: the selection's, or every album below.
    QStringList albumsInScope() const;
    QString exportButtonTitle() const;
    QString exportHelp(ManualExportAvailability availability, const QString& destinationStatus) const;
    bool canExportFolder(ManualExportAvailability availability, bool hasExportWork) const;

    // T: the photos of the albums in scope.
    qint64 totalPhotoCount() const;
    // E: their exported photos, each album at most its photo count.
    qint64 exportedPhotoCount(const CollectionExportRecordStore& records) const;
    QString summaryText(qint64 exported, qint64 total) const;
    // The summary's symbol and its tone; no text.
    static TimelineRowBadge summarySymbol(qint64 exported, qint64 total);

    // A child's tile inputs.
    std::optional<qint64> photoCount(const PhotoCollectionDescriptor& child) const;
    static qint64 albumCount(const PhotoCollectionDescriptor& child);
    bool isAlbumFullyExported(const PhotoCollectionDescriptor& child, const CollectionExportRecordStore& records) const;

    // The context menu of a child's tile: the whole selection when the child is in it.
    QSet<QString> contextMenuTargets(const QString& childId) const;
    QStringList contextMenuAlbums(const QString& childId) const;
    static QString tileMenuTitle(qsizetype albumCount, const PhotoCollectionDescriptor& child);
    // Selects the targets (anchored at the child) unless all are selected; the albums to export.
    QStringList takeContextMenuExport(const QString& childId);
};

// "Export 1 Album", "Export 3 Albums"; "Export Folder" for none.
QString exportAlbumsTitle(qsizetype albums);

} // namespace lv
