#include "assetexportjobfixture.h"

#include <ostream>

namespace lv::test {
namespace {

class AssetExportJobTest : public AssetExportJobFixture {
protected:
    QString addPhoto(Spec spec = {}) { return library.builder.add(spec); }
    QStringList writtenTypes() const
    {
        QStringList types;
        for (const auto& [type, destination] : writer->typedWrites)
            types << QString::number(static_cast<int>(type));
        return types;
    }
};

TEST_F(AssetExportJobTest, ALivePhotoWithOriginalsAndVideosExportsInOrderUnderOneGroupStem)
{
    const QString id = addPhoto({.edited = true, .livePhoto = true});
    ASSERT_TRUE(QDir().mkpath(folderOf(may2024())));
    writeFile(folderOf(may2024()) + u"/IMG_0001_orig.JPG"_qs, "someone else's");

    EXPECT_EQ(exportDirectly(job(id, may2024(), ExportVersionSelection::editedWithOriginals, true)), std::nullopt);

    EXPECT_EQ(writtenTypes(), (QStringList{u"1"_qs, u"9"_qs, u"5"_qs, u"9"_qs}))
        << "the original, its video, the edit, its video";
    EXPECT_EQ(entries(folderOf(may2024())),
              (QStringList{u"IMG_0001 (1).MOV"_qs, u"IMG_0001 (1).jpg"_qs, u"IMG_0001 (1)_orig.JPG"_qs,
                           u"IMG_0001 (1)_orig.MOV"_qs, u"IMG_0001_orig.JPG"_qs}));
    const ExportRecord reloaded = reloadedTimeline().value(id);
    const QMap<ExportVariant, QString> names{
        {ExportVariant::original, u"IMG_0001 (1)_orig.JPG"_qs},
        {ExportVariant::originalPairedVideo, u"IMG_0001 (1)_orig.MOV"_qs},
        {ExportVariant::edited, u"IMG_0001 (1).jpg"_qs},
        {ExportVariant::editedPairedVideo, u"IMG_0001 (1).MOV"_qs},
    };
    for (auto name = names.cbegin(); name != names.cend(); ++name) {
        EXPECT_EQ(reloaded.variants.value(name.key()).status, ExportStatus::done) << qPrintable(toRawValue(name.key()));
        EXPECT_EQ(reloaded.variants.value(name.key()).filename, name.value()) << qPrintable(toRawValue(name.key()));
    }
}

TEST_F(AssetExportJobTest, AStemTheAssetAlreadyUsesNamesItsRemainingFiles)
{
    const QString id = addPhoto({.edited = true});
    upsert(record(id, 2024, 5, {{ExportVariant::edited, variantRecord(u"Holiday.JPG"_qs)}}));

    exportDirectly(job(id, may2024(), ExportVersionSelection::editedWithOriginals));

    EXPECT_EQ(entries(folderOf(may2024())), QStringList{u"Holiday_orig.JPG"_qs});
    EXPECT_EQ(recorded(id, ExportVariant::original).status, ExportStatus::done);
}

TEST_F(AssetExportJobTest, AnotherFolderChosenDuringTheValidationWaitCancelsTheJob)
{
    const QString id = addPhoto();
    manager();
    destination().validate(destinationRoot, std::nullopt, {});
    ASSERT_TRUE(destination().hasValidationTask());
    TaskHandle<std::optional<ExportFailureSignal>> exporting
        = spawn([this, queued = job(id)] { return manager().exportJob(queued, manager().queueCoordinator().generation()); });
    const TaskHandle<bool> choosing = spawn([this] { return destination().selectFolder(otherRoot); });

    EXPECT_EQ(run(exporting.value()), std::nullopt);
    run(choosing.value());
    settle();
    EXPECT_TRUE(logged(u"Export cancelled for id: "_qs + id));
    EXPECT_TRUE(router->variantRecords(id, may2024()).isEmpty());
    EXPECT_EQ(entries(folderOf(may2024())), QStringList());
}

struct JobFailureCase {
    const char* name;
    bool selectsFolder;
    ExportPlacement placement;
    qint64 code;
    QString description;
};

std::ostream& operator<<(std::ostream& out, const JobFailureCase& entry) { return out << entry.name; }

class AssetExportJobFailureTest : public AssetExportJobTest, public ::testing::WithParamInterface<JobFailureCase> {};

TEST_P(AssetExportJobFailureTest, AJobLevelFailureIsRecordedAgainstTheOriginal)
{
    const JobFailureCase& entry = GetParam();
    const QString id = addPhoto();
    if (entry.selectsFolder)
        selectDestination(destinationRoot);
    else
        destination();
    beginManualRun();

    EXPECT_EQ(exportDirectly(job(id, entry.placement)), std::nullopt);

    EXPECT_TRUE(logged(u"Export failed for id: "_qs + id));
    EXPECT_TRUE(logged(u"[Export %1]"_qs.arg(entry.code)));
    const ExportVariantRecord failed = recorded(id, ExportVariant::original, entry.placement);
    EXPECT_EQ(failed.status, ExportStatus::failed);
    EXPECT_EQ(failed.lastError, entry.description);
    EXPECT_EQ(ledgerOf(manager()).manualRunFeedback()->failureSignals, 1);
}

INSTANTIATE_TEST_SUITE_P(
    , AssetExportJobFailureTest,
    ::testing::Values(
        JobFailureCase{"NoFolderBeforeOrAfter", false, may2024(), 1,
                       u"Failed to access the export folder"_qs},
        JobFailureCase{"TimelineIdWithoutMonth", true,
                       ExportPlacement{ExportPlacement::Kind::timeline, u"timeline:2024"_qs, u"2024"_qs, std::nullopt,
                                       u"2024/"_qs, Date(700000000)},
                       11, u"Timeline placement has no year and month"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::test
