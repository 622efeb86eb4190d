/*
 * Checks what the manual export button offers, its mode, title, help and whether it can run, on
 * presentations filled in by hand. The helpers timeline() and collections() build one for their
 * section, and the tests then vary the selection, the availability or the work in progress. The
 * last test covers the function that turns the state of the destination and the history into an
 * availability, the same type of value the presentation takes as input. Texts are compared in
 * full, so a change of wording has to be repeated here.
 */
#include "ui/export/manualtoolbarpresentation.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using P = ManualToolbarPresentation;
using S = LibrarySelection;

// Texts for a whole section come in two forms, chosen by the version selection: the photo as the
// library shows it, or with its _orig companion as well.
const QString kTimelineEdited = QStringLiteral(
    "Export every photo in the timeline (year/month) view, in the version your photo library shows. Use the in-pane Export Month "
    "or Export Year button for a smaller scope.");
const QString kTimelineOriginals = QStringLiteral(
    "Export every photo in the timeline (year/month) view, plus a _orig companion for any photo edited in your photo library. Use "
    "the in-pane Export Month or Export Year button for a smaller scope.");
// Used once items are picked individually. It explains why the number in the title can be lower
// than the number of items selected.
const QString kTimelineItems = QStringLiteral(
    "Export every photo across the selected years and months. Years cover their months — selecting a year and a month "
    "inside it exports the whole year.");
const QString kCollectionsEdited = QStringLiteral(
    "Export Favorites and every user album (including albums nested in folders), in the version your photo library shows. Shared "
    "albums are excluded — use the Export Shared Album button on their pane.");
const QString kCollectionsOriginals = QStringLiteral(
    "Export Favorites and every user album (including albums nested in folders), plus a _orig companion for any photo "
    "edited in your photo library. Shared albums are excluded — use the Export Shared Album button on their pane.");
const QString kCollectionItems = QStringLiteral(
    "Export every photo in the selected collections. Selected folders are expanded to their nested albums; Favorites "
    "and shared albums are included if selected.");
// Expected whenever a shared album is exported alone, in place of the texts for the whole section.
const QString kSharedAlbum = QStringLiteral(
    "Export every photo in this shared album. Shared albums only provide downscaled JPEGs; Include originals is "
    "ignored.");

// Leaves the section, the availability and the work in progress at their defaults, which stand for
// the timeline with a button that can run.
P timeline(QSet<S> selection, ExportVersionSelection version = ExportVersionSelection::edited)
{
    P presentation;
    presentation.selectionSet = std::move(selection);
    presentation.versionSelection = version;
    return presentation;
}

// Takes the focused item separately from the selection, because a shared album gets its own mode
// by being focused, even when the selection is empty.
P collections(QSet<S> selection, std::optional<S> focused,
              ExportVersionSelection version = ExportVersionSelection::edited)
{
    P presentation = timeline(std::move(selection), version);
    presentation.section = LibrarySection::collections;
    presentation.focusedSelection = std::move(focused);
    return presentation;
}

TEST(ManualToolbarPresentationTest, ModeTitleAndHelpFollowTheSectionsOwnItems)
{
    const S march = S::timelineMonth(2024, 3);
    const S trip = S::album(QStringLiteral("trip"));
    const S family = S::sharedAlbum(QStringLiteral("family"));
    // Only items of the shown section count, and it takes two of them to leave the mode for the
    // whole section. In the timeline a month, an album and a shared album count as one, so
    // everything is exported. A year with its own month counts as two but merges into one bucket,
    // hence "Export 1 Item". In collections, a focused shared album has its own mode unless two
    // items are selected, as with the album and the shared album in the last row.
    const struct {
        const char* name;
        P presentation;
        P::Mode mode;
        QString title;
        QString help;
    } rows[] = {
        {"nothing selected", timeline({}), P::ExportAll{}, QStringLiteral("Export All"), kTimelineEdited},
        {"one month, originals", timeline({march}, ExportVersionSelection::editedWithOriginals), P::ExportAll{},
         QStringLiteral("Export All"), kTimelineOriginals},
        {"a year covers its month", timeline({S::timelineYear(2024), march}),
         P::TimelineSelection{TimelineSelectionBuckets({2024}, {})}, QStringLiteral("Export 1 Item"), kTimelineItems},
        {"months of two years, newest first", timeline({S::timelineMonth(2023, 12), march}),
         P::TimelineSelection{TimelineSelectionBuckets({}, {{2024, 3}, {2023, 12}})}, QStringLiteral("Export 2 Items"),
         kTimelineItems},
        {"collection items do not count in the timeline", timeline({march, trip, family}), P::ExportAll{},
         QStringLiteral("Export All"), kTimelineEdited},
        {"two albums", collections({trip, S::album(QStringLiteral("paris"))}, trip),
         P::CollectionsSelection{{trip, S::album(QStringLiteral("paris"))}}, QStringLiteral("Export 2 Items"),
         kCollectionItems},
        {"one album focused", collections({trip}, trip), P::AllAlbums{}, QStringLiteral("Export All Albums"),
         kCollectionsEdited},
        {"originals, favourites focused", collections({S::favorites()}, S::favorites(),
                                                      ExportVersionSelection::editedWithOriginals),
         P::AllAlbums{}, QStringLiteral("Export All Albums"), kCollectionsOriginals},
        {"a shared album focused", collections({}, family), P::SharedAlbum{QStringLiteral("family")},
         QStringLiteral("Export Shared Album"), kSharedAlbum},
        {"timeline items do not count in collections", collections({march, S::timelineMonth(2024, 4), family}, family),
         P::SharedAlbum{QStringLiteral("family")}, QStringLiteral("Export Shared Album"), kSharedAlbum},
        {"a shared album among two items", collections({trip, family}, family),
         P::CollectionsSelection{{trip, family}}, QStringLiteral("Export 2 Items"), kCollectionItems},
    };
    for (const auto& row : rows) {
        // Names the row in the failures of the checks below, which do not mention it themselves.
        SCOPED_TRACE(row.name);
        // Compared through EXPECT_TRUE, so a mismatch is reported without the two values; the
        // row's name tells which case it was.
        EXPECT_TRUE(row.presentation.mode() == row.mode);
        EXPECT_EQ(row.presentation.title(), row.title);
        EXPECT_EQ(row.presentation.help(), row.help);
        // No row sets an availability or any work, so selection, section and version alone never
        // disable the button.
        EXPECT_TRUE(row.presentation.canRun());
    }
}

TEST(ManualToolbarPresentationTest, AnUnusableDestinationOrHistoryDisablesTheButtonAndSaysWhy)
{
    // Handed to the presentation in each row, yet expected only when the destination is
    // unavailable; the history cases have their own texts.
    const QString readOnly = QStringLiteral("Export folder is read-only. Allow write access or choose a writable folder.");
    const struct {
        ManualExportAvailability availability;
        QString help;
    } rows[] = {
        {ManualExportAvailability::destinationUnavailable, readOnly},
        {ManualExportAvailability::loadingHistory, QStringLiteral("Loading export history…")},
        {ManualExportAvailability::historyUnavailable,
         QStringLiteral("Export history isn’t available. Resolve the export history alert to export.")},
    };
    for (const auto& row : rows) {
        // Two months would normally give the help for selected items, and a manual run is active
        // as well. The expected text shows that the availability outranks both.
        P presentation = timeline({S::timelineMonth(2024, 3), S::timelineMonth(2024, 4)});
        presentation.availability = row.availability;
        presentation.destinationHelp = readOnly;
        presentation.hasActiveExportWork = true;
        presentation.activeRunSource = ExportRunSource::manual;
        EXPECT_EQ(presentation.help(), row.help);
        EXPECT_FALSE(presentation.canRun());
    }
}

TEST(ManualToolbarPresentationTest, AManualRunOrAnImportDisablesTheButtonWhileAnAutomaticRunDoesNot)
{
    // Without an import, the button is blocked by work unless that work is known to be automatic:
    // an active run with no source counts like a manual one. An import blocks it in either case,
    // even beside an automatic run, as the last row shows.
    const struct {
        bool isImporting;
        bool hasActiveExportWork;
        std::optional<ExportRunSource> source;
        bool canRun;
    } rows[] = {
        {false, false, std::nullopt, true},
        {false, true, ExportRunSource::autoSync, true},
        {false, true, ExportRunSource::manual, false},
        {false, true, std::nullopt, false},
        {true, false, std::nullopt, false},
        {true, true, ExportRunSource::autoSync, false},
    };
    for (const auto& row : rows) {
        P presentation = timeline({});
        presentation.isImporting = row.isImporting;
        presentation.hasActiveExportWork = row.hasActiveExportWork;
        presentation.activeRunSource = row.source;
        EXPECT_EQ(presentation.canRun(), row.canRun) << row.isImporting << row.hasActiveExportWork;
    }
}

TEST(ManualExportAvailabilityTest, TheDestinationComesFirstThenTheHistorysState)
{
    // The destination is judged first: when it cannot be exported to, a loading history still
    // gives "destination unavailable". After that only a ready history makes the export available.
    // Loading has a value of its own, while unconfigured, failed and unsaved histories share one.
    const struct {
        bool canExport;
        RecordStoreState state;
        ManualExportAvailability expected;
    } rows[] = {
        {false, RecordStoreState::ready, ManualExportAvailability::destinationUnavailable},
        {false, RecordStoreState::loading, ManualExportAvailability::destinationUnavailable},
        {true, RecordStoreState::loading, ManualExportAvailability::loadingHistory},
        {true, RecordStoreState::ready, ManualExportAvailability::available},
        {true, RecordStoreState::unconfigured, ManualExportAvailability::historyUnavailable},
        {true, RecordStoreState::failed, ManualExportAvailability::historyUnavailable},
        {true, RecordStoreState::persistenceFailed, ManualExportAvailability::historyUnavailable},
    };
    for (const auto& row : rows)
        EXPECT_EQ(manualExportAvailability(row.canExport, row.state), row.expected) << static_cast<int>(row.state);
}

} // namespace
} // namespace lv
