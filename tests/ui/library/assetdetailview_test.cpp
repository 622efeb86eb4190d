/*
 * Tests the asset detail pane, from its text and size helpers up to the live view. The helper
 * tests are mostly tables of inputs and expected strings or sizes and need neither a library nor a
 * window. The view tests build a library with one edited and one unedited photo, select photos
 * with setAsset and read back the shown texts, status rows and loader state. Loading ends on the
 * event loop, so they wait for the loader before judging a finished preview, while one test
 * deliberately looks before the loop turns.
 */
#include "ui/library/assetdetailview.h"

#include "gridfixture.h"
#include "libraryviewfixture.h"
#include "photolibrary/decodedthumbnailcache.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/photos/libraryerror.h"
#include "platform/core/localedateformatter.h"
#include "records/exportplacementresolver.h"
#include "ui/design/bytecounttext.h"
#include "ui/library/thumbnailview.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

TEST(AssetDetailPreviewSizeTest, ScalesThePaneCapsTheLongerSideAndNeverAsksForNothing)
{
    // The pane is multiplied by the scale, then shrunk until the longer side is at most 2560. So
    // 1600 x 1200 at 2 becomes 3200 x 2400 and then, times 0.8, 2560 x 1920. For 6000 x 10 the
    // factor is about 0.427, which leaves a height of 4; a height of 0.1 would vanish and is
    // raised to 1.
    const struct {
        QSizeF pane;
        qreal scale;
        QSize pixels;
    } cases[] = {
        {{1600, 1200}, 2, {2560, 1920}},
        {{1600, 1200}, 1, {1600, 1200}},
        {{1200, 900}, 2, {2400, 1800}},
        {{0, 0}, 2, {1, 1}},
        {{6000, 10}, 1, {2560, 4}},
        {{6000, 0.1}, 1, {2560, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssetDetailView::previewPixelSize(c.pane, c.scale), c.pixels) << c.pane.width() << "x" << c.pane.height();
}

TEST(AssetDetailStatusRowTest, EachStatusReadsAsItsLineInItsTone)
{
    using Tone = AssetDetailStatusRow::Tone;
    // The row shows local time, so the zone is fixed to make the expected hour hold on any
    // machine.
    const test::TimeZoneScope zone("UTC");
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // 14 hours and 30 minutes into the day, which en_US writes as 2:30 PM with a narrow no-break
    // space before PM.
    const Date exported = test::dayIn(2024, 3, 5).addingSeconds(14 * 3600 + 30 * 60);
    // The two records with "disk full" differ only in their reason: an interrupted export is
    // announced as a retry in the secondary tone and its error text is left out, while the other
    // is a red failure. A failure without any text falls back to "Unknown error", and a finished
    // export without a date just drops the date.
    const struct {
        ExportVariantRecord record;
        AssetDetailStatusRow row;
    } cases[] = {
        {{{}, ExportStatus::pending}, {QStringLiteral("Edited: Pending"), Tone::primary}},
        {{{}, ExportStatus::inProgress}, {QStringLiteral("Edited: In progress"), Tone::primary}},
        {{{}, ExportStatus::done}, {QStringLiteral("Edited: Exported"), Tone::primary}},
        {{{}, ExportStatus::done, exported},
         {QStringLiteral("Edited: Exported Mar 5, 2024, 2:30\u202fPM"), Tone::primary}},
        {{{}, ExportStatus::failed, {}, QStringLiteral("disk full"), {}, ExportVariantReason::interrupted()},
         {QStringLiteral("Edited: Will retry on next export"), Tone::secondary}},
        {{{}, ExportStatus::failed, {}, QStringLiteral("disk full")},
         {QStringLiteral("Edited failed: disk full"), Tone::red}},
        {{{}, ExportStatus::failed}, {QStringLiteral("Edited failed: Unknown error"), Tone::red}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assetDetailStatusRow(c.record, QStringLiteral("Edited")), c.row) << c.row.text.toStdString();
    // The default locale is process-wide, so it is set back to C for later tests. The loop uses
    // EXPECT and not ASSERT, so a mismatch still reaches this line.
    QLocale::setDefault(QLocale::c());
}

TEST(AssetDetailStatusRowTest, ASharedAlbumShowsOnlyTheOriginalAndOtherPlacementsEveryRecordedVersionInOrder)
{
    const ExportVariantRecord done{{}, ExportStatus::done};
    // Written in reverse of the expected rows. QMap sorts by key, so the order of insertion cannot
    // influence the result.
    const QMap<ExportVariant, ExportVariantRecord> records{{ExportVariant::editedPairedVideo, done},
                                                            {ExportVariant::edited, done},
                                                            {ExportVariant::originalPairedVideo, done},
                                                            {ExportVariant::original, done}};
    auto texts = [](const QList<AssetDetailStatusRow>& rows) {
        QStringList list;
        for (const AssetDetailStatusRow& row : rows)
            list << row.text;
        return list;
    };
    // All four versions are recorded, yet a shared album lists one; the placement kind does the
    // filtering, not the records.
    EXPECT_EQ(texts(assetDetailStatusRows(true, ExportPlacement::Kind::sharedAlbum, records)),
              QStringList{QStringLiteral("Original: Exported")});
    EXPECT_EQ(texts(assetDetailStatusRows(true, ExportPlacement::Kind::album, records)),
              (QStringList{QStringLiteral("Original: Exported"), QStringLiteral("Live Photo video: Exported"),
                           QStringLiteral("Edited: Exported"), QStringLiteral("Edited Live Photo video: Exported")}));
    // Rows come from records alone: with none there is no placeholder row such as a pending
    // original.
    EXPECT_TRUE(assetDetailStatusRows(true, ExportPlacement::Kind::timeline, {}).isEmpty());
}

TEST(AssetDetailStatusRowTest, TheEditedVersionOfAnAssetWithoutEditsIsItsJPEG)
{
    const QMap<ExportVariant, ExportVariantRecord> records{{ExportVariant::original, {{}, ExportStatus::done}},
                                                            {ExportVariant::edited, {{}, ExportStatus::pending}}};
    QStringList texts;
    // The first argument says whether the asset has edits. With false the edited variant is
    // labelled JPEG, while the same variant reads "Edited" in the test above, which passes true.
    for (const AssetDetailStatusRow& row : assetDetailStatusRows(false, ExportPlacement::Kind::timeline, records))
        texts << row.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Original: Exported"), QStringLiteral("JPEG: Pending")}));
}

TEST(AssetDetailTextsTest, DatesAndByteCountsFollowTheLocale)
{
    // Berlin is one hour ahead of UTC in early March, so the instant below falls at 00:30, which
    // en_US writes as 12:30 AM.
    const test::TimeZoneScope zone("Europe/Berlin");
    // 23:30 UTC is already the 6th in Berlin.
    const Date date = Date::fromIso8601(u"2024-03-05T23:30:00Z").value();
    const LocaleDateFormatter medium(LocaleDateFormatter::Style::mediumStyle, LocaleDateFormatter::Style::none);
    const LocaleDateFormatter withTime(LocaleDateFormatter::Style::mediumStyle, LocaleDateFormatter::Style::shortStyle);
    const LocaleDateFormatter longDate(LocaleDateFormatter::Style::longStyle, LocaleDateFormatter::Style::none);
    const struct {
        const char* locale;
        const char* medium;
        const char* withTime;
        const char* longDate;
        const char* kilobytes;
        const char* megabytes;
        const char* gigabytes;
    } cases[] = {
        {"en_US", "Mar 6, 2024", "Mar 6, 2024, 12:30\u202fAM", "March 6, 2024", "340 KB", "4.2 MB", "1.25 GB"},
        {"de_DE", "06.03.2024", "06.03.2024, 00:30", "6. M\u00e4rz 2024", "340 KB", "4,2 MB", "1,25 GB"},
    };
    // The locale is an argument of each call, so the same three formatters serve both rows and the
    // default locale is left alone.
    for (const auto& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(medium.format(date, locale), QString::fromUtf8(c.medium)) << c.locale;
        EXPECT_EQ(withTime.format(date, locale), QString::fromUtf8(c.withTime)) << c.locale;
        EXPECT_EQ(longDate.format(date, locale), QString::fromUtf8(c.longDate)) << c.locale;
        EXPECT_EQ(byteCountText(340'123, locale), QString::fromUtf8(c.kilobytes)) << c.locale;
        EXPECT_EQ(byteCountText(4'210'000, locale), QString::fromUtf8(c.megabytes)) << c.locale;
        EXPECT_EQ(byteCountText(1'250'000'000, locale), QString::fromUtf8(c.gigabytes)) << c.locale;
    }
    const QLocale english(QStringLiteral("en_US"));
    // Units are decimal and rounding may carry into the next one: 999,700 bytes would round to
    // 1000 KB and is shown as 1 MB. A whole number drops its decimals, and zero is still given in
    // KB.
    EXPECT_EQ(byteCountText(999'700, english), QStringLiteral("1 MB"));
    EXPECT_EQ(byteCountText(2'000'000, english), QStringLiteral("2 MB"));
    EXPECT_EQ(byteCountText(0, english), QStringLiteral("0 KB"));
}

TEST(AssetDetailTextsTest, MetadataShowsTheFileRowsOnlyWithTheAssetsOwnDetails)
{
    // The last value is the length in seconds; 12.4 is shown as 12s.
    AssetDescriptor video{QStringLiteral("V"), std::nullopt, AssetMediaType::video, 1920, 1080, 12.4};
    const AssetDetails details{QStringLiteral("IMG_0450.MOV"), 4'210'000, {}};
    EXPECT_EQ(AssetDetailView::metadataTexts(video, details),
              (QStringList{QStringLiteral("IMG_0450.MOV"), QStringLiteral("Video"),
                           QStringLiteral("Dimensions: 1920 \u00d7 1080"), QStringLiteral("File size: 4.2 MB"),
                           QStringLiteral("Duration: 12s"), QStringLiteral("Edits: None in your photo library")}));
    AssetDescriptor photo{QStringLiteral("P"), std::nullopt, AssetMediaType::image, 8, 6};
    photo.hasAdjustments = true;
    // Without details the file name and size rows are missing. Type, dimensions and edits come
    // from the descriptor and remain, and a photo has no duration row.
    EXPECT_EQ(AssetDetailView::metadataTexts(photo, std::nullopt),
              (QStringList{QStringLiteral("Photo"), QStringLiteral("Dimensions: 8 \u00d7 6"),
                           QStringLiteral("Edits: Available in your photo library")}));
}

class AssetDetailViewTest : public test::GridFixture {
protected:
    // The photos are added before the base SetUp and the view is made after it, since the view
    // takes references to the manager and stores that core() supplies.
    void SetUp() override
    {
        test::LibraryBuilder::AssetSpec spec;
        spec.creationDate = test::dayIn(2024, 3, 2);
        spec.stem = QStringLiteral("IMG_0451");
        spec.edited = true;
        edited = library.add(spec);
        // The same spec is reused, so the second photo keeps the creation date and falls into the
        // same month. Only this one gets a size of its own; the edited photo keeps the builder's
        // default, which the tests see as 8 x 6.
        spec.stem = QStringLiteral("IMG_0001");
        spec.edited = false;
        spec.size = QSize(64, 48);
        plain = library.add(spec);
        GridFixture::SetUp();
        view = std::make_unique<AssetDetailView>(core().photoLibraryManager(), core().exportRecordStore(),
                                                 core().collectionExportRecordStore());
        view->resize(400, 500);
        view->show();
    }
    void TearDown() override
    {
        // The view refers to the core's manager and stores, so it goes first, and the loop gets a
        // turn before the base fixture takes those down.
        view.reset();
        settle();
        GridFixture::TearDown();
    }
    // The lookup result is dereferenced unchecked, so the id must be one the library knows.
    AssetDescriptor descriptor(const QString& id) { return *core().photoLibraryManager().asset(id); }
    bool loaded() const
    {
        const AssetDetailImageLoader::State& state = view->imageLoader().state();
        // The id is compared too, because an idle loader may still hold the previous asset's
        // state. An asset must be selected. The image is not looked at, so a load that ended in an
        // error counts as loaded as well.
        return !state.isLoading && state.assetId == view->asset()->id;
    }
    bool waitUntilLoaded()
    {
        // Gives false when the deadline passes, which callers turn into a failure with
        // ASSERT_TRUE.
        return test::detail::spinUntil([&] { return loaded(); }, QDeadlineTimer(lv::test::defaultRunDeadline));
    }

    QString edited;
    QString plain;
    std::unique_ptr<AssetDetailView> view;
};

TEST_F(AssetDetailViewTest, WithoutASelectionTheEmptyStateShowsNoLines)
{
    settle();
    EXPECT_TRUE(view->shownTexts().isEmpty());
    EXPECT_TRUE(view->statusRows().isEmpty());
}

TEST_F(AssetDetailViewTest, TheEditedPhotoShowsItsFileDimensionsAndBothExportedVersions)
{
    // Chosen before the export below, so that it writes the original beside the edited version and
    // the view ends up with two rows.
    core().exportManager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    view->setAsset(descriptor(edited));
    view->setPlacement(ExportPlacementResolver().timelinePlacement(2024, 3));
    ASSERT_TRUE(waitUntilLoaded());
    settle();
    QStringList texts = view->shownTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("IMG_0451.JPG"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Dimensions: 8 \u00d7 6")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Edits: Available in your photo library")));
    // Nothing has been exported yet, so any rows seen later come from the export.
    EXPECT_TRUE(view->statusRows().isEmpty());

    // The view's own rows serve as the condition to wait for. No setAsset follows the export, so
    // the view has to pick up the new records by itself.
    exportMonth(2024, 3, [&] { return view->statusRows().size() == 2; });
    const QList<AssetDetailStatusRow> rows = view->statusRows();
    ASSERT_EQ(rows.size(), 2);
    // Only the start is compared, because the rest is the moment of export and differs on each
    // run.
    EXPECT_TRUE(rows[0].text.startsWith(QStringLiteral("Original: Exported "))) << rows[0].text.toStdString();
    EXPECT_TRUE(rows[1].text.startsWith(QStringLiteral("Edited: Exported "))) << rows[1].text.toStdString();
    EXPECT_TRUE(view->shownTexts().contains(rows[1].text));
}

TEST_F(AssetDetailViewTest, AnotherSelectionMidLoadDropsTheFirstResultAndAResizeKeepsTheImage)
{
    // Collects the asset id each time the loader reports a finished image, so a late result for
    // the first selection would show up as an extra entry.
    QStringList imagesFor;
    QObject::connect(&view->imageLoader(), &AssetDetailImageLoader::stateChanged, [&] {
        const AssetDetailImageLoader::State& state = view->imageLoader().state();
        if (state.image && !state.isLoading)
            imagesFor << *state.assetId;
    });
    // No turn between the two: a settle could let the tiny first image finish loading.
    view->setAsset(descriptor(edited));
    view->setAsset(descriptor(plain));
    ASSERT_TRUE(waitUntilLoaded());
    settle();
    // Compared before the resize, as that may load again and add to the list.
    EXPECT_EQ(imagesFor, QStringList{plain});

    view->resize(300, 300);
    settle();
    // The picture has to be there both before and after the wait for loading to end, so a resize
    // never leaves the pane blank.
    EXPECT_TRUE(view->imageLoader().state().image);
    ASSERT_TRUE(waitUntilLoaded());
    EXPECT_TRUE(view->imageLoader().state().image);
    EXPECT_EQ(view->imageLoader().state().errorMessage, std::nullopt);
}

TEST_F(AssetDetailViewTest, ASelectionDrawsTheGridsDecodedThumbnailBeforeTheLoopTurns)
{
    PhotoLibraryManager& manager = core().photoLibraryManager();
    // One photo for each delivery mode, so a thumbnail cached in either mode has to be found.
    const struct {
        const QString& id;
        ThumbnailDeliveryMode mode;
    } cases[] = {{plain, ThumbnailDeliveryMode::highQuality}, {edited, ThumbnailDeliveryMode::fast}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Puts the thumbnail in the decoded cache beforehand. The key is made of id, target size,
        // mode and content revision, and the view has to look it up with matching values.
        const std::optional<QImage> decoded = run(manager.decodedThumbnailCache().image(
            {c.id, ThumbnailView::kTargetSize, c.mode, manager.thumbnailContentRevision(c.id)}));
        ASSERT_TRUE(decoded);
        view->setAsset(descriptor(c.id));
        // Read with no loop turn after setAsset, so the image can only have been taken
        // synchronously. Loading is still on at this point: the thumbnail stands in until the full
        // preview arrives.
        const AssetDetailImageLoader::State& shown = view->shownPreview();
        EXPECT_EQ(shown.assetId, c.id);
        ASSERT_TRUE(shown.image);
        // An equal cache key shows that it is the cached image itself and not a second decoding of
        // the same photo.
        EXPECT_EQ(shown.image->cacheKey(), decoded->cacheKey());
        EXPECT_TRUE(shown.isLoading);
        // Ends this load before the next photo is selected, so the cases do not overlap.
        ASSERT_TRUE(waitUntilLoaded());
    }
}

// The real library, whose details read fails while `failing` holds, as the catalog's
// does once the library folder has moved away.
class FailingDetailsLibrary : public test::ScriptedLibrary {
public:
    using ScriptedLibrary::ScriptedLibrary;
    // Only the details read fails; while the flag is off the call goes straight through to the
    // base class.
    std::optional<AssetDetails> assetDetails(const QString& id) override
    {
        if (failing)
            throw LibraryError(LibraryErrorCode::internalError,
                               QStringLiteral("Catalog prepare failed: unable to open database file"));
        return ScriptedLibrary::assetDetails(id);
    }
    bool failing = true;
};

TEST_F(AssetDetailViewTest, AFailedDetailsReadShowsItsErrorUnderTheMetadataUntilAReadSucceeds)
{
    // The test keeps its own pointer, so it can switch the failure off after the manager has been
    // given the library. The view is declared after the manager it refers to and is therefore
    // destroyed before it.
    auto failing = std::make_shared<FailingDetailsLibrary>(core().photoLibraryManager());
    PhotoLibraryManager manager(failing);
    AssetDetailView detail(manager, core().exportRecordStore(), core().collectionExportRecordStore());
    detail.resize(400, 500);
    detail.show();
    detail.setAsset(descriptor(edited));
    settle();
    const QString error = QStringLiteral("Catalog prepare failed: unable to open database file");
    QStringList texts = detail.shownTexts();
    // The dimensions come from the descriptor already in hand, so they survive the failed read,
    // while the file name needs the details and is absent.
    EXPECT_TRUE(texts.contains(QStringLiteral("Dimensions: 8 \u00d7 6"))) << qPrintable(texts.join(u'|'));
    // Searched for as part of a line, so the view may put words of its own around the message.
    EXPECT_TRUE(std::ranges::any_of(texts, [&](const QString& text) { return text.contains(error); }))
        << qPrintable(texts.join(u'|'));
    EXPECT_FALSE(texts.contains(QStringLiteral("IMG_0451.JPG")));

    failing->failing = false;
    // Selecting the other photo in between makes the edited one a new selection again, so its
    // details are read once more, this time with success.
    detail.setAsset(descriptor(plain));
    detail.setAsset(descriptor(edited));
    settle();
    texts = detail.shownTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("IMG_0451.JPG"))) << qPrintable(texts.join(u'|'));
    EXPECT_FALSE(std::ranges::any_of(texts, [&](const QString& text) { return text.contains(error); }));
}

} // namespace
} // namespace lv
