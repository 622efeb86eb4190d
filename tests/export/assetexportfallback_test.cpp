/*
 * Exports an adjusted photo whose edit cannot be written and checks what becomes of its original.
 * When just the edit is wanted, the original goes out under a companion name ending in _orig, and
 * the edit stays failed with a reason saying so. Each test prepares a library asset, sets hooks or
 * earlier records, runs one job through exportDirectly() and then compares the folder, the stored
 * records and the log. The remaining tests cover the situations in which that backup must not
 * happen.
 */
#include "assetexportjobfixture.h"

#include <ostream>

namespace lv::test {
namespace {

const QString kOriginalBackedUp = u"Edited resource unavailable; original backed up as _orig"_qs;

class EditedFallbackTest : public AssetExportJobFixture {
protected:
    void SetUp() override
    {
        // Has to be in place before the first call of manager(), which copies io into the job
        // services and the library reader; a later assignment would leave the export on the plain
        // executor.
        io = steppedIO;
        AssetExportJobFixture::SetUp();
    }

    // An adjusted photo whose edited rendition the library cannot deliver.
    QString addUnrenderableEdit()
    {
        const QString id = library.builder.add({});
        const QString data = library.builder.fileWithBytes(u"adjustment.plist"_qs, "adjustments");
        // The edit carries adjustment data but no rendered photo, so the asset counts as edited
        // while there is nothing to write for the edit.
        library.builder.writer().edit(id, {NewResource{AssetResourceType::adjustmentData, data,
                                                       u"Adjustments.plist"_qs, u"com.apple.property-list"_qs}});
        return id;
    }
    bool loggedFallback() const
    {
        // The prefix also matches the "skipped" and "cancelled" messages, so false means the
        // fallback logged nothing at all. This relies on the fixture's SetUp() clearing the recent
        // entries.
        for (const LogEntry& entry : Logger::recentEntries()) {
            if (entry.message.startsWith(u"Edited fallback"_qs))
                return true;
        }
        return false;
    }
    ExportVariantRecord editedRecord(const QString& id) const { return recorded(id, ExportVariant::edited); }

    // Kept under its concrete type beside io, which only shows the executor interface, so that a
    // test can still set beforeRun after SetUp().
    const std::shared_ptr<SteppedIO> steppedIO = std::make_shared<SteppedIO>();
};

struct StemCase {
    const char* name;
    bool plainNameTaken;
    QString expected;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name.
std::ostream& operator<<(std::ostream& out, const StemCase& entry) { return out << entry.name; }

class EditedFallbackStemTest : public EditedFallbackTest, public ::testing::WithParamInterface<StemCase> {};

TEST_P(EditedFallbackStemTest, TheOriginalIsBackedUpUnderAFreeCompanionName)
{
    const StemCase& entry = GetParam();
    const QString id = addUnrenderableEdit();
    ASSERT_TRUE(QDir().mkpath(folderOf(may2024())));
    if (entry.plainNameTaken)
        writeFile(folderOf(may2024()) + u"/IMG_0001_orig.JPG"_qs, "another asset's");

    EXPECT_EQ(exportDirectly(job(id)), std::nullopt);

    EXPECT_TRUE(entries(folderOf(may2024())).contains(entry.expected));
    // With the plain name taken, the two files are the other asset's and the backup; otherwise the
    // backup stands alone. One more would be a file for the edit.
    EXPECT_EQ(entries(folderOf(may2024())).size(), entry.plainNameTaken ? 2 : 1) << "no file for the edit";
    const ExportRecord reloaded = reloadedTimeline().value(id);
    EXPECT_EQ(reloaded.variants.value(ExportVariant::original).status, ExportStatus::done);
    EXPECT_EQ(reloaded.variants.value(ExportVariant::original).filename, entry.expected);
    const ExportVariantRecord edited = reloaded.variants.value(ExportVariant::edited);
    // A backed-up original does not turn the edit into a success: the original is done, the edit
    // stays failed, and only the reason and message tell the two outcomes apart.
    EXPECT_EQ(edited.status, ExportStatus::failed);
    EXPECT_EQ(edited.reason, ExportVariantReason::editedUnavailableOriginalBackedUp());
    EXPECT_EQ(edited.lastError, kOriginalBackedUp);
}

// The number joins the stem, before the suffix: with IMG_0001_orig.JPG taken, IMG_0001 becomes
// IMG_0001 (1) and the backup IMG_0001 (1)_orig.JPG, not IMG_0001_orig (1).JPG.
INSTANTIATE_TEST_SUITE_P(, EditedFallbackStemTest,
                         ::testing::Values(StemCase{"FreeFolder", false, u"IMG_0001_orig.JPG"_qs},
                                           StemCase{"PlainNameTaken", true, u"IMG_0001 (1)_orig.JPG"_qs}),
                         [](const auto& info) { return std::string(info.param.name); });

// An earlier run may have left the original backed up while the edit still
// reads as unavailable (a cancel after the write, an ignored record write):
// the fallback must not write the same original a second time.
struct EarlierRunCase {
    const char* name;
    // Empty means the earlier run left no record of the original at all.
    std::optional<ExportStatus> original;
    ExportVariantReason editedReason;
};

std::ostream& operator<<(std::ostream& out, const EarlierRunCase& entry) { return out << entry.name; }

class EditedFallbackAfterEarlierRunTest : public EditedFallbackTest,
                                          public ::testing::WithParamInterface<EarlierRunCase> {};

TEST_P(EditedFallbackAfterEarlierRunTest, AnOriginalAlreadyBackedUpIsNotWrittenAgain)
{
    const EarlierRunCase& entry = GetParam();
    const QString id = addUnrenderableEdit();
    ASSERT_TRUE(QDir().mkpath(folderOf(may2024())));
    const QString backedUp = u"IMG_0001_orig.JPG"_qs;
    RecordStoreRouter::VariantRecords earlier{
        {ExportVariant::edited, {std::nullopt, ExportStatus::failed, Date(700000000), u"Edited resource unavailable"_qs,
                                 std::nullopt, entry.editedReason}}};
    // Only a done original also gets its file. A failed one leaves a record that names the file
    // while the folder stays empty, so the export has to write it now.
    if (entry.original == ExportStatus::done) {
        writeFile(folderOf(may2024()) + u'/' + backedUp, "backed up before");
        earlier.insert(ExportVariant::original, variantRecord(backedUp));
    } else if (entry.original) {
        earlier.insert(ExportVariant::original, variantRecord(backedUp, *entry.original));
    }
    upsert(record(id, 2024, 5, earlier));

    EXPECT_EQ(exportDirectly(job(id)), std::nullopt);

    // A second write would find the name taken and show up here as IMG_0001 (1)_orig.JPG.
    EXPECT_EQ(entries(folderOf(may2024())), QStringList{backedUp});
    const ExportRecord reloaded = reloadedTimeline().value(id);
    EXPECT_EQ(reloaded.variants.value(ExportVariant::original).status, ExportStatus::done);
    EXPECT_EQ(reloaded.variants.value(ExportVariant::original).filename, backedUp);
    EXPECT_EQ(reloaded.variants.value(ExportVariant::edited).reason,
              ExportVariantReason::editedUnavailableOriginalBackedUp());
    // Each case starts with the shorter message "Edited resource unavailable", so this shows the
    // edit's record being rewritten even where its reason was already the expected one.
    EXPECT_EQ(reloaded.variants.value(ExportVariant::edited).lastError, kOriginalBackedUp);
}

INSTANTIATE_TEST_SUITE_P(
    , EditedFallbackAfterEarlierRunTest,
    ::testing::Values(
        EarlierRunCase{"NoOriginal", std::nullopt, ExportVariantReason::editedResourceUnavailable()},
        EarlierRunCase{"FailedOriginal", ExportStatus::failed, ExportVariantReason::editedResourceUnavailable()},
        EarlierRunCase{"OriginalDoneCoveringRecordMissing", ExportStatus::done,
                       ExportVariantReason::editedResourceUnavailable()},
        EarlierRunCase{"OriginalDoneCoveringRecordWritten", ExportStatus::done,
                       ExportVariantReason::editedUnavailableOriginalBackedUp()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditedFallbackTest, WithOriginalsWantedTooTheUnrenderableEditPlansNoGroupStemAndNoFallback)
{
    const QString id = addUnrenderableEdit();

    EXPECT_EQ(exportDirectly(job(id, may2024(), ExportVersionSelection::editedWithOriginals)), std::nullopt);

    EXPECT_EQ(entries(folderOf(may2024())), QStringList{u"IMG_0001.JPG"_qs}) << "no edit beside it to set it apart";
    EXPECT_EQ(recorded(id, ExportVariant::original).filename, u"IMG_0001.JPG"_qs);
    EXPECT_EQ(editedRecord(id).reason, ExportVariantReason::editedResourceUnavailable());
    EXPECT_FALSE(loggedFallback());
}

TEST_F(EditedFallbackTest, AnOfflineCloudOnlyHEICEditToConvertIsATransientFailureWithoutFallback)
{
    const QString id = library.builder.add({});
    const QString heic = library.builder.fileWithBytes(u"edit.heic"_qs, "never downloaded");
    // Unlike the adjustment-only edit, this one has a rendered photo, but it lies in the cloud and
    // the library is offline, so the bytes cannot be fetched.
    library.builder.writer().edit(id, {NewResource{AssetResourceType::fullSizePhoto, heic, u"FullSizeRender.heic"_qs,
                                                   u"public.heic"_qs, ResourceAvailability::cloud}});
    library.builder.writer().setOffline(true);
    manager().setConvertHEICToJPEG(true);

    EXPECT_EQ(exportDirectly(job(id)), std::nullopt);

    EXPECT_EQ(entries(folderOf(may2024())), QStringList());
    const ExportVariantRecord edited = editedRecord(id);
    EXPECT_EQ(edited.status, ExportStatus::failed);
    EXPECT_EQ(edited.reason, std::nullopt) << "a failed download is no unavailable edit";
    EXPECT_FALSE(loggedFallback());
}

TEST_F(EditedFallbackTest, AnOriginalRefusedByAutoExportIsLeftAloneSilently)
{
    const QString id = addUnrenderableEdit();
    // Lets the edit through and refuses the original, so the job reaches the failed edit but may
    // not write the backup.
    manager().setAutoSyncEligibilityCheck([](const QString&, const ExportPlacement&, ExportVariant variant, Date) {
        return variant != ExportVariant::original;
    });
    const TaskHandle<ExportRunSummary> run = beginAutomaticRun();

    EXPECT_EQ(exportDirectly(job(id)), std::nullopt);

    EXPECT_FALSE(loggedFallback());
    EXPECT_EQ(entries(folderOf(may2024())), QStringList());
    EXPECT_EQ(editedRecord(id).reason, ExportVariantReason::editedResourceUnavailable());
    // The handle ends with the run's summary, so the run is cancelled before it is awaited. The
    // local variable hides the fixture's run(), hence the qualified call.
    manager().cancelAutomaticRun();
    test::run(run.value());
}

TEST_F(EditedFallbackTest, AnAssetWithoutResourcesSkipsTheFallback)
{
    // Added through the writer instead of library.builder.add(), with no resources of its own, and
    // then given an edit that has none either.
    NewAsset bare;
    bare.uniformTypeIdentifier = u"public.jpeg"_qs;
    const QString id = library.builder.writer().addAsset(bare);
    library.builder.writer().edit(id, {});

    EXPECT_EQ(exportDirectly(job(id)), std::nullopt);

    EXPECT_TRUE(logged(u"Edited fallback skipped: no original-side resource for id: "_qs + id));
    EXPECT_EQ(editedRecord(id).reason, ExportVariantReason::editedResourceUnavailable());
    // recorded() returns a default record where none is stored, so this rules out a done or failed
    // original without proving that a record exists.
    EXPECT_EQ(recorded(id, ExportVariant::original).status, ExportStatus::pending);
}

TEST_F(EditedFallbackTest, ARunStoppedDuringTheStemSearchWritesNothing)
{
    const QString id = addUnrenderableEdit();
    // Does nothing until the edit is recorded as failed; the next blocking closure then belongs to
    // the fallback. Advancing the generation there outdates the one the job was started with, so
    // it must stop before it writes.
    steppedIO->beforeRun = [this, id] {
        if (editedRecord(id).status == ExportStatus::failed)
            manager().queueCoordinator().advanceGeneration();
    };

    EXPECT_EQ(exportDirectly(job(id)), std::nullopt);

    EXPECT_TRUE(logged(u"Edited fallback cancelled for id: "_qs + id));
    EXPECT_EQ(entries(folderOf(may2024())), QStringList());
    EXPECT_EQ(editedRecord(id).reason, ExportVariantReason::editedResourceUnavailable());
}

} // namespace
} // namespace lv::test
