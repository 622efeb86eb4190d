/*
 * Checks that the month counters and filename claims derived from export records stay exact while
 * records are added, moved, removed, loaded in bulk or replaced by another destination's history.
 * Most tests configure a destination, upsert records through the fixture and read the derived
 * numbers back from the store, while two work on the history and counter types directly. Month and
 * year totals built from the counters are compared with worked numbers and with the state of the
 * single tiles. The last tests cover when changes are signalled, which needs the clock advanced
 * past a coalescing window, and which store states accept a mutation.
 */
#include "exportrecordstorefixture.h"

#include <QSignalSpy>

namespace lv::test {
namespace {

// The date and error text are fixed, so two records made here differ only in filename and reason.
ExportVariantRecord failedWith(const QString& filename, const ExportVariantReason& reason)
{
    return {filename, ExportStatus::failed, Date(700000000), u"failed"_qs, std::nullopt, reason};
}

struct ContributionCase {
    // Becomes part of the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    QMap<ExportVariant, ExportVariantRecord> variants;
    qint64 TimelineMonthCounters::*counter;
    // The absolute value with B1 and B2 already present, not the increase. Those two start
    // originalDoneAtNaturalStem and bothVariantsDone at 1 each, so a case that adds to either
    // expects 2.
    qint64 counterAfterAdding;
    // Looked up through claimKey, which ignores case and Unicode composition, so it may be spelled
    // differently from the name in variants.
    QString claimedName;
    // Claims are counted per folder: the same name in the month folder and in a subfolder makes
    // two separate claims.
    QString subfolder;
    // Includes the claims of B1 and B2, so 2 means that X's name collides with one of theirs.
    int claimCountAfterAdding;
};

class ContributionTest : public ExportRecordStoreTest, public ::testing::WithParamInterface<ContributionCase> {};

// Adding a record counts exactly what removing it takes away again.
TEST_P(ContributionTest, AddingThenRemovingRestoresEveryCounterAndClaim)
{
    const ContributionCase& c = GetParam();
    configureAndSettle(u"A"_qs);
    upsert(record(u"B1"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"IMG_0001.HEIC"_qs)}}));
    upsert(record(u"B2"_qs, 2024, 5,
                  {{ExportVariant::original, variantRecord(u"Caf\u00e9.HEIC"_qs)},
                   {ExportVariant::edited, variantRecord(u"Caf\u00e9.JPG"_qs)}}));
    // Both snapshots are values, so adding X below does not change them.
    const TimelineMonthCounters before = store->monthCounters(2024, 5);
    const auto claimsBefore = store->filenameClaims().counts();

    upsert(record(u"X"_qs, 2024, 5, c.variants));
    EXPECT_EQ(store->monthCounters(2024, 5).*c.counter, c.counterAfterAdding);
    // A folder or key without claims reads as 0 through value(), so noFileName needs no branch of
    // its own.
    const auto folderClaims = store->filenameClaims().counts().value(TimelineClaimFolder{2024, 5, c.subfolder});
    EXPECT_EQ(folderClaims.value(ExportRecordStore::Claims::claimKey(c.claimedName)), c.claimCountAfterAdding);

    // Only the id is passed, so the store must work out from the record it holds which counters
    // and claims to take back.
    admit(ExportRecordMutation::remove(u"X"_qs));
    // Compares the whole struct, so that a counter the case does not name cannot drift unnoticed.
    EXPECT_EQ(store->monthCounters(2024, 5), before);
    EXPECT_EQ(store->filenameClaims().counts(), claimsBefore);
}

using C = TimelineMonthCounters;
const ExportVariantRecord kFallback = failedWith(u"IMG_3.JPG"_qs, ExportVariantReason::editedUnavailableOriginalBackedUp());

// The _orig cases fix how a stem is read. IMG_3_orig (2).HEIC leaves originalDoneAtNaturalStem at
// 1, so a collision suffix does not hide the _orig ending, whereas _orig.HEIC raises it to 2
// because no name stands before the ending. A paired video that failed as pairedVideoUnavailable
// does not count as incomplete, yet its filename is still claimed.
INSTANTIATE_TEST_SUITE_P(
    Records, ContributionTest,
    ::testing::Values(
        ContributionCase{"naturalName", {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"IMG_2.HEIC"_qs)}},
                         &C::originalDoneAtNaturalStem, 2, u"IMG_2.HEIC"_qs, {}, 1},
        ContributionCase{"origCompanionWithFallback",
                         {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"IMG_3_orig.HEIC"_qs)},
                          {ExportVariant::edited, kFallback}},
                         &C::editedFallbackCovered, 1, u"IMG_3_orig.HEIC"_qs, {}, 1},
        ContributionCase{"origCompanionWithCollisionSuffix",
                         {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"IMG_3_orig (2).HEIC"_qs)}},
                         &C::originalDoneAtNaturalStem, 1, u"IMG_3_orig (2).HEIC"_qs, {}, 1},
        ContributionCase{"nothingBeforeOrig", {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"_orig.HEIC"_qs)}},
                         &C::originalDoneAtNaturalStem, 2, u"_orig.HEIC"_qs, {}, 1},
        ContributionCase{"bothDone",
                         {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"IMG_5.HEIC"_qs)},
                          {ExportVariant::edited, ExportRecordStoreTest::variantRecord(u"IMG_5.JPG"_qs)}},
                         &C::bothVariantsDone, 2, u"IMG_5.JPG"_qs, {}, 1},
        ContributionCase{"pairedVideoInProgress",
                         {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"IMG_4.HEIC"_qs)},
                          {ExportVariant::originalPairedVideo,
                           ExportRecordStoreTest::variantRecord(u"IMG_4.MOV"_qs, ExportStatus::inProgress, u"videos"_qs)}},
                         &C::pairedVideoIncomplete, 1, u"IMG_4.MOV"_qs, u"videos"_qs, 1},
        ContributionCase{"pairedVideoUnavailable",
                         {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"IMG_4.HEIC"_qs)},
                          {ExportVariant::originalPairedVideo,
                           failedWith(u"IMG_4.MOV"_qs, ExportVariantReason::pairedVideoUnavailable())}},
                         &C::pairedVideoIncomplete, 0, u"IMG_4.MOV"_qs, {}, 1},
        ContributionCase{"caseDiffersOnly", {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"img_0001.heic"_qs)}},
                         &C::originalDoneAtNaturalStem, 2, u"IMG_0001.HEIC"_qs, {}, 2},
        ContributionCase{"decomposedName",
                         {{ExportVariant::original, ExportRecordStoreTest::variantRecord(u"CAFE\u0301.heic"_qs)}},
                         &C::originalDoneAtNaturalStem, 2, u"Caf\u00e9.HEIC"_qs, {}, 2},
        ContributionCase{"sameNameInSubfolder",
                         {{ExportVariant::original,
                           ExportRecordStoreTest::variantRecord(u"IMG_0001.HEIC"_qs, ExportStatus::done, u"videos"_qs)}},
                         &C::originalDoneAtNaturalStem, 2, u"IMG_0001.HEIC"_qs, u"videos"_qs, 1},
        ContributionCase{"editedWithoutOriginal", {{ExportVariant::edited, ExportRecordStoreTest::variantRecord(u"IMG_6.JPG"_qs)}},
                         &C::editedDoneWithoutOriginal, 1, u"IMG_6.JPG"_qs, {}, 1},
        ContributionCase{"noFileName",
                         {{ExportVariant::original, {std::nullopt, ExportStatus::failed, {}, {}, {}, {}}}},
                         &C::originalDoneAtNaturalStem, 1, QString(), {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A loaded history derives the same counters and claims as one built record by
// record, over months enough to fill every part of the load.
TEST(TimelineHistoryLoad, DerivesWhatRecordByRecordChangesDerive)
{
    using T = ExportRecordStoreTest;
    TimelineHistory::Records records;
    TimelineHistory stepwise;
    for (int index = 0; index < 120; ++index) {
        // 5 and 12 share no factor, so the pair of remainders repeats only after 60 steps. Indexes
        // 0 to 59 fill 60 different months, and 60 to 119 visit them again, which gives every
        // month two records.
        const int year = 2019 + index % 5;
        const int month = 1 + index % 12;
        // The second visit to a month uses the lower-case spelling, so both originals must fall
        // under one claim key.
        const QString stem = index < 60 ? u"IMG_0001"_qs : u"img_0001"_qs;
        QMap<ExportVariant, ExportVariantRecord> variants{{ExportVariant::original, T::variantRecord(stem + u".HEIC"_qs)}};
        // 60 is a multiple of both 3 and 4, so the two records of a month carry the same extra
        // variants. Indexes 0 and 60, for example, both get an edit and a paired video.
        if (index % 3 == 0)
            variants.insert(ExportVariant::edited, T::variantRecord(u"Caf\u00e9.JPG"_qs, ExportStatus::failed));
        if (index % 4 == 0)
            variants.insert(ExportVariant::originalPairedVideo,
                            T::variantRecord(stem + u".MOV"_qs, ExportStatus::inProgress, u"Live"_qs));
        const ExportRecord record = T::record(QString::number(index), year, month, variants);
        records.insert(record.id, record);
        stepwise.apply(ExportRecordMutation::upsert(record));
    }
    const TimelineHistory loaded = TimelineHistory::fromRecords(records);
    EXPECT_EQ(loaded.records, records);
    EXPECT_EQ(loaded.monthCounters, stepwise.monthCounters);
    EXPECT_EQ(loaded.claims.counts(), stepwise.claims.counts());
    // Sixty month folders, fifteen of them with a "Live" subfolder.
    EXPECT_EQ(loaded.claims.counts().size(), 75);
    // 2019-01 holds indexes 0 and 60: both spellings of one name, one edit of each.
    const auto january = loaded.claims.counts().value(TimelineClaimFolder{2019, 1, {}});
    // The literal pins the form of the key itself, lower case with its extension, which a lookup
    // through claimKey would not show.
    EXPECT_EQ(january.value(u"img_0001.heic"_qs), 2);
    // These edits are recorded as failed and still hold their claims. The records spell the é
    // composed and the lookup decomposed, and both give the same key.
    EXPECT_EQ(january.value(ExportRecordStore::Claims::claimKey(u"Cafe\u0301.jpg"_qs)), 2);
}

// One row for exportedCount. The total and the adjusted count are passed as arguments, the next
// three fields are put into the counters.
struct MonthRuleCase {
    qint64 total;
    qint64 adjusted;
    qint64 originalsAtNaturalStem;
    qint64 editedDone;
    qint64 pairedIncomplete;
    bool pairedVideos;
    qint64 exported;
};

TEST(TimelineMonthRule, CountsExportedAssetsOfAMonth)
{
    // In the first row 6 originals and 3 edits give 9. The second has 12 originals for 10 assets
    // and stops at 10. The third takes one incomplete paired video off 9, leaving 8, and the
    // fourth ignores it because paired videos are not asked for. In the last, 3 incomplete videos
    // in an empty month give 0 and no negative number.
    const MonthRuleCase cases[] = {
        {10, 4, 6, 3, 0, false, 9}, {10, 0, 12, 0, 0, false, 10}, {10, 4, 6, 3, 1, true, 8},
        {10, 4, 6, 3, 1, false, 9}, {0, 0, 0, 0, 3, true, 0},
    };
    for (const MonthRuleCase& c : cases) {
        TimelineMonthCounters counters;
        counters.originalDoneAtNaturalStem = c.originalsAtNaturalStem;
        counters.variantStatus[ExportVariant::edited][ExportStatus::done] = c.editedDone;
        counters.pairedVideoIncomplete = c.pairedIncomplete;
        EXPECT_EQ(counters.exportedCount(c.total, c.adjusted, ExportVersionSelection::edited, c.pairedVideos, false),
                  c.exported)
            << c.total << " " << c.adjusted << " " << c.pairedIncomplete;
    }
}

// The id also serves as the filename stem in fileName, so ids must differ within a list.
AssetDescriptor asset(const QString& id, const QString& uti, bool edited, bool live)
{
    AssetDescriptor descriptor;
    descriptor.id = id;
    descriptor.mediaType = AssetMediaType::image;
    descriptor.originalUTI = uti;
    descriptor.hasAdjustments = edited;
    descriptor.isLivePhoto = live;
    return descriptor;
}

// The variants of one asset get different names: heicEdited gives heicEdited.HEIC and
// heicEdited_edited.JPG. The default branch gives a .MOV name to whatever is neither the original
// nor the edit.
QString fileName(const AssetDescriptor& asset, ExportVariant variant)
{
    switch (variant) {
    case ExportVariant::original:
        return asset.id + (asset.originalUTI == u"public.heic" ? u".HEIC"_qs : u".JPG"_qs);
    case ExportVariant::edited:
        return asset.id + u"_edited.JPG"_qs;
    default:
        return asset.id + u".MOV"_qs;
    }
}

// The sidebar's month count and the grid's tiles agree on finished exports, for
// every choice of version, conversion and paired videos.
TEST_F(ExportRecordStoreTest, MonthCountEqualsTheTilesShownExported)
{
    // The last entry must stay last, since the export loop leaves it out by position. That makes 6
    // of 7 the expected count in each round.
    const QList<AssetDescriptor> assets = {
        asset(u"jpeg"_qs, u"public.jpeg"_qs, false, false), asset(u"heic"_qs, u"public.heic"_qs, false, false),
        asset(u"heicEdited"_qs, u"public.heic"_qs, true, false), asset(u"jpegEdited"_qs, u"public.jpeg"_qs, true, false),
        asset(u"live"_qs, u"public.heic"_qs, false, true), asset(u"liveEdited"_qs, u"public.heic"_qs, true, true),
        asset(u"notExported"_qs, u"public.heic"_qs, false, false),
    };
    // 3 here. The count rule takes it as an argument, like the total of 7, since the records
    // cannot supply it: notExported has none.
    const qint64 adjusted = std::count_if(assets.cbegin(), assets.cend(), [](const auto& a) { return a.hasAdjustments; });
    int destination = 0;
    for (const ExportVersionSelection selection : allExportVersionSelections()) {
        for (const bool convert : {false, true}) {
            for (const bool paired : {false, true}) {
                SCOPED_TRACE(testing::Message() << toRawValue(selection).toStdString() << " convert " << convert
                                                << " paired " << paired);
                // A new id in each round starts an empty history, so records of the previous
                // combination cannot add to the counts.
                configureAndSettle(QString::number(++destination));
                store->setConvertHEICToJPEG(convert);
                for (const AssetDescriptor& a : assets.first(assets.size() - 1)) {
                    QMap<ExportVariant, ExportVariantRecord> variants;
                    // Records just the variants that this combination asks of the asset, so each
                    // recorded asset should read as finished.
                    for (const ExportVariant v : variantsFor(selection, a, false, convert, paired))
                        variants.insert(v, variantRecord(fileName(a, v)));
                    upsert(record(a.id, 2024, 5, variants));
                }
                const qint64 tiles = std::count_if(assets.cbegin(), assets.cend(), [&](const AssetDescriptor& a) {
                    return store->tileVariantState(a, selection, paired);
                });
                // Pins the tile count itself; without it both sides could agree on a wrong number
                // such as 0.
                EXPECT_EQ(tiles, assets.size() - 1);
                EXPECT_EQ(store->monthExportedCount(store->monthCounters(2024, 5), assets.size(), adjusted, selection,
                                                    paired),
                          tiles);
            }
        }
    }
}

TEST_F(ExportRecordStoreTest, YearCountSkipsMonthsWithUnknownAdjustedCounts)
{
    configureAndSettle(u"A"_qs);
    upsert(photo(u"P1"_qs, 2024, 1));
    upsert(photo(u"P2"_qs, 2024, 2));
    upsert(photo(u"P3"_qs, 2023, 2));
    // January adds its 1 export. February has a record, but its adjusted count is unknown, so it
    // adds nothing. March has no record and no adjusted entry, and P3 lies in another year.
    const qint64 count = store->yearExportedCount(2024, {{1, 1}, {2, 5}, {3, 2}}, {{1, 0}, {2, std::nullopt}},
                                                  ExportVersionSelection::edited, false);
    EXPECT_EQ(count, 1);
}

TEST_F(ExportRecordStoreTest, YearCountCapsEachMonthAtItsTotal)
{
    configureAndSettle(u"A"_qs);
    // January holds records of three assets, one deleted from the library since.
    for (const QString& id : {u"J1"_qs, u"J2"_qs, u"J3"_qs})
        upsert(photo(id, 2024, 1));
    upsert(photo(u"F1"_qs, 2024, 2));
    // In the last case January is cut from 3 to 2, February gives 1 and March 0, together 3.
    // Capping only the sum at the year's total of 7 would give 4, with January's surplus making up
    // for a photo missing in February.
    const struct {
        const char* name;
        QHash<int, qint64> totals;
        qint64 exported;
    } cases[] = {
        {"a month over its total", {{1, 2}}, 2},
        {"a month under its total", {{2, 3}}, 1},
        {"an empty month", {{3, 2}}, 0},
        {"the over-count hides no shortfall", {{1, 2}, {2, 3}, {3, 2}}, 3},
    };
    for (const auto& c : cases) {
        // Each month gets a known 0, because one with an unknown adjusted count would be skipped
        // and the cap not tested.
        QHash<int, std::optional<qint64>> adjusted;
        for (auto total = c.totals.cbegin(); total != c.totals.cend(); ++total)
            adjusted.insert(total.key(), 0);
        EXPECT_EQ(store->yearExportedCount(2024, c.totals, adjusted, ExportVersionSelection::edited, false), c.exported)
            << c.name;
    }
}

TEST_F(ExportRecordStoreTest, OnlyChangedMonthsAndTilesAreAnnounced)
{
    // Both states are fetched before any destination is configured and kept to the end, so the
    // same objects must follow the store from one history to the next.
    SidebarMonthState* may = store->sidebarMonthState(2024, 5);
    SidebarMonthState* june = store->sidebarMonthState(2024, 6);
    EXPECT_EQ(may->counters(), TimelineMonthCounters::empty());
    configureAndSettle(u"A"_qs);
    upsert(photo(u"J1"_qs, 2024, 6));
    // Lets the announcement for J1 go out before the spies are attached; otherwise juneChanges
    // would count it.
    clock->advance(0.2);
    settle();

    QSignalSpy mayChanges(may, &SidebarMonthState::countersChanged);
    QSignalSpy juneChanges(june, &SidebarMonthState::countersChanged);
    QSignalSpy tiles(store.get(), &ExportRecordStore::tileAssetsChanged);
    QSignalSpy revisions(store.get(), &RecordStoreBase::tileHistoryRevisionChanged);
    upsert(photo(u"M1"_qs, 2024, 5));
    // Two changes to one month inside the window must merge into one signal, whose set holds both
    // ids.
    upsert(photo(u"M2"_qs, 2024, 5));
    EXPECT_EQ(mayChanges.count(), 0) << "published only after the coalescing window";
    clock->advance(0.2);
    settle();

    EXPECT_EQ(mayChanges.count(), 1);
    EXPECT_EQ(juneChanges.count(), 0);
    EXPECT_EQ(may->counters().originalDoneAtNaturalStem, 2);
    EXPECT_EQ(june->counters().originalDoneAtNaturalStem, 1);
    ASSERT_EQ(tiles.count(), 1);
    EXPECT_EQ(tiles.at(0).at(0).value<QSet<QString>>(), (QSet<QString>{u"M1"_qs, u"M2"_qs}));
    EXPECT_EQ(revisions.count(), 0);

    upsert(photo(u"M1"_qs, 2024, 5));
    clock->advance(0.2);
    settle();
    EXPECT_EQ(mayChanges.count(), 1) << "equal counters are not announced";

    // A record moved to another month changes the month it left too.
    upsert(photo(u"M2"_qs, 2024, 6));
    clock->advance(0.2);
    settle();
    EXPECT_EQ(mayChanges.count(), 2);
    EXPECT_EQ(juneChanges.count(), 1);
    EXPECT_EQ(may->counters().originalDoneAtNaturalStem, 1);
    EXPECT_EQ(june->counters().originalDoneAtNaturalStem, 2);

    // Replacing the history re-reads every tile through the revision instead.
    const qsizetype tileSignals = tiles.count();
    configureAndSettle(u"B"_qs);
    EXPECT_GE(revisions.count(), 1);
    EXPECT_EQ(tiles.count(), tileSignals);
    EXPECT_EQ(may->counters(), TimelineMonthCounters::empty());
}

struct GateCase {
    const char* name;
    // Takes the base fixture because GateTest is declared further down. The cases cast it back,
    // which is valid because only GateTest runs them.
    std::function<void(ExportRecordStoreTest&)> arrange;
    // Also decides whether the reconciliation revision grows by one or stays as it was.
    bool applied;
    // Lines in the destination's log afterwards; the mutation's own counts only when logged.
    int logLines;
};

class GateTest : public ExportRecordStoreTest, public ::testing::WithParamInterface<GateCase> {
public:
    void configureHere(const std::optional<QString>& id) { configureAndSettle(id); }
    // Leaves the store with a change it could not save. The error is switched off again
    // afterwards, so the 0 log lines expected for X do not come from a second failing append.
    void failAppends()
    {
        logIO->appendErrno = EIO;
        upsert(photo(u"Lost"_qs));
        flushReportingFailure();
        logIO->appendErrno = 0;
    }
    // This and unreadable() prepare the snapshot of destination A, so they have to run before
    // configureHere reads it.
    void corrupt() { write(snapshotPath(u"A"_qs), "garbage"); }
    void unreadable() { logIO->readErrno.insert(snapshotPath(u"A"_qs), EIO); }
    // Does not settle after configure, so the switch to B is still outstanding when X arrives.
    // Queued was accepted before that and is the one line expected in A's log.
    void queueConfiguration()
    {
        upsert(photo(u"Queued"_qs));
        store->configure(u"B"_qs);
    }
};

TEST_P(GateTest, AdmitsMutationsByState)
{
    GetParam().arrange(*this);
    // Taken before the mutation, so that the flush below reaches this file even if the store moves
    // on to another destination.
    const std::shared_ptr<ExportRecordStore::File> file = store->recordFile();
    const quint64 revision = store->reconciliationRevision();
    upsert(photo(u"X"_qs));
    EXPECT_EQ(store->storedRecords().contains(u"X"_qs), GetParam().applied);
    EXPECT_EQ(store->reconciliationRevision(), revision + (GetParam().applied ? 1 : 0));
    if (file) {
        try {
            run(file->flush());
        } catch (const Error&) {
            // The failure the case arranged.
        }
    }
    EXPECT_EQ(logLines(logPath(u"A"_qs)), GetParam().logLines);
    // In configurationPending the switch to B may still be under way here and has to end before
    // the fixture is torn down.
    settleStore();
}

// After a failed write the store goes on applying mutations in memory. If the history could not be
// read at all, or its content was unusable, X is refused.
INSTANTIATE_TEST_SUITE_P(
    States, GateTest,
    ::testing::Values(
        GateCase{"unconfigured", [](auto&) {}, false, 0},
        GateCase{"ready", [](auto& t) { static_cast<GateTest&>(t).configureHere(u"A"_qs); }, true, 1},
        GateCase{"persistenceFailedWithUnsavedChanges",
                 [](auto& t) {
                     static_cast<GateTest&>(t).configureHere(u"A"_qs);
                     static_cast<GateTest&>(t).failAppends();
                 },
                 true, 0},
        GateCase{"persistenceFailedUnread",
                 [](auto& t) {
                     static_cast<GateTest&>(t).unreadable();
                     static_cast<GateTest&>(t).configureHere(u"A"_qs);
                 },
                 false, 0},
        GateCase{"failed",
                 [](auto& t) {
                     static_cast<GateTest&>(t).corrupt();
                     static_cast<GateTest&>(t).configureHere(u"A"_qs);
                 },
                 false, 0},
        GateCase{"configurationPending",
                 [](auto& t) {
                     static_cast<GateTest&>(t).configureHere(u"A"_qs);
                     static_cast<GateTest&>(t).queueConfiguration();
                 },
                 false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::test
