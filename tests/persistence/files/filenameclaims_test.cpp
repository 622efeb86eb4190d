/*
 * Checks that claims on file names are counted per folder and compared by a folded key instead of
 * the exact spelling. Each test fills its own Claims object by claim and release, then reads the
 * counts back. The last one feeds the pair from folderClaimsAndOwnCounts to isClaimedBeyond, which
 * tells whether claims remain beyond those the asker's own files account for.
 */
#include "persistence/files/filenameclaims.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

struct Folder {
    QString placementId;
    QString subfolder;
    friend bool operator==(const Folder&, const Folder&) = default;
};

// Qt finds this through argument-dependent lookup when Folder is a hash key, so it has to stay in
// Folder's namespace and hash the same fields that operator== compares.
size_t qHash(const Folder& folder, size_t seed = 0)
{
    return qHashMulti(seed, folder.placementId, folder.subfolder);
}

using Claims = FilenameClaims<Folder>;

const Folder kMain{"album:1", ""};
const Folder kVideos{"album:1", "videos"};

struct KeyCase {
    QString a;
    QString b;
    bool same;
};

TEST(FilenameClaimsTest, KeysIgnoreCaseAndCompositionOnly)
{
    // Sharp s has to match "SS", which lowercasing alone would not achieve; it takes full case
    // folding. The last two rows show that an extension or an accent still tells names apart.
    const KeyCase cases[] = {
        {"IMG_0001.JPG", "img_0001.jpg", true},
        {QStringLiteral("caf\u00e9.jpg"), QStringLiteral("cafe\u0301.jpg"), true},
        {QStringLiteral("CAF\u00c9.JPG"), QStringLiteral("cafe\u0301.jpg"), true},
        {QStringLiteral("\u00c5ngstr\u00f6m.heic"), QStringLiteral("a\u030angstro\u0308m.HEIC"), true},
        {QStringLiteral("stra\u00dfe.jpg"), QStringLiteral("STRASSE.jpg"), true},
        {"a.jpg", "a.jpeg", false},
        {QStringLiteral("cafe.jpg"), QStringLiteral("caf\u00e9.jpg"), false},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(Claims::claimKey(c.a) == Claims::claimKey(c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

TEST(FilenameClaimsTest, ClaimAndReleaseKeepCountsPerFolder)
{
    Claims claims;
    claims.claim(QStringLiteral("A.jpg"), kMain);
    claims.claim(QStringLiteral("a.JPG"), kMain);
    claims.claim(QStringLiteral("a.jpg"), kVideos);
    // An absent name and a null string add no claim, so kMain stays at 2 from the two spellings
    // above.
    claims.claim(std::nullopt, kMain);
    claims.claim(QString(), kMain);
    EXPECT_EQ(claims.counts().value(kMain), (Claims::ClaimCounts{{"a.jpg", 2}}));
    EXPECT_EQ(claims.counts().value(kVideos), (Claims::ClaimCounts{{"a.jpg", 1}}));

    claims.release(QStringLiteral("never.jpg"), kMain);
    claims.release(std::nullopt, kMain);
    claims.release(QStringLiteral("A.JPG"), kMain);
    EXPECT_EQ(claims.counts().value(kMain), (Claims::ClaimCounts{{"a.jpg", 1}}));
    // Releasing the last claim removes the folder's entry instead of leaving an empty map behind.
    claims.release(QStringLiteral("a.jpg"), kMain);
    EXPECT_FALSE(claims.counts().contains(kMain));
    EXPECT_TRUE(claims.counts().contains(kVideos));
}

TEST(FilenameClaimsTest, NameIsTakenOnlyWhenAnotherAssetHoldsIt)
{
    struct Case {
        int claimedInFolder;
        int heldByAsker;
        bool taken;
    };
    const Case cases[] = {{2, 1, true}, {1, 1, false}, {0, 0, false}, {1, 0, true}};
    for (const Case& c : cases) {
        Claims claims;
        QList<Claims::OwnFile> own;
        for (int i = 0; i < c.claimedInFolder; ++i)
            claims.claim(QStringLiteral("IMG_1.jpg"), kMain);
        for (int i = 0; i < c.heldByAsker; ++i)
            own.append({QStringLiteral("img_1.JPG"), kMain});
        // The asker's file in another folder must not offset a claim in kMain. In the row {1, 0,
        // true} it would otherwise cancel the single claim and the name would look free.
        own.append({QStringLiteral("IMG_1.jpg"), kVideos});
        const auto [folderCounts, ownCounts] = claims.folderClaimsAndOwnCounts(kMain, own);
        EXPECT_EQ(Claims::isClaimedBeyond(QStringLiteral("Img_1.jpg"), folderCounts, ownCounts), c.taken)
            << c.claimedInFolder << " claimed, " << c.heldByAsker << " own";
    }
}

} // namespace
} // namespace lv
