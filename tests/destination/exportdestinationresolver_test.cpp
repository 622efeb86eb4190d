#include "destination/exportdestinationresolver.h"

#include "persistence/filenameclaims.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Slot = ExportDestinationResolver::Slot;
using Policy = Slot::CollisionPolicy;
using Claims = ExportDestinationResolver::ClaimCounts;

class ExportDestinationResolverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temporary.isValid()); }

    QString folder() const { return QDir::cleanPath(m_temporary.path()); }
    void touch(const char* name) const { QFile(folder() + u'/' + QString::fromUtf8(name)).open(QIODevice::WriteOnly); }
    Slot suffixSlot() const
    {
        return {folder(), QStringLiteral("IMG_0001.HEIC"),
                Policy::suffix(QStringLiteral("IMG_0001"), QStringLiteral("HEIC"))};
    }
    QString resolved(const Claims& claims = {}, const Claims& own = {}) const
    {
        return ExportDestinationResolver().resolve(suffixSlot(), claims, own).mid(folder().size() + 1);
    }
    static Claims claim(std::initializer_list<const char*> names, int count = 1)
    {
        Claims claims;
        for (const char* name : names)
            claims.insert(FilenameClaims<int>::claimKey(QString::fromUtf8(name)), count);
        return claims;
    }

    QTemporaryDir m_temporary;
};

TEST_F(ExportDestinationResolverTest, FilesOnDiskTakeTheirNames)
{
    EXPECT_EQ(resolved(), QStringLiteral("IMG_0001.HEIC"));
    touch("IMG_0001.HEIC");
    EXPECT_EQ(resolved(), QStringLiteral("IMG_0001 (1).HEIC"));
    touch("IMG_0001 (1).HEIC");
    EXPECT_EQ(resolved(), QStringLiteral("IMG_0001 (2).HEIC"));
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("IMG_0001 (2).HEIC")));
    EXPECT_EQ(resolved(), QStringLiteral("IMG_0001 (3).HEIC"));

    const Slot refused{folder(), QStringLiteral("IMG_0001.HEIC"), Policy::refuse(QStringLiteral("IMG_0001"))};
    EXPECT_EQ(ExportDestinationResolver().resolve(refused, claim({"IMG_0001.HEIC"}), {}),
              folder() + QStringLiteral("/IMG_0001.HEIC"));
}

TEST_F(ExportDestinationResolverTest, ClaimsCountBeyondTheAssetsOwn)
{
    const struct {
        Claims claims;
        Claims own;
        const char* expected;
    } cases[] = {
        {claim({"IMG_0001.HEIC"}), {}, "IMG_0001 (1).HEIC"},
        {claim({"img_0001.heic"}), {}, "IMG_0001 (1).HEIC"},
        {claim({"IMG_0001.HEIC"}), claim({"IMG_0001.HEIC"}), "IMG_0001.HEIC"},
        {claim({"IMG_0001.HEIC"}, 2), claim({"IMG_0001.HEIC"}), "IMG_0001 (1).HEIC"},
        {claim({"IMG_0001.HEIC", "IMG_0001 (1).HEIC"}), claim({"IMG_0001 (1).HEIC"}), "IMG_0001 (1).HEIC"},
        {claim({"IMG_0001.JPG"}), {}, "IMG_0001.HEIC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolved(c.claims, c.own), QString::fromUtf8(c.expected)) << c.expected;
}

TEST_F(ExportDestinationResolverTest, TheTenThousandthNameIsReturnedUntested)
{
    Claims claims = claim({"IMG_0001.HEIC"});
    for (int number = 1; number <= 10000; ++number)
        claims.insert(FilenameClaims<int>::claimKey(QStringLiteral("IMG_0001 (%1).HEIC").arg(number)), 1);
    EXPECT_EQ(resolved(claims), QStringLiteral("IMG_0001 (10000).HEIC"));
    claims.remove(FilenameClaims<int>::claimKey(QStringLiteral("IMG_0001 (9999).HEIC")));
    EXPECT_EQ(resolved(claims), QStringLiteral("IMG_0001 (9999).HEIC"));
}

ExportRecord recordOf(std::initializer_list<std::tuple<ExportVariant, ExportStatus, const char*>> variants)
{
    ExportRecord record{QStringLiteral("A1"), 2024, 5, QStringLiteral("2024/05/"), {}};
    for (const auto& [variant, status, name] : variants) {
        ExportVariantRecord variantRecord;
        variantRecord.status = status;
        if (name)
            variantRecord.filename = QString::fromUtf8(name);
        record.variants.insert(variant, variantRecord);
    }
    return record;
}

TEST(ExportDestinationResolverStemTest, FinishedFilesLendTheirStem)
{
    using V = ExportVariant;
    using S = ExportStatus;
    AssetDescriptor image;
    image.mediaType = AssetMediaType::image;
    const QList<ResourceDescriptor> resources{{AssetResourceType::alternatePhoto, QStringLiteral("IMG_0001.DNG")},
                                              {AssetResourceType::photo, QStringLiteral("IMG_0001_orig.HEIC")}};
    const QList<ResourceDescriptor> plain{{AssetResourceType::photo, QStringLiteral("IMG_0001.HEIC")}};
    const struct {
        std::optional<ExportRecord> record;
        QList<ResourceDescriptor> resources;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, plain, std::nullopt},
        {recordOf({}), plain, std::nullopt},
        {recordOf({{V::edited, S::done, "IMG_0001 (2).JPG"}, {V::original, S::done, "IMG_0001_orig.HEIC"}}), plain,
         QStringLiteral("IMG_0001 (2)")},
        {recordOf({{V::edited, S::failed, "IMG_0001.JPG"}, {V::original, S::done, "IMG_0001_orig.HEIC"}}), plain,
         QStringLiteral("IMG_0001")},
        {recordOf({{V::original, S::done, "IMG_0001 (1)_orig (3).HEIC"}}), plain, QStringLiteral("IMG_0001 (1)")},
        {recordOf({{V::original, S::done, "IMG_0001 (1).HEIC"}}), plain, QStringLiteral("IMG_0001 (1)")},
        {recordOf({{V::original, S::done, "IMG_0001_orig.HEIC"}}), resources, QStringLiteral("IMG_0001_orig")},
        {recordOf({{V::original, S::done, "_orig.HEIC"}}), plain, QStringLiteral("_orig")},
        {recordOf({{V::edited, S::done, nullptr}, {V::original, S::inProgress, "IMG_0001.HEIC"}}), plain,
         std::nullopt},
        {recordOf({{V::original, S::pending, "IMG_0001.HEIC"}, {V::originalPairedVideo, S::done, "IMG_0001.MOV"}}),
         plain, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportDestinationResolver().existingStem(c.record, image, c.resources), c.expected)
            << (c.expected ? c.expected->toStdString() : "none");
}

} // namespace
} // namespace lv
