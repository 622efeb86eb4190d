/*
 * Exports versions into a full tmpfs by four routes (a library resource, a copy of an earlier
 * export, a HEIC conversion and a render) and expects the same failure category from each, with
 * nothing left behind. The order matters: the mount and its target folders come first, then the
 * copy to be reused, and only then is the remaining space taken. failureOf runs one export and
 * classifies the exception the fixture caught.
 */
#include "model/autoexport/autosyncfailurecategory.h"
#include "pipeline/variantexporterfixture.h"
#include "fullfilesystem.h"
#include "platform/fs/syscalls.h"
#include "privatemountnamespace.h"
#include "support/mediafixtures.h"

#include <sys/mount.h>

namespace lv::test {
namespace {

// The export folder is a small tmpfs in this binary's own mount namespace, full
// before the version is written.
class FullExportFolderTest : public VariantExporterFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the mount point is made below its root.
        VariantExporterFixture::SetUp();
        if (!hasPrivateMountNamespace())
            GTEST_SKIP() << "no private mount namespace here";
        point = root.path() + u"/full"_qs;
        ASSERT_TRUE(QDir().mkpath(point));
        if (::mount("lumvale-full", sys::encodedPath(point).constData(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "tmpfs mounts are refused here";
        // TearDown relies on this to tell a mounted folder from a skipped test.
        mounted = true;
        useDestination(point);
        // Both target folders are made while there is still space, so that the later failures come
        // from producing the version.
        for (const ExportPlacement& placement : {may2024(), album})
            ASSERT_TRUE(QDir().mkpath(folderOf(placement)));
    }
    void TearDown() override
    {
        // The fixture is torn down while its destination is still mounted; the mount is detached
        // afterwards.
        VariantExporterFixture::TearDown();
        if (mounted)
            ::umount2(sys::encodedPath(point).constData(), MNT_DETACH);
    }

    AutoSyncFailureCategory failureOf(const VariantExporter::Request& request)
    {
        // Cleared first, so that an exception left by the previous case cannot pass for this
        // one's.
        thrown = nullptr;
        const QString result = exportOnce(request);
        if (!thrown) {
            ADD_FAILURE() << "the version into a full folder ended with " << qPrintable(result);
            return AutoSyncFailureCategory::unknown;
        }
        // An exception_ptr cannot be inspected directly, so it is rethrown to reach the
        // std::exception that classifyFailure takes.
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            return classifyFailure(error);
        }
        return AutoSyncFailureCategory::unknown;
    }

    // Adds a photo with a JPEG original and a HEIC full-size edit and returns its id. Asking for
    // the edited variant with convertHEIC on therefore has to start from the HEIC.
    QString heicEdit()
    {
        const QString source = builder.scratchPath(u"edit.heic"_qs);
        MediaFixtures::writeHeic(source, {64, 48});
        NewAsset asset;
        asset.pixelWidth = 64;
        asset.pixelHeight = 48;
        asset.resources = {NewResource {AssetResourceType::photo, builder.jpegFile({8, 6}), u"IMG_0001.JPG"_qs,
                                        u"public.jpeg"_qs},
                           NewResource {AssetResourceType::fullSizePhoto, source, u"FullSizeRender.heic"_qs,
                                        u"public.heic"_qs}};
        return builder.writer().addAsset(asset);
    }
    // An edited movie the library keeps no rendition of, so it is rendered.
    QString videoEdit()
    {
        const QString movie = builder.scratchPath(u"movie.mov"_qs);
        MediaFixtures::writeMovie(movie);
        NewAsset asset;
        asset.mediaType = AssetMediaType::video;
        asset.duration = 1;
        asset.resources = {NewResource {AssetResourceType::video, movie, u"IMG_0002.MOV"_qs,
                                        u"com.apple.quicktime-movie"_qs}};
        const QString id = builder.writer().addAsset(asset);
        builder.writer().edit(id, {});
        return id;
    }

    QString point;
    bool mounted = false;
};

TEST_F(FullExportFolderTest, EveryProductionFailsAsAFullDestinationAndLeavesNothing)
{
    const QString reused = builder.add({});
    // Stands for an export made earlier: the file and its record must agree on name, year and
    // month for the album request to find a copy to reuse. It has to be written before the space
    // is taken.
    writeFile(folderOf(may2024()) + u"/IMG_0001.JPG"_qs, "the timeline's copy");
    upsert(record(reused, 2024, 5, {{ExportVariant::original, variantRecord(u"IMG_0001.JPG"_qs)}}));
    host->convertHEIC = true;
    takeEveryFreeBlock(point);

    const struct {
        const char* name;
        VariantExporter::Request request;
    } cases[] = {
        {"library resource", request(builder.add({}))},
        {"reuse copy", request(reused, ExportVariant::original, album)},
        {"HEIC source of a conversion", request(heicEdit(), ExportVariant::edited)},
        {"render", request(videoEdit(), ExportVariant::edited)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.request), AutoSyncFailureCategory::destinationNoSpace);
        EXPECT_TRUE(hiddenEntries(c.request.targetFolder).isEmpty());
        EXPECT_FALSE(exporter->finalCommitTask());
        EXPECT_FALSE(commitIsOpen());
    }
    // The earlier copy survives the failed exports. The filler lies directly in point, so it does
    // not show up in either folder.
    EXPECT_EQ(entries(folderOf(may2024())), QStringList {u"IMG_0001.JPG"_qs});
    EXPECT_TRUE(entries(folderOf(album)).isEmpty());
}

} // namespace
} // namespace lv::test
