/*
 * Checks the counting of recorded files that are missing from a destination, and the path rules
 * and folder listing it relies on. A CompletedFileCheck collects paths through addPath; its run
 * then counts the missing ones through an access object that checks twice whether the root is
 * still the same folder. A changed root or a folder that cannot be listed must end in an
 * exception, since a number would then be misleading. The later tests call
 * ReconciliationFileChecker directly.
 */
#include "persistence/fileiotestfolder.h"
#include "persistence/reconciliation/completedfilecheck.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "support/asynctest.h"
#include "support/rootidentityaccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lv {
namespace {

using test::RootChanged;
using IdentityCheckingAccess = test::RootIdentityAccess;

enum class Outcome { count, rootChanged, unverifiable };

struct CheckCase {
    const char* name;
    QStringList recorded;
    // Called after the paths are recorded and the access object exists, but before the run. Empty
    // where the destination stays as it is.
    std::function<void(const QString& root, IdentityCheckingAccess&)> change;
    Outcome outcome;
    // Compared only for Outcome::count; the other outcomes throw and give no number.
    int missing;
};

// A path recorded twice counts once. In "many_folders" the first four folders do not exist and
// gone.jpg is absent from an existing one, which makes 4 + 1 = 5. Names match across composed and
// decomposed accents but not across case. A folder that does not exist only makes its files
// missing, whereas a.jpg used as a folder cannot be listed and makes the whole check fail.
const CheckCase kCheckCases[] = {
    {"no_paths", {}, {}, Outcome::count, 0},
    {"all_present", {"2024/05/a.jpg", "2024/05/b.mov", "top.jpg"}, {}, Outcome::count, 0},
    {"folder_gone", {"2024/06/a.jpg", "2024/06/b.jpg", "2024/05/a.jpg"}, {}, Outcome::count, 2},
    {"decomposed_name_found", {QStringLiteral("2024/05/cafe\u0301.jpg")}, {}, Outcome::count, 0},
    {"other_case_missing", {"2024/05/A.JPG"}, {}, Outcome::count, 1},
    {"recorded_twice_counts_once", {"2024/06/a.jpg", "2024/06/a.jpg", "2024/05/a.jpg"}, {}, Outcome::count, 1},
    {"many_folders",
     {"2024/01/a.jpg", "2024/02/a.jpg", "2024/03/a.jpg", "2024/04/a.jpg", "2024/05/a.jpg", "2024/05/b.mov", "top.jpg",
      "2024/05/gone.jpg"},
     {},
     Outcome::count,
     5},
    {"root_swapped",
     {"2024/05/a.jpg"},
     [](const QString& root, IdentityCheckingAccess&) {
         // The new root has the same path and holds the recorded file, so counting alone would
         // report nothing missing; only the identity check can notice the swap. The old folder
         // lives on under its new name, so its inode number cannot be reused for the replacement.
         QDir().rename(root, root + "-old");
         QDir().mkpath(root + "/2024/05");
         QFile(root + "/2024/05/a.jpg").open(QIODevice::WriteOnly);
     },
     Outcome::rootChanged, 0},
    {"root_lost_after_counting", {"2024/05/a.jpg"},
     [](const QString&, IdentityCheckingAccess& access) { access.failFromCheck = 2; }, Outcome::rootChanged, 0},
    {"folder_unlistable", {"2024/05/a.jpg/x.jpg"}, {}, Outcome::unverifiable, 0},
};

class CompletedFileCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CompletedFileCheckTest, CountsMissingFilesOfTheSameDestinationOnly)
{
    const CheckCase& c = GetParam();
    QTemporaryDir dir;
    // A subfolder of the temporary folder, so that the renamed "-old" copy also lies inside it and
    // is cleaned up with it.
    const QString root = dir.path() + "/Backup";
    ASSERT_TRUE(QDir().mkpath(root + "/2024/05"));
    for (const QString& name : {QStringLiteral("2024/05/a.jpg"), QStringLiteral("2024/05/b.mov"),
                                QStringLiteral("top.jpg"), QStringLiteral("2024/05/caf\u00e9.jpg")}) {
        ASSERT_TRUE(QFile(root + u'/' + name).open(QIODevice::WriteOnly));
    }
    // Must be created before the change runs, so that it starts out with the original root.
    auto access = std::make_shared<IdentityCheckingAccess>(root);
    CompletedFileCheck check{root, {}, std::make_shared<ReconciliationFileChecker>()};
    for (const QString& path : c.recorded)
        check.addPath(root + u'/' + path);
    if (c.change)
        c.change(root, *access);

    switch (c.outcome) {
    case Outcome::count:
        EXPECT_EQ(test::run(check.run(access)), c.missing);
        // Both checks are made even when no path was recorded. The row that sets failFromCheck to
        // 2 lets the first pass and the second fail, which must discard the finished count.
        EXPECT_EQ(access->checks, 2);
        break;
    case Outcome::rootChanged:
        EXPECT_THROW(test::run(check.run(access)), RootChanged);
        break;
    case Outcome::unverifiable:
        EXPECT_THROW(test::run(check.run(access)), ReconciliationVerificationError);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompletedFileCheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReconciliationFileCheckerTest, VerifiedFilePathRefusesLocationsOutsideThePlacement)
{
    struct Case {
        ExportPlacement::Kind kind;
        QString id;
        QString relativePath;
        std::optional<QString> subfolder;
        std::optional<QString> filename;
        QString expected; // a path, or the detail of the refusal
    };
    const QString location = QStringLiteral("History contains an invalid file location");
    const QString month = QStringLiteral("History contains an invalid month");
    using K = ExportPlacement::Kind;
    // A relative path has to end in a slash, must not start with one and must not contain "..". An
    // empty subfolder is refused, while an absent one means the file lies directly in the
    // placement's folder. The file name is required and has to be a single component. For
    // timelines the month must be valid in the identifier as well: month 13, year 0 and the
    // identifier "favorites" are refused, the last despite its proper path.
    const Case cases[] = {
        {K::timeline, "timeline:2024-05", "2024/05/", std::nullopt, "a.jpg", "/r/2024/05/a.jpg"},
        {K::album, "collections:album:x", "Collections/Albums/Trip/", "videos", "a.mov",
         "/r/Collections/Albums/Trip/videos/a.mov"},
        {K::album, "collections:album:x", "Collections/Albums/Trip", std::nullopt, "a.jpg", location},
        {K::album, "collections:album:x", "Collections/../x/", std::nullopt, "a.jpg", location},
        {K::album, "collections:album:x", "/etc/", std::nullopt, "a.jpg", location},
        {K::album, "collections:album:x", "Collections/", "", "a.jpg", location},
        {K::album, "collections:album:x", "Collections/", "..", "a.jpg", location},
        {K::album, "collections:album:x", "Collections/", std::nullopt, "a/b.jpg", location},
        {K::album, "collections:album:x", "Collections/", std::nullopt, "..", location},
        {K::album, "collections:album:x", "Collections/", std::nullopt, std::nullopt, location},
        {K::timeline, "timeline:2024-13", "2024/13/", std::nullopt, "a.jpg", month},
        {K::timeline, "timeline:0-05", "0/05/", std::nullopt, "a.jpg", month},
        {K::timeline, "favorites", "2024/05/", std::nullopt, "a.jpg", month},
    };
    for (const Case& c : cases) {
        ExportPlacement placement;
        placement.kind = c.kind;
        placement.id = c.id;
        placement.relativePath = c.relativePath;
        QString actual;
        try {
            // Nothing is created under "/r" by this test, so the accepted rows show that the
            // location is judged by its text alone.
            actual = ReconciliationFileChecker::verifiedFilePath("/r", placement, c.subfolder, c.filename);
        } catch (const ReconciliationVerificationError& error) {
            // The error names the root it was given, not the location it refused; the reason is in
            // the detail.
            EXPECT_EQ(error.verifiedPath(), "/r");
            actual = error.detail();
        }
        EXPECT_EQ(actual, c.expected) << c.relativePath.toStdString() << " " << c.filename.value_or("-").toStdString();
    }
}

using ReconciliationListingTest = test::FileIOTestFolder;

TEST_F(ReconciliationListingTest, NamesComeBackAsStoredAndReachTheirFiles)
{
    makeFolder(QStringLiteral("2024/05"));
    for (const QString& name : {notUtf8Name(), byteOrderMarkName()})
        writeFile(QStringLiteral("2024/05/") + name, "x");
    const ReconciliationFileChecker checker;
    const QSet<QString> names = checker.fileNames(path(QStringLiteral("2024/05")));
    // Both names must come back unchanged, the one that is not UTF-8 and the one with a byte order
    // mark.
    EXPECT_EQ(names, (QSet<QString>{notUtf8Name(), byteOrderMarkName()}));
    for (const QString& name : names)
        EXPECT_TRUE(exists(QStringLiteral("2024/05/") + name));
    // A missing folder has no names here but is an error for contentsOfDirectory. The first
    // behaviour is what lets files of a vanished folder count as missing.
    EXPECT_TRUE(checker.fileNames(path(QStringLiteral("2024/06"))).isEmpty());
    EXPECT_THROW(checker.contentsOfDirectory(path(QStringLiteral("2024/06"))), ReconciliationVerificationError);
}

} // namespace
} // namespace lv
