/*
 * Turns the toolbar's current inputs into the export button's title, help, enabled state and the
 * mode to export. The private counts look at items of the shown section alone, and title() and
 * mode() branch on the same conditions in the same order, so a change to one needs the same change
 * in the other, or the button would name something else than it exports. Help puts a blocking
 * reason before the description of the export, while canRun() adds the checks on imports and
 * running exports. Nothing is cached: the answers are worked out from the public fields at the
 * time of the call.
 */
#include "ui/export/manualtoolbarpresentation.h"

#include <algorithm>

namespace lv {

namespace {

QString itemsTitle(qsizetype count)
{
    return QStringLiteral("Export %1 %2").arg(count).arg(count == 1 ? QStringLiteral("Item") : QStringLiteral("Items"));
}

QString availableHelp(const ManualToolbarPresentation& presentation, qsizetype sectionItems)
{
    const bool timeline = presentation.section == LibrarySection::timeline;
    // Counts selected items, not buckets: a year together with one of its months is two items and
    // gets this text, although title() counts one bucket and reads "Export 1 Item".
    if (sectionItems >= 2) {
        return timeline ? QStringLiteral("Export every photo across the selected years and months. Years cover their "
                                         "months — selecting a year and a month inside it exports the whole year.")
                        : QStringLiteral("Export every photo in the selected collections. Selected folders are expanded "
                                         "to their nested albums; Favorites and shared albums are included if selected.");
    }
    if (presentation.focusedSelection && presentation.focusedSelection->kind == LibrarySelection::Kind::sharedAlbum) {
        return QStringLiteral("Export every photo in this shared album. Shared albums only provide downscaled JPEGs; "
                              "Include originals is ignored.");
    }
    const bool originals = presentation.versionSelection == ExportVersionSelection::editedWithOriginals;
    if (timeline) {
        return originals ? QStringLiteral("Export every photo in the timeline (year/month) view, plus a _orig companion "
                                          "for any photo edited in your photo library. Use the in-pane Export Month or Export Year "
                                          "button for a smaller scope.")
                         : QStringLiteral("Export every photo in the timeline (year/month) view, in the version your photo "
                                          "library shows. Use the in-pane Export Month or Export Year button for a smaller "
                                          "scope.");
    }
    return originals ? QStringLiteral("Export Favorites and every user album (including albums nested in folders), plus "
                                      "a _orig companion for any photo edited in your photo library. Shared albums are excluded — "
                                      "use the Export Shared Album button on their pane.")
                     : QStringLiteral("Export Favorites and every user album (including albums nested in folders), in "
                                      "the version your photo library shows. Shared albums are excluded — use the Export Shared "
                                      "Album button on their pane.");
}

} // namespace

bool ManualToolbarPresentation::inSection(const LibrarySelection& item) const
{
    // One comparison serves both sections: on the timeline isTimeline() must be true, in the other
    // section it must be false.
    return item.isTimeline() == (section == LibrarySection::timeline);
}

qsizetype ManualToolbarPresentation::sectionItemCount() const
{
    return std::count_if(selectionSet.cbegin(), selectionSet.cend(),
                         [this](const LibrarySelection& item) { return inSection(item); });
}

qsizetype ManualToolbarPresentation::timelineBucketCount() const
{
    const TimelineSelectionBuckets buckets(selectionSet);
    return buckets.years.size() + buckets.months.size();
}

ManualToolbarPresentation::Mode ManualToolbarPresentation::mode() const
{
    const qsizetype count = sectionItemCount();
    // A lone timeline item still means the whole timeline. With one month and two albums selected
    // while the timeline shows, the count is 1 and the mode is ExportAll; the albums do not raise
    // it.
    if (section == LibrarySection::timeline)
        return count < 2 ? Mode(ExportAll{}) : Mode(TimelineSelection{TimelineSelectionBuckets(selectionSet)});
    if (count > 1) {
        CollectionsSelection collections;
        for (const LibrarySelection& item : selectionSet) {
            // The set may also hold timeline items, which must not reach a collections export.
            if (inSection(item))
                collections.items.insert(item);
        }
        return collections;
    }
    // Reached with at most one collection item selected, so the focus decides between one shared
    // album and all albums.
    if (focusedSelection && focusedSelection->kind == LibrarySelection::Kind::sharedAlbum)
        return SharedAlbum{focusedSelection->collectionId};
    return AllAlbums{};
}

QString ManualToolbarPresentation::title() const
{
    const qsizetype count = sectionItemCount();
    if (section == LibrarySection::timeline)
        return count < 2 ? QStringLiteral("Export All") : itemsTitle(timelineBucketCount());
    if (count > 1)
        return itemsTitle(count);
    if (focusedSelection && focusedSelection->kind == LibrarySelection::Kind::sharedAlbum)
        return QStringLiteral("Export Shared Album");
    return QStringLiteral("Export All Albums");
}

QString ManualToolbarPresentation::help() const
{
    if (const std::optional<QString> blocked = manualExportBlockedHelp(availability, destinationHelp))
        return *blocked;
    return availableHelp(*this, sectionItemCount());
}

bool ManualToolbarPresentation::canRun() const
{
    // A running automatic sync does not block a manual start; work from another source does. Work
    // without a known source blocks too, since an empty optional does not equal autoSync.
    return availability == ManualExportAvailability::available && !isImporting
        && (!hasActiveExportWork || activeRunSource == ExportRunSource::autoSync);
}

} // namespace lv
