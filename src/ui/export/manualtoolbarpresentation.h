#pragma once

#include "model/runs/exportrunsource.h"
#include "model/runs/exportversionselection.h"
#include "model/selection/libraryselection.h"
#include "model/selection/librarysection.h"
#include "model/selection/timelineselectionbuckets.h"
#include "ui/design/manualexportavailability.h"

#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace lv {

// What the toolbar's primary export button shows and exports, from the toolbar's
// inputs alone. Rebuilt on every refresh and again when the button is pressed.
struct ManualToolbarPresentation {
    struct CollectionsSelection {
        QSet<LibrarySelection> items;
        friend bool operator==(const CollectionsSelection&, const CollectionsSelection&) = default;
    };
    struct SharedAlbum {
        QString collectionId;
        friend bool operator==(const SharedAlbum&, const SharedAlbum&) = default;
    };
    struct AllAlbums {
        friend bool operator==(const AllAlbums&, const AllAlbums&) = default;
    };
    struct ExportAll {
        friend bool operator==(const ExportAll&, const ExportAll&) = default;
    };
    struct TimelineSelection {
        TimelineSelectionBuckets buckets;
        friend bool operator==(const TimelineSelection&, const TimelineSelection&) = default;
    };
    using Mode = std::variant<CollectionsSelection, SharedAlbum, AllAlbums, ExportAll, TimelineSelection>;

    LibrarySection section = LibrarySection::timeline;
    QSet<LibrarySelection> selectionSet;
    std::optional<LibrarySelection> focusedSelection;
    ExportVersionSelection versionSelection = ExportVersionSelection::edited;
    ManualExportAvailability availability = ManualExportAvailability::available;
    QString destinationHelp;
    bool isImporting = false;
    bool hasActiveExportWork = false;
    std::optional<ExportRunSource> activeRunSource;

    Mode mode() const;
    QString title() const;
    QString help() const;
    bool canRun() const;

private:
    // Whether the item is of the shown section's own kind; only those count.
    bool inSection(const LibrarySelection& item) const;
    qsizetype sectionItemCount() const;
    // The distinct years, and months outside them, of the timeline items.
    qsizetype timelineBucketCount() const;
};

} // namespace lv
