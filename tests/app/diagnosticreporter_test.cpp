/*
 * Fills real timeline and collection stores, builds a diagnostic report from them and compares the
 * whole text with a fixed one. A table row names the destination, prepares the stores through a
 * closure, and gives the catch-up summary and the expected report. The loop makes new stores
 * before each row, and lets pending work settle after it. The clock is fixed, so the text depends
 * only on the row. Dates count seconds from the start of 2001 in UTC, as the printed values show.
 */
#include "app/diagnosticreporter.h"
#include "records/collectionrecordstorefixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Summary = DiagnosticReporter::CatchUpSummary;

// The date defaults to 700000000.25, printed as 2023-03-08T20:26:40.250Z; the quarter second shows
// that milliseconds survive. Pass an empty date explicitly to get a variant without one. The
// initializer follows the record's field order, which differs from that of the parameters.
ExportVariantRecord variant(ExportStatus status, std::optional<QString> filename = std::nullopt,
                            std::optional<QString> error = std::nullopt,
                            std::optional<ExportVariantReason> reason = std::nullopt,
                            std::optional<Date> date = Date(700000000.25))
{
    return {std::move(filename), status, date, std::move(error), std::nullopt, std::move(reason)};
}

// Pass an empty name for an original that is done but has no file to point to, which the report
// must not accept as covering a failed edit.
ExportVariantRecord doneOriginal(std::optional<QString> filename = u"IMG_1.HEIC"_qs)
{
    return variant(ExportStatus::done, std::move(filename));
}

// A failed edit whose reason claims that the original was backed up. The reason alone is not
// enough for the report: the original recorded beside it decides whether the edit counts as
// covered.
ExportVariantRecord fallbackEdit()
{
    return variant(ExportStatus::failed, std::nullopt, u"No edited version"_qs,
                   ExportVariantReason::editedUnavailableOriginalBackedUp());
}

// The name is used for two fields and for the folder, so "Trip" gives `Collections/Trip/`. The
// report labels the scope with the kind and the name, as in "[album: Trip]".
ExportPlacement placementOf(ExportPlacement::Kind kind, const QString& id, const QString& name)
{
    return {kind, id, name, name, u"Collections/"_qs + name + u'/', Date(700000000)};
}

// Real stores over a temporary records folder; each case configures its own destination.
class DiagnosticReporterTest : public CollectionRecordStoreTest {
public:
    using CollectionRecordStoreTest::collections;
    using CollectionRecordStoreTest::store;

    // One row of the table: how to fill the stores, what the reporter is told besides, and the
    // text that must come out.
    struct Case {
        const char* name;
        // Goes straight to the reporter and does not configure the stores; `setUp` has to do that
        // with the same id.
        std::optional<QString> destinationId;
        // Receives the fixture as an argument because the rows' lambdas capture nothing, so
        // whatever they use must be public in it.
        std::function<void(DiagnosticReporterTest&)> setUp;
        QString appVersion = u"1.0.0"_qs;
        QString buildNumber = u"42"_qs;
        // Empty prints "(none recorded this launch)". Otherwise the times, duration and result are
        // printed: from 36000 to 36001.2345 the report shows 10:00:00.000 to 10:00:01.234 and 1234
        // ms.
        std::optional<Summary> catchUp;
        // The complete report, including blank lines and the one at the end; any change of wording
        // or spacing in the reporter has to be repeated here.
        QString expected;
    };

    QString report(const Case& row)
    {
        // The clock is the last argument: 800000000 gives 2026-05-09T06:13:20.000Z, the
        // "Generated" line of all the expected texts.
        return DiagnosticReporter({*store, *collections, row.destinationId, row.appVersion, row.buildNumber,
                                   row.catchUp, [] { return Date(800000000); }})
            .makeReport();
    }
    // Both stores must hold the same destination before records are added to either.
    void configureBoth(const QString& id)
    {
        configureAndSettle(id);
        configureCollections(id);
    }
    void timelineRecord(const QString& id, int year, int month, QMap<ExportVariant, ExportVariantRecord> variants)
    {
        upsert(record(id, year, month, std::move(variants)));
    }
    using CollectionRecordStoreTest::collectionSnapshotPath;
    using CollectionRecordStoreTest::write;

    // Stores the placement before the record that belongs to it. Variants are keyed by plain
    // strings here, unlike those of the timeline, so a row can also store a key that is no known
    // variant.
    void collectionRecord(const ExportPlacement& placement, const QString& assetId,
                          QMap<QString, ExportVariantRecord> variants)
    {
        storePlacement(placement);
        storeRecord(placement, assetId, Body{std::move(variants)});
    }
};

TEST_F(DiagnosticReporterTest, ReportsTheStoresAsTheFixedText)
{
    const QList<Case> cases{
        {"no destination, stores never configured", std::nullopt, [](auto&) {}, u"1.0.0"_qs, u"42"_qs, std::nullopt,
         uR"(Lumvale diagnostic report
Generated: 2026-05-09T06:13:20.000Z
App version: 1.0.0 (42)
Destination ID: <none>

== Last Library Catch-Up ==
(none recorded this launch)

== Summary ==
Timeline store state: unconfigured
  Total records:        0
  Failed variants:      0
  In-progress variants: 0
Collection store state: unconfigured
  Placements:           0
  Total records:        0
  Failed variants:      0
  In-progress variants: 0

== Failed variants — Timeline ==
(none)

== Failed variants — Collections ==
(none)

== In-progress variants — Timeline ==
(none)

== In-progress variants — Collections ==
(none)

)"_qs},
        {"a pending configuration hides the earlier destination's records", u"D2"_qs,
         [](DiagnosticReporterTest& test) {
             // Gives D1 one failed record in each store, so there is something that could wrongly
             // show up under D2.
             test.configureBoth(u"D1"_qs);
             test.timelineRecord(u"A"_qs, 2024, 3, {{ExportVariant::original, variant(ExportStatus::failed)}});
             test.collectionRecord(placementOf(ExportPlacement::Kind::album, u"p1"_qs, u"Trip"_qs), u"A"_qs,
                                   {{u"original"_qs, variant(ExportStatus::failed)}});
             // Configured without settling, so the report is made while both stores are still
             // loading D2.
             test.store->configure(u"D2"_qs);
             test.collections->configure(u"D2"_qs);
             // The three checks prove the row's premise: the old records are still in memory. The
             // zeros in the expected text therefore come from the reporter holding them back, not
             // from empty stores.
             EXPECT_TRUE(test.store->configurationPending());
             EXPECT_EQ(test.store->storedRecords().size(), 1);
             EXPECT_EQ(test.collections->storedRecordBodies().size(), 1);
         },
         u"?"_qs, u"?"_qs, std::nullopt,
         uR"(Lumvale diagnostic report
Generated: 2026-05-09T06:13:20.000Z
App version: ? (?)
Destination ID: D2

== Last Library Catch-Up ==
(none recorded this launch)

== Summary ==
Timeline store state: loading
  Total records:        0
  Failed variants:      0
  In-progress variants: 0
Collection store state: loading
  Placements:           0
  Total records:        0
  Failed variants:      0
  In-progress variants: 0

== Failed variants — Timeline ==
(none)

== Failed variants — Collections ==
(none)

== In-progress variants — Timeline ==
(none)

== In-progress variants — Collections ==
(none)

)"_qs},
        {"interrupted failures lose their date, other failures and work in progress keep it", u"D3"_qs,
         [](DiagnosticReporterTest& test) {
             test.configureBoth(u"D3"_qs);
             // The failed original carries the default date, yet its entry has no date line
             // because its reason is `interrupted`. The edit in progress prints its date. The
             // failure has no error text either, which prints as a placeholder.
             test.timelineRecord(u"B"_qs, 2024, 3,
                                 {{ExportVariant::original,
                                   variant(ExportStatus::failed, u"IMG_2.HEIC"_qs, std::nullopt,
                                           ExportVariantReason::interrupted())},
                                  {ExportVariant::edited,
                                   variant(ExportStatus::inProgress, u"IMG_2.JPG"_qs, std::nullopt, std::nullopt)}});
             // Added after B but listed first, as its month is earlier. The year 812 is padded to
             // four digits, giving "0812-11". Its reason is not an interruption, so the date
             // stays.
             test.timelineRecord(u"A"_qs, 812, 11,
                                 {{ExportVariant::original,
                                   variant(ExportStatus::failed, std::nullopt, u"Disk full"_qs,
                                           ExportVariantReason::editedResourceUnavailable())}});
             // An interrupted failure in a collection loses its date as well, though it has an
             // error text.
             test.collectionRecord(placementOf(ExportPlacement::Kind::favorites, u"fav"_qs, u"Favorites"_qs),
                                   u"C"_qs,
                                   {{u"original"_qs, variant(ExportStatus::failed, u"IMG_3.HEIC"_qs, u"Gone"_qs,
                                                             ExportVariantReason::interrupted())}});
         },
         u"1.0.0"_qs, u"42"_qs,
         Summary{Date(36000), Date(36001.2345), u"observer"_qs, Summary::EmittedChanges{3}},
         uR"(Lumvale diagnostic report
Generated: 2026-05-09T06:13:20.000Z
App version: 1.0.0 (42)
Destination ID: D3

== Last Library Catch-Up ==
Started:   2001-01-01T10:00:00.000Z
Finished:  2001-01-01T10:00:01.234Z
Duration:  1234 ms
Trigger:   observer
Result:    emitted 3 change(s)

== Summary ==
Timeline store state: ready
  Total records:        2
  Failed variants:      2
  In-progress variants: 1
Collection store state: ready
  Placements:           1
  Total records:        1
  Failed variants:      1
  In-progress variants: 0

== Failed variants — Timeline ==
[Timeline 0812-11] assetId=A variant=original
  error: Disk full
  reason: editedResourceUnavailable
  date: 2023-03-08T20:26:40.250Z
[Timeline 2024-03] assetId=B variant=original
  filename: IMG_2.HEIC
  error: <no error message>
  reason: interrupted

== Failed variants — Collections ==
[favorites: Favorites] assetId=C variant=original
  filename: IMG_3.HEIC
  error: Gone
  reason: interrupted

== In-progress variants — Timeline ==
[Timeline 2024-03] assetId=B variant=edited
  filename: IMG_2.JPG
  error: <no error message>
  date: 2023-03-08T20:26:40.250Z

== In-progress variants — Collections ==
(none)

)"_qs},
        {"an edit covered by its original is counted; without a done, named original it is not", u"D4"_qs,
         [](DiagnosticReporterTest& test) {
             test.configureBoth(u"D4"_qs);
             // The only covered edit in the timeline: its original is done and named. It is still
             // counted among the four failures, and its entry gains a line naming IMG_1.HEIC.
             test.timelineRecord(u"A"_qs, 2024, 1,
                                 {{ExportVariant::original, doneOriginal()}, {ExportVariant::edited, fallbackEdit()}});
             // No original at all, so nothing covers the edit.
             test.timelineRecord(u"B"_qs, 2024, 2, {{ExportVariant::edited, fallbackEdit()}});
             // The original has a name but is still in progress. It does not cover the edit, and
             // is itself the one variant counted as in progress.
             test.timelineRecord(u"C"_qs, 2024, 3,
                                 {{ExportVariant::original, variant(ExportStatus::inProgress, u"IMG_C.HEIC"_qs)},
                                  {ExportVariant::edited, fallbackEdit()}});
             // The original is done but has no name, so there is no file the report could point
             // to.
             test.timelineRecord(u"D"_qs, 2024, 4,
                                 {{ExportVariant::original, doneOriginal(std::nullopt)},
                                  {ExportVariant::edited, fallbackEdit()}});
             // The same rule in a collection, counted separately. The line for covered edits
             // appears in a summary only when there are some; the other rows have failures but no
             // such line.
             test.collectionRecord(placementOf(ExportPlacement::Kind::album, u"p1"_qs, u"Trip"_qs), u"E"_qs,
                                   {{u"original"_qs, doneOriginal(u"IMG_E.HEIC"_qs)}, {u"edited"_qs, fallbackEdit()}});
         },
         u"1.0.0"_qs, u""_qs, Summary{Date(10), Date(10), u"startup"_qs, Summary::CapturedBaseline{}},
         uR"(Lumvale diagnostic report
Generated: 2026-05-09T06:13:20.000Z
App version: 1.0.0 ()
Destination ID: D4

== Last Library Catch-Up ==
Started:   2001-01-01T00:00:10.000Z
Finished:  2001-01-01T00:00:10.000Z
Duration:  0 ms
Trigger:   startup
Result:    captured baseline (first launch / no prior token)

== Summary ==
Timeline store state: ready
  Total records:        4
  Failed variants:      4
    of which fallback-covered (original written as _orig): 1
  In-progress variants: 1
Collection store state: ready
  Placements:           1
  Total records:        1
  Failed variants:      1
    of which fallback-covered (original written as _orig): 1
  In-progress variants: 0

== Failed variants — Timeline ==
[Timeline 2024-01] assetId=A variant=edited
  error: No edited version
  reason: editedUnavailableOriginalBackedUp
  date: 2023-03-08T20:26:40.250Z
  fallback: original exported as IMG_1.HEIC
[Timeline 2024-02] assetId=B variant=edited
  error: No edited version
  reason: editedUnavailableOriginalBackedUp
  date: 2023-03-08T20:26:40.250Z
[Timeline 2024-03] assetId=C variant=edited
  error: No edited version
  reason: editedUnavailableOriginalBackedUp
  date: 2023-03-08T20:26:40.250Z
[Timeline 2024-04] assetId=D variant=edited
  error: No edited version
  reason: editedUnavailableOriginalBackedUp
  date: 2023-03-08T20:26:40.250Z

== Failed variants — Collections ==
[album: Trip] assetId=E variant=edited
  error: No edited version
  reason: editedUnavailableOriginalBackedUp
  date: 2023-03-08T20:26:40.250Z
  fallback: original exported as IMG_E.HEIC

== In-progress variants — Timeline ==
[Timeline 2024-03] assetId=C variant=original
  filename: IMG_C.HEIC
  error: <no error message>
  date: 2023-03-08T20:26:40.250Z

== In-progress variants — Collections ==
(none)

)"_qs},
        {"collection scopes: unknown placements first, then by kind name; unknown variant keys as originals", u"D5"_qs,
         [](DiagnosticReporterTest& test) {
             // Without a reason or a date, so each entry consists of its heading and the error
             // line.
             const auto failed = [] { return variant(ExportStatus::failed, std::nullopt, u"x"_qs, std::nullopt,
                                                     std::nullopt); };
             // Records whose placement is not stored can only come from an earlier snapshot.
             const QJsonObject orphans{{u"gone"_qs, QJsonObject{{u"U"_qs, Body{{{u"original"_qs, failed()}}}.toJson()}}}};
             // Written before the stores are configured, since configuring D5 is what reads this
             // snapshot. It has one record under "gone" and no placements, which is why the report
             // counts four records but three placements.
             write(test.collectionSnapshotPath(u"D5"_qs),
                   QJsonDocument(QJsonObject{{u"version"_qs, 1}, {u"placements"_qs, QJsonObject()},
                                             {u"records"_qs, orphans}})
                       .toJson());
             test.configureBoth(u"D5"_qs);
             // The placements are added as shared album, favorites, album and must be listed the
             // other way round. Their asset ids S, F and Z are not in alphabetical order there
             // either, so neither insertion nor asset id can explain the result.
             test.collectionRecord(placementOf(ExportPlacement::Kind::sharedAlbum, u"s1"_qs, u"Family"_qs), u"S"_qs,
                                   {{u"original"_qs, failed()}});
             test.collectionRecord(placementOf(ExportPlacement::Kind::favorites, u"fav"_qs, u"Favorites"_qs),
                                   u"F"_qs, {{u"original"_qs, failed()}});
             // "sketch" is not a known variant key; its entry reads `variant=original`, so the
             // failure is reported rather than dropped.
             test.collectionRecord(placementOf(ExportPlacement::Kind::album, u"p1"_qs, u"Zoo"_qs), u"Z"_qs,
                                   {{u"sketch"_qs, failed()}});
         },
         u"1.0.0"_qs, u"42"_qs,
         Summary{Date(0), Date(0.5), u"safety net"_qs, Summary::DetailsUnavailable{2}},
         uR"(Lumvale diagnostic report
Generated: 2026-05-09T06:13:20.000Z
App version: 1.0.0 (42)
Destination ID: D5

== Last Library Catch-Up ==
Started:   2001-01-01T00:00:00.000Z
Finished:  2001-01-01T00:00:00.500Z
Duration:  500 ms
Trigger:   safety net
Result:    per-change details unavailable (2 failure(s)); token rebased

== Summary ==
Timeline store state: ready
  Total records:        0
  Failed variants:      0
  In-progress variants: 0
Collection store state: ready
  Placements:           3
  Total records:        4
  Failed variants:      4
  In-progress variants: 0

== Failed variants — Timeline ==
(none)

== Failed variants — Collections ==
[Unknown placement gone] assetId=U variant=original
  error: x
[album: Zoo] assetId=Z variant=original
  error: x
[favorites: Favorites] assetId=F variant=original
  error: x
[sharedAlbum: Family] assetId=S variant=original
  error: x

== In-progress variants — Timeline ==
(none)

== In-progress variants — Collections ==
(none)

)"_qs},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // New stores drop what the previous row left in memory; the rows also use different
        // destination ids, so no records on disk are shared.
        store = makeStore();
        collections = makeCollectionStore();
        row.setUp(*this);
        // Compared as standard strings, for which GoogleTest prints a line-by-line difference when
        // a long text does not match.
        EXPECT_EQ(report(row).toStdString(), row.expected.toStdString());
        // The row with the pending configuration is still loading at this point; it has to finish
        // before the next row replaces the stores.
        settle();
    }
}

TEST_F(DiagnosticReporterTest, AFetchErrorNamesItsDescription)
{
    // Passed to `report` directly, so the empty setup closure is not called and the empty expected
    // text is not compared.
    const Case row{"", std::nullopt, {}, u"1.0.0"_qs, u"42"_qs,
                   Summary{Date(0), Date(1), u"observer"_qs, Summary::FetchError{u"Catalog locked"_qs}}, {}};
    // The line breaks on both sides make this match a whole line, with nothing before or after it.
    EXPECT_TRUE(report(row).contains(u"\nResult:    fetch error: Catalog locked; token rebased\n"_qs));
}

} // namespace
} // namespace lv::test
