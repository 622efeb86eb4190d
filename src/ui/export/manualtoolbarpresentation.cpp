#include "ui/export/manualtoolbarpresentation.h"

namespace lv {

namespace {

QString itemsTitle(qsizetype count)
{
    return QStringLiteral("Export %1 %2").arg(count).arg(count == 1 ? QStringLiteral("Item") : QStringLiteral("Items"));
}

QString availableHelp(const ManualToolbarPresentation& presentation, qsizetype sectionItems)
{
    const bool timeline = presentation.section == LibrarySection::timeline;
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
                                          "for any photo edited in Photos. Use the in-pane Export Month or Export Year "
                                          "button for a smaller scope.")
                         : QStringLiteral("Export every photo in the timeline (year/month) view, in the version Photos "
                                          "shows. Use the in-pane Export Month or Export Year button for a smaller "
                                          "scope.");
    }
    return originals ? QStringLiteral("Export Favorites and every user album (including albums nested in folders), plus "
                                      "a _orig companion for any photo edited in Photos. Shared albums are excluded — "
                                      "use the Export Shared Album button on their pane.")
                     : QStringLiteral("Export Favorites and every user album (including albums nested in folders), in "
                                      "the version Photos shows. Shared albums are excluded — use the Export Shared "
                                      "Album button on their pane.");
}

} // namespace

QSet<LibrarySelection> ManualToolbarPresentation::sectionItems() const
{
    const bool timeline = section == LibrarySection::timeline;
    QSet<LibrarySelection> items;
    for (const LibrarySelection& item : selectionSet) {
        if (item.isTimeline() == timeline)
            items.insert(item);
    }
    return items;
}

ManualToolbarPresentation::Mode ManualToolbarPresentation::mode() const
{
    const QSet<LibrarySelection> items = sectionItems();
    if (section == LibrarySection::timeline)
        return items.size() < 2 ? Mode(ExportAll{}) : Mode(TimelineSelection{TimelineSelectionBuckets(items)});
    if (items.size() > 1)
        return CollectionsSelection{items};
    if (focusedSelection && focusedSelection->kind == LibrarySelection::Kind::sharedAlbum)
        return SharedAlbum{focusedSelection->collectionId};
    return AllAlbums{};
}

QString ManualToolbarPresentation::title() const
{
    const Mode current = mode();
    if (const auto* collections = std::get_if<CollectionsSelection>(&current))
        return itemsTitle(collections->items.size());
    if (std::holds_alternative<SharedAlbum>(current))
        return QStringLiteral("Export Shared Album");
    if (std::holds_alternative<AllAlbums>(current))
        return QStringLiteral("Export All Albums");
    if (const auto* timeline = std::get_if<TimelineSelection>(&current))
        return itemsTitle(timeline->buckets.years.size() + timeline->buckets.months.size());
    return QStringLiteral("Export All");
}

QString ManualToolbarPresentation::help() const
{
    if (const std::optional<QString> blocked = manualExportBlockedHelp(availability, destinationHelp))
        return *blocked;
    return availableHelp(*this, sectionItems().size());
}

bool ManualToolbarPresentation::canRun() const
{
    return availability == ManualExportAvailability::available && !isImporting
        && (!hasActiveExportWork || activeRunSource == ExportRunSource::autoSync);
}

} // namespace lv
