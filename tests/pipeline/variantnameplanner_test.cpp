/*
 * Checks how VariantNamePlanner picks file names: a stem free for a whole group of files, a stem
 * for a paired movie, and the slot and path of a single version. A name can be taken by a file on
 * disk or by a claim from the records, so cases set up either or both through occupy() and
 * claiming(). Versions whose name may change get a number, while originals tied to a group stem
 * are refused instead. The later tests cover names that could leave the folder or that the volume
 * cannot hold, the last of them on mounted volumes.
 */
#include "pipeline/variantnameplanner.h"

#include "model/destination/exportdestinationerror.h"
#include "persistence/files/filenameclaims.h"
#include "pipeline/exporterror.h"
#include "support/loopvolume.h"
#include "support/mediafixtures.h"
#include "platform/fs/syscalls.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include <fcntl.h>

namespace lv {
namespace {

using namespace test;
using Claims = VariantNamePlanner::Claims;
using Policy = ExportDestinationResolver::Slot::CollisionPolicy;

// Counts claims by key, so a name listed twice counts twice. The planner can then tell shared
// names from its own: IMG.MOV twice in the folder and once as own leaves one claim that belongs to
// another file. Own names must therefore be listed among the folder names too.
Claims claiming(const QStringList& folderNames, const QStringList& ownNames = {})
{
    Claims claims;
    for (const QString& name : folderNames)
        ++claims.folder[FilenameClaims<int>::claimKey(name)];
    for (const QString& name : ownNames)
        ++claims.own[FilenameClaims<int>::claimKey(name)];
    return claims;
}

class VariantNamePlannerTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // One byte is enough, since only the presence of the file matters.
    void occupy(const QStringList& names) const
    {
        for (const QString& name : names)
            MediaFixtures::writeBytes(path(name), "x");
    }

    // The asset's original is IMG_0001.HEIC whatever the source name, so an edit without a stem
    // takes its base name from IMG_0001. The source is the name of the version's own resource.
    VariantNamePlanner::VersionQuery version(ExportVariant variant, const char* source,
                                             std::optional<QString> stem) const
    {
        VariantNamePlanner::VersionQuery query;
        query.variant = variant;
        query.asset.mediaType = AssetMediaType::image;
        query.sourceFilename = QString::fromUtf8(source);
        query.resources = {{AssetResourceType::photo, QStringLiteral("IMG_0001.HEIC"), std::nullopt, std::nullopt}};
        query.folder = dir.path();
        query.groupStem = std::move(stem);
        return query;
    }

    QTemporaryDir dir;
    VariantNamePlanner planner;
};

TEST_F(VariantNamePlannerTest, GroupStemsAreFreeForEveryNameOfTheGroup)
{
    // An e followed by a combining accent. It must meet the claim on the composed capital form,
    // and the planned stem must still keep this spelling.
    const QString nfdCafe = QStringLiteral("Cafe\u0301");
    struct Case {
        const char* name;
        QStringList onDisk;
        Claims claims;
        bool companion;
        std::optional<QString> shown;
        std::optional<QString> paired;
        QString stem;
        QString expected;
        QStringList interrupted = {};
    };
    const QString img = QStringLiteral("IMG");
    // A stem is taken when any one name of its group is. With a companion those names are the
    // _orig original, the shown file and, for a Live Photo, both the plain and the _orig movie. In
    // the paired case IMG fails on IMG_orig.MOV and IMG (1) on IMG (1).MOV, which leaves IMG (2).
    // Without a shown extension the companion flag has no effect, so IMG_orig.HEIC and IMG.JPG do
    // not stand in the way.
    const Case cases[] = {
        {"nothing in use", {}, {}, true, "JPG", "MOV", img, img},
        {"only the _orig name taken", {"IMG_orig.HEIC"}, {}, true, "JPG", std::nullopt, img, "IMG (1)"},
        {"shown name taken", {}, claiming({"IMG.JPG"}), true, "JPG", std::nullopt, img, "IMG (1)"},
        {"paired _orig movie taken", {"IMG_orig.MOV", "IMG (1).MOV"}, {}, true, "JPG", "MOV", img, "IMG (2)"},
        {"own claim only", {}, claiming({"IMG.HEIC"}, {"IMG.HEIC"}), false, std::nullopt, std::nullopt, img, img},
        {"claim in other case", {}, claiming({"img.heic"}), false, std::nullopt, std::nullopt, img, "IMG (1)"},
        {"claim in other case and composition", {}, claiming({QStringLiteral("CAF\u00C9.heic")}), false, std::nullopt,
         std::nullopt, nfdCafe, nfdCafe + " (1)"},
        {"paired movie taken", {"IMG.MOV"}, {}, false, std::nullopt, "MOV", img, "IMG (1)"},
        {"companion without shown extension", {"IMG_orig.HEIC", "IMG.JPG"}, {}, true, std::nullopt, "MOV", img, img},
        // The asset's own file left by an interrupted commit is taken over, not avoided.
        {"own interrupted movie", {"IMG.MOV"}, claiming({"IMG.MOV"}, {"IMG.MOV"}), false, std::nullopt, "MOV", img,
         img, {"IMG.MOV"}},
        {"own interrupted movie in other case", {"IMG.MOV"}, {}, false, std::nullopt, "MOV", img, img, {"img.mov"}},
        {"interrupted name another file claims", {"IMG.MOV"}, claiming({"IMG.MOV", "IMG.MOV"}, {"IMG.MOV"}), false,
         std::nullopt, "MOV", img, "IMG (1)", {"IMG.MOV"}},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so files of the case before cannot take a name. The query
        // below must read the path after this.
        dir = QTemporaryDir();
        occupy(c.onDisk);
        const VariantNamePlanner::GroupStemQuery query {c.stem,      QStringLiteral("HEIC"), c.shown, dir.path(),
                                                        c.companion, c.paired,              c.interrupted};
        EXPECT_EQ(planner.planGroupStem(query, c.claims), c.expected) << c.name;
    }
}

TEST_F(VariantNamePlannerTest, AfterStem9998TheLastStemIsReturnedUnchecked)
{
    // Claims the plain HEIC names for the group stem and the _orig.MOV names for the paired stem,
    // so one set of claims serves both functions. Claims stand in for files, which spares creating
    // some twenty thousand of them.
    const auto takenUpTo = [](int last) {
        QStringList taken {QStringLiteral("IMG.HEIC"), QStringLiteral("IMG_orig.MOV")};
        for (int number = 1; number <= last; ++number) {
            taken.append(QStringLiteral("IMG (%1).HEIC").arg(number));
            taken.append(QStringLiteral("IMG (%1)_orig.MOV").arg(number));
        }
        return claiming(taken);
    };
    const VariantNamePlanner::GroupStemQuery query {QStringLiteral("IMG"), QStringLiteral("HEIC"), std::nullopt,
                                                    dir.path(), false, std::nullopt};
    // The last tested stem is still found when it is the only free one.
    const Claims allButLastTested = takenUpTo(9997);
    // IMG and the numbers 1 to 9997 are taken, so the search must reach 9998.
    EXPECT_EQ(planner.planGroupStem(query, allButLastTested), QStringLiteral("IMG (9998)"));
    EXPECT_EQ(planner.planPairedStem(QStringLiteral("IMG"), QStringLiteral("MOV"), dir.path(), allButLastTested),
              QStringLiteral("IMG (9998)"));
    // Now 9999 is taken as well, yet it is what comes back: the search ends there without a test.
    // A caller cannot assume that this last stem is free.
    const Claims claims = takenUpTo(9999);
    EXPECT_EQ(planner.planGroupStem(query, claims), QStringLiteral("IMG (9999)"));
    EXPECT_EQ(planner.planPairedStem(QStringLiteral("IMG"), QStringLiteral("MOV"), dir.path(), claims),
              QStringLiteral("IMG (9999)"));
    // The ordinary case for comparison: one taken movie name moves the stem to the first number.
    EXPECT_EQ(planner.planPairedStem(QStringLiteral("IMG"), QStringLiteral("MOV"), dir.path(),
                                     claiming({"IMG_orig.MOV"})),
              QStringLiteral("IMG (1)"));
}

TEST_F(VariantNamePlannerTest, VersionsGetTheirSlotsAndTargets)
{
    using V = ExportVariant;
    // The slot holds the wanted name and what to do when it is taken; expectedName is the file
    // finally chosen. The two differ only after a collision.
    struct Case {
        const char* name;
        VariantNamePlanner::VersionQuery query;
        QStringList onDisk;
        ExportDestinationResolver::Slot slot;
        QString expectedName;
        bool interrupted = false;
    };
    const QString folder = dir.path();
    // These helpers take the query by value and return the changed copy, so they can be nested
    // around version() inside the table.
    auto interruptedAt = [](VariantNamePlanner::VersionQuery query, const char* name) {
        query.interruptedFilename = QString::fromUtf8(name);
        return query;
    };
    auto companion = [](VariantNamePlanner::VersionQuery query) {
        query.namesOriginalAsCompanion = true;
        return query;
    };
    auto withoutResources = [](VariantNamePlanner::VersionQuery query) {
        query.resources.clear();
        return query;
    };
    // Edits, and originals without a stem, may be numbered: with IMG.JPG on disk the slot still
    // says IMG.JPG while the path is IMG (1).JPG. Originals with a stem carry the refuse policy.
    // An interrupted file is taken over only while it is still on disk; once it is gone, the name
    // is planned as for any new file and the flag stays false.
    const Case cases[] = {
        {"edited with a stem", version(V::edited, "FullSizeRender.JPG", "IMG"), {},
         {folder, "IMG.JPG", Policy::suffix("IMG", "JPG")}, "IMG.JPG"},
        {"edited with a stem, name taken", version(V::edited, "FullSizeRender.JPG", "IMG"), {"IMG.JPG"},
         {folder, "IMG.JPG", Policy::suffix("IMG", "JPG")}, "IMG (1).JPG"},
        {"edited without a stem takes the original's base", version(V::editedPairedVideo, "FullSizeRender.mov", {}),
         {}, {folder, "IMG_0001.mov", Policy::suffix("IMG_0001", "mov")}, "IMG_0001.mov"},
        {"edited without a stem or resources", withoutResources(version(V::edited, "FullSizeRender.JPG", {})), {},
         {folder, "FullSizeRender.JPG", Policy::suffix("FullSizeRender", "JPG")}, "FullSizeRender.JPG"},
        {"original as companion", companion(version(V::original, "IMG_0001.HEIC", "IMG")), {},
         {folder, "IMG_orig.HEIC", Policy::refuse("IMG")}, "IMG_orig.HEIC"},
        {"original alone with a stem", version(V::originalPairedVideo, "IMG_0001.MOV", "IMG"), {},
         {folder, "IMG.MOV", Policy::refuse("IMG")}, "IMG.MOV"},
        {"original's own interrupted file", interruptedAt(version(V::original, "IMG_0001.HEIC", "IMG"), "IMG.HEIC"),
         {"IMG.HEIC"}, {folder, "IMG.HEIC", Policy::refuse("IMG")}, "IMG.HEIC", true},
        {"original without a stem", version(V::original, "IMG_0001.HEIC", {}), {"IMG_0001.HEIC"},
         {folder, "IMG_0001.HEIC", Policy::suffix("IMG_0001", "HEIC")}, "IMG_0001 (1).HEIC"},
        {"interrupted name whose file is gone",
         interruptedAt(version(V::original, "IMG_0001.HEIC", {}), "IMG_0001.HEIC"), {},
         {folder, "IMG_0001.HEIC", Policy::suffix("IMG_0001", "HEIC")}, "IMG_0001.HEIC"},
    };
    for (const Case& c : cases) {
        occupy(c.onDisk);
        const auto prepared = planner.prepareVersion(c.query, {});
        EXPECT_EQ(prepared, (VariantNamePlanner::PreparedVariant {c.slot, path(c.expectedName), c.interrupted}))
            << c.name;
        // The files are removed one by one and the folder is kept, because the queries and slots
        // in the table already hold its path.
        for (const QString& name : c.onDisk)
            QFile::remove(path(name));
    }
}

TEST_F(VariantNamePlannerTest, ATakenFixedOriginalNameIsAnErrorNeverANewName)
{
    // A claim without a file gets this longer message. It names the planned file, not the spelling
    // found in the records, so the case with img_ORIG.heic expects the same text.
    const QString recorded = QStringLiteral("Paired original filename is recorded for another exported file: "
                                            "IMG_orig.HEIC. If you deleted that file, run File \u2192 Import "
                                            "Existing Backup\u2026");
    // An expected value is the error's text; nullopt means the name must be granted. In the last
    // case the folder's one claim is the version's own, so nothing else holds the name.
    const struct {
        const char* name;
        QStringList onDisk;
        Claims claims;
        std::optional<QString> expected;
    } cases[] = {
        {"on disk, no record", {"IMG_orig.HEIC"}, {},
         QStringLiteral("Paired original filename already exists on disk: IMG_orig.HEIC")},
        {"recorded for another file", {}, claiming({"IMG_orig.HEIC"}), recorded},
        {"recorded in other case", {}, claiming({"img_ORIG.heic"}), recorded},
        {"recorded only by this version", {}, claiming({"IMG_orig.HEIC"}, {"IMG_orig.HEIC"}), std::nullopt},
    };
    auto query = version(ExportVariant::original, "IMG_0001.HEIC", "IMG");
    // Turns the planned name into IMG_orig.HEIC, the fixed name these cases fight over.
    query.namesOriginalAsCompanion = true;
    for (const auto& c : cases) {
        dir = QTemporaryDir();
        // The query still holds the folder of the case before and has to follow the new one.
        query.folder = dir.path();
        occupy(c.onDisk);
        try {
            const auto prepared = planner.prepareVersion(query, c.claims);
            // Reaching this line means that nothing was thrown, which is right only for a case
            // without an expected message.
            EXPECT_FALSE(c.expected) << c.name;
            EXPECT_EQ(prepared.path, path("IMG_orig.HEIC")) << c.name;
        } catch (const ExportError& error) {
            EXPECT_EQ(error.code(), ExportError::pairedOriginalNameTaken) << c.name;
            EXPECT_EQ(error.description(), c.expected.value_or(QString())) << c.name;
        }
    }
}

// Names from a damaged catalog or history must not lead a file out of its folder.
TEST_F(VariantNamePlannerTest, NamesFromTheLibraryAndTheHistoryStayInTheFolder)
{
    using V = ExportVariant;
    // An edit without a stem, so the original's name decides the base and the edit's own name only
    // gives the extension.
    auto originalNamed = [this](const char* name) {
        auto query = version(V::edited, "FullSizeRender.JPG", {});
        query.resources = {{AssetResourceType::photo, QString::fromUtf8(name), std::nullopt, std::nullopt}};
        return query;
    };
    // Names from the library are cut to their last part, so a/../IMG_0002.HEIC gives IMG_0002 and
    // the edit adds JPG. Stems are not cut: one with a slash is refused, as is any result made of
    // dots alone. nullopt stands for that refusal.
    const struct {
        const char* name;
        VariantNamePlanner::VersionQuery query;
        std::optional<QString> expectedName;
    } cases[] = {
        {"source name with folders", version(V::original, "../../elsewhere/IMG_0001.HEIC", {}), "IMG_0001.HEIC"},
        {"original's name with folders", originalNamed("a/../IMG_0002.HEIC"), "IMG_0002.JPG"},
        {"source name of dots", version(V::original, "..", {}), std::nullopt},
        {"stem with a slash for the edit", version(V::edited, "FullSizeRender.JPG", "../IMG"), std::nullopt},
        {"stem with a slash for the original", version(V::original, "IMG_0001.HEIC", "a/IMG"), std::nullopt},
        {"stem of dots for an original without extension", version(V::original, "IMG", ".."), std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            const auto prepared = planner.prepareVersion(c.query, {});
            // An assertion, because the next line dereferences the expected name.
            ASSERT_TRUE(c.expectedName) << c.name;
            EXPECT_EQ(prepared.path, path(*c.expectedName)) << c.name;
        } catch (const ExportDestinationError& error) {
            EXPECT_FALSE(c.expectedName) << c.name;
            EXPECT_EQ(error.errorCase(), ExportDestinationError::Case::invalidRelativePath) << c.name;
        }
    }
}

// On exFAT, FAT and NTFS a name from the library is mapped as folder names are;
// elsewhere, and for a stem the history already holds, it stays as it is.
TEST_F(VariantNamePlannerTest, NamesTheVolumeCannotHoldAreMappedWherePortableNamesAreNeeded)
{
    using V = ExportVariant;
    const VolumeLimits portable = VolumeLimits::forType(u"exfat"_qs);
    // Each character the volume cannot hold becomes one underscore, so the colon in Trip:
    // Paris.JPG gives Trip_ Paris.JPG. Dots and blanks at the end of the base are dropped, not
    // replaced. The fuseblk type is treated like exFAT, and ext4 keeps the name.
    const struct {
        const char* source;
        std::optional<QString> stem;
        VolumeLimits limits;
        const char* expectedName;
    } cases[] = {
        {"Trip: Paris.JPG", {}, portable, "Trip_ Paris.JPG"},
        {"a\\b*c?d\"e<f>g|h.HEIC", {}, portable, "a_b_c_d_e_f_g_h.HEIC"},
        {"tab\there.MOV", {}, portable, "tab_here.MOV"},
        {"dots and blank. .JPG", {}, VolumeLimits::forType(u"vfat"_qs), "dots and blank.JPG"},
        {"Trip: Paris.JPG", {}, VolumeLimits::forType(u"ext4"_qs), "Trip: Paris.JPG"},
        {"Trip: Paris.JPG", {}, VolumeLimits::forType(u"fuseblk"_qs), "Trip_ Paris.JPG"},
        {"IMG_0001.JPG", u"Recorded: stem"_qs, portable, "Recorded: stem.JPG"},
    };
    for (const auto& c : cases) {
        auto query = version(V::edited, c.source, c.stem);
        // Without this the edit would take its base from IMG_0001.HEIC and the source name would
        // never be mapped.
        query.resources.clear();
        query.limits = c.limits;
        EXPECT_EQ(planner.prepareVersion(query, {}).path, path(QString::fromUtf8(c.expectedName))) << c.source;
    }
}

// On real exFAT and FAT32 volumes the names the library gives cannot be created
// as they are; the planned names can.
TEST(VariantNamePlannerOnVolumes, PlannedNamesCanBeCreatedWhereTheLibrarysCannot)
{
    QStringList unmounted;
    for (const auto type : {test::LoopVolume::Type::exfat, test::LoopVolume::Type::vfat}) {
        QString whyNot;
        const auto volume = test::LoopVolume::mount(type, whyNot);
        // A volume that cannot be mounted here is noted with its reason, and the other type is
        // still tried.
        if (!volume) {
            unmounted << whyNot;
            continue;
        }
        const VolumeLimits limits = VolumeLimits::of(volume->path());
        EXPECT_TRUE(limits.portableNamesOnly);
        // Only the FAT32 volume reports a largest file size; exFAT gives 0.
        EXPECT_EQ(limits.largestFile, type == test::LoopVolume::Type::vfat ? VolumeLimits::kFatLargestFile : 0);
        for (const char* source : {"Trip: Paris.JPG", "What?.HEIC", "a*b.MOV", "x|y<z>.JPG", "quote\".JPG"}) {
            SCOPED_TRACE(source);
            VariantNamePlanner::VersionQuery query;
            query.variant = ExportVariant::original;
            query.sourceFilename = QString::fromUtf8(source);
            query.folder = volume->path();
            query.limits = limits;
            const QString planned = VariantNamePlanner().prepareVersion(query, {}).path;
            FileDescriptor file;
            // The library's own name must fail to open on this volume, which shows that the
            // mapping is needed at all. O_EXCL in the second call makes sure the planned name is
            // newly created and is not a file from an earlier round; the five sources map to five
            // different names.
            EXPECT_NE(sys::openPath(volume->path() + u'/' + query.sourceFilename, O_WRONLY | O_CREAT | O_EXCL, file), 0);
            EXPECT_EQ(sys::openPath(planned, O_WRONLY | O_CREAT | O_EXCL, file), 0) << qPrintable(planned);
        }
    }
    // Skipped only when neither volume could be mounted. With one of them the checks above have
    // run, and the missing one is only reported on the error stream.
    if (unmounted.size() == 2)
        GTEST_SKIP() << "no loop volume: " << qPrintable(unmounted.join(u"; "_qs));
    if (!unmounted.isEmpty())
        std::cerr << "volume left out: " << qPrintable(unmounted.join(u"; "_qs)) << '\n';
}

} // namespace
} // namespace lv
