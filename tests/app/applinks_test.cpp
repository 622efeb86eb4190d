/*
 * Checks where the application's links lead when a website is configured, when only local
 * documents are, and when neither is. It then checks how those documents are located from the
 * program's own path, using a temporary tree that holds an installed layout and a source tree with
 * its build folder. Both halves treat a missing target as an empty optional, so a link without one
 * is left out instead of leading nowhere.
 */
#include "app/applinks.h"
#include "app/programdocuments.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

// Has a website and both document paths, so the tests using it also show that the website takes
// precedence over the documents.
const AppLinks kWebsite({QUrl(u"https://lumvale.example/"_qs), u"/usr/share/doc/lumvale/user-guide.md"_qs,
                         u"/usr/share/doc/lumvale/LICENSE"_qs});

// Reduces links to their titles, so that one comparison covers which links are present and their
// order.
QStringList titles(const QList<AppLink>& links)
{
    QStringList titles;
    for (const AppLink& link : links)
        titles << link.title;
    return titles;
}

TEST(AppLinksTest, TheWebsiteIsTheBareBaseAndEveryPageEndsInItsFolder)
{
    EXPECT_EQ(kWebsite.website()->url, QUrl(u"https://lumvale.example/"_qs));
    EXPECT_EQ(kWebsite.privacy()->url, QUrl(u"https://lumvale.example/privacy/"_qs));
    EXPECT_EQ(kWebsite.help()->url, QUrl(u"https://lumvale.example/help/"_qs));
    EXPECT_EQ(kWebsite.changelog()->url, QUrl(u"https://lumvale.example/changelog/"_qs));
    EXPECT_EQ(kWebsite.terms()->url, QUrl(u"https://lumvale.example/terms/"_qs));
    EXPECT_EQ(titles(kWebsite.aboutLinks()),
              (QStringList{u"Website"_qs, u"Privacy Policy"_qs, u"Terms of Use"_qs, u"Support"_qs}));
    EXPECT_EQ(kWebsite.aboutLinks().at(1), kWebsite.privacy());
    EXPECT_EQ(kWebsite.aboutLinks().at(3), kWebsite.help());
}

TEST(AppLinksTest, PagesBelowABaseWithAPathKeepThatPath)
{
    EXPECT_EQ(AppLink::urlForPath(QUrl(u"https://example.org/lumvale"_qs), u"help"_qs),
              QUrl(u"https://example.org/lumvale/help/"_qs));
    EXPECT_EQ(AppLink::urlForPath(QUrl(u"https://example.org/lumvale/"_qs), u"help"_qs),
              QUrl(u"https://example.org/lumvale/help/"_qs));
}

TEST(AppLinksTest, WithoutAWebsiteTheLinksOpenTheDocumentsAndThoseThatGoNowhereAreLeftOut)
{
    const QUrl guide = QUrl::fromLocalFile(u"/usr/share/doc/lumvale/user-guide.md"_qs);
    // Only the website is missing. Help, privacy and changelog then all open the guide, and terms
    // opens the licence.
    const AppLinks documents({std::nullopt, u"/usr/share/doc/lumvale/user-guide.md"_qs,
                              u"/usr/share/doc/lumvale/LICENSE"_qs});
    EXPECT_EQ(documents.website(), std::nullopt);
    EXPECT_EQ(documents.help()->url, guide);
    EXPECT_EQ(documents.privacy()->url, guide);
    EXPECT_EQ(documents.changelog()->url, guide);
    EXPECT_EQ(documents.terms()->url, QUrl::fromLocalFile(u"/usr/share/doc/lumvale/LICENSE"_qs));
    // The website link has no document to stand in for it, so three of the four entries remain, in
    // their usual order.
    EXPECT_EQ(titles(documents.aboutLinks()), (QStringList{u"Privacy Policy"_qs, u"Terms of Use"_qs, u"Support"_qs}));

    // Without a guide the three links that would open it vanish, leaving terms alone.
    const AppLinks licenceOnly({std::nullopt, std::nullopt, u"/usr/share/doc/lumvale/LICENSE"_qs});
    EXPECT_EQ(licenceOnly.help(), std::nullopt);
    EXPECT_EQ(licenceOnly.changelog(), std::nullopt);
    EXPECT_EQ(titles(licenceOnly.aboutLinks()), QStringList{u"Terms of Use"_qs});
    EXPECT_TRUE(AppLinks({}).aboutLinks().isEmpty());
}

TEST(AppLinksTest, EqualityAndHashCoverBothFields)
{
    const AppLink link{u"Help"_qs, QUrl(u"https://lumvale.example/help/"_qs)};
    const AppLink same{u"Help"_qs, QUrl(u"https://lumvale.example/help/"_qs)};
    const AppLink retitled{u"Support"_qs, link.url};
    const AppLink moved{link.title, QUrl(u"https://lumvale.example/terms/"_qs)};
    EXPECT_EQ(link, same);
    EXPECT_EQ(qHash(link), qHash(same));
    EXPECT_NE(link, retitled);
    EXPECT_NE(link, moved);
    EXPECT_EQ((QSet<AppLink>{link, same, retitled}).size(), 2);
}

// An installed tree and a build folder with a source tree beside it.
class ProgramDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The licence exists only in the source tree, so an installed program must come up without
        // one. No program file is made; the tests pass only the path it would have.
        for (const char* file : {"usr/share/doc/lumvale/user-guide.md", "source/docs/user-guide.md",
                                 "source/LICENSE"}) {
            const QString path = root.filePath(QString::fromLatin1(file));
            // Opening a file for writing creates the file but not its parent folders, so these
            // have to come first.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile made(path);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
    }
    // Takes the program's path relative to the temporary root. The first location is relative to
    // the program's folder: for `usr/bin/lumvale` it leads to `usr/share/doc/lumvale`. The build
    // and source folders are absolute.
    ProgramDocuments at(const QString& program) const
    {
        return ProgramDocuments(root.filePath(program),
                                {u"../share/doc/lumvale"_qs, root.filePath(u"source/build"_qs),
                                 root.filePath(u"source"_qs)});
    }

    // A new folder for each test, removed along with the fixture.
    QTemporaryDir root;
};

TEST_F(ProgramDocumentsTest, AnInstalledProgramFindsItsDocumentsBesideIt)
{
    using Document = ProgramDocuments::Document;
    const ProgramDocuments installed = at(u"usr/bin/lumvale"_qs);
    EXPECT_FALSE(installed.isInBuildFolder());
    EXPECT_EQ(installed.path(Document::userGuide), root.filePath(u"usr/share/doc/lumvale/user-guide.md"_qs));
    // Not installed with it: no link leads there.
    EXPECT_EQ(installed.path(Document::licence), std::nullopt);
    // From `opt/bin` the relative location is `opt/share/doc/lumvale`, which does not exist. The
    // guide in the source tree is not used instead, since the program is outside the build folder.
    EXPECT_EQ(at(u"opt/bin/lumvale"_qs).path(Document::userGuide), std::nullopt);
}

TEST_F(ProgramDocumentsTest, AProgramInItsBuildFolderFindsTheSourceTreesDocuments)
{
    using Document = ProgramDocuments::Document;
    // The program lies two folders below the build folder, so being inside it at any such depth
    // has to count.
    const ProgramDocuments built = at(u"source/build/src/main/lumvale"_qs);
    EXPECT_TRUE(built.isInBuildFolder());
    // The guide is looked up in the source tree's `docs` folder, the licence at its top.
    EXPECT_EQ(built.path(Document::userGuide), root.filePath(u"source/docs/user-guide.md"_qs));
    EXPECT_EQ(built.path(Document::licence), root.filePath(u"source/LICENSE"_qs));
    // A folder whose name only begins like the build folder's is not inside it.
    EXPECT_FALSE(at(u"source/build-other/lumvale"_qs).isInBuildFolder());
}

} // namespace
} // namespace lv
