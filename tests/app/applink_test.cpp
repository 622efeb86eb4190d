/*
 * Pins the addresses and titles of the application's web pages, and the equality and hash of a
 * link.
 */
#include "app/applink.h"

#include <QSet>

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(AppLinkTest, TheWebsiteIsTheBareBaseAndEveryPageEndsInItsFolder)
{
    EXPECT_EQ(AppLink::website().url, QUrl(u"https://lumvale.example/"_qs));
    // The base keeps its closing slash and gets no page name.
    EXPECT_EQ(AppLink::baseURL(), AppLink::website().url);
    EXPECT_EQ(AppLink::privacy().url, QUrl(u"https://lumvale.example/privacy/"_qs));
    EXPECT_EQ(AppLink::help().url, QUrl(u"https://lumvale.example/help/"_qs));
    EXPECT_EQ(AppLink::changelog().url, QUrl(u"https://lumvale.example/changelog/"_qs));
    EXPECT_EQ(AppLink::terms().url, QUrl(u"https://lumvale.example/terms/"_qs));
}

TEST(AppLinkTest, PagesBelowABaseWithAPathKeepThatPath)
{
    // With or without a closing slash on the base, the result has a single slash between the parts
    // and one at the end.
    EXPECT_EQ(AppLink::urlForPath(QUrl(u"https://example.org/lumvale"_qs), u"help"_qs),
              QUrl(u"https://example.org/lumvale/help/"_qs));
    EXPECT_EQ(AppLink::urlForPath(QUrl(u"https://example.org/lumvale/"_qs), u"help"_qs),
              QUrl(u"https://example.org/lumvale/help/"_qs));
}

TEST(AppLinkTest, TheAboutLinksAreTheFourInOrder)
{
    QStringList titles;
    for (const AppLink& link : AppLink::aboutLinks())
        titles << link.title;
    EXPECT_EQ(titles, (QStringList{u"Website"_qs, u"Privacy Policy"_qs, u"Terms of Use"_qs, u"Support"_qs}));
    // Compares title and address, so the entry shown as "Support" is the help link itself, not a
    // second one to the same page.
    EXPECT_EQ(AppLink::aboutLinks().at(1), AppLink::privacy());
    EXPECT_EQ(AppLink::aboutLinks().at(3), AppLink::help());
}

TEST(AppLinkTest, EqualityAndHashCoverBothFields)
{
    const AppLink link{u"Help"_qs, QUrl(u"https://lumvale.example/help/"_qs)};
    const AppLink same{u"Help"_qs, QUrl(u"https://lumvale.example/help/"_qs)};
    // This link and the next differ from the first in one field each, so neither field can be
    // dropped from the comparison unnoticed.
    const AppLink retitled{u"Support"_qs, link.url};
    const AppLink moved{link.title, QUrl(u"https://lumvale.example/terms/"_qs)};
    EXPECT_EQ(link, same);
    EXPECT_EQ(qHash(link), qHash(same));
    EXPECT_NE(link, retitled);
    EXPECT_NE(link, moved);
    // `same` collapses into `link`, which a set can do only if equal links also hash alike;
    // `retitled` stays, making two.
    EXPECT_EQ((QSet<AppLink>{link, same, retitled}).size(), 2);
}

} // namespace
} // namespace lv
