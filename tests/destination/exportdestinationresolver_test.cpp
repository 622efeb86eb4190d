/*
 * Pins down which path an export is given when its preferred name may already be in use, and which
 * stem later files of the same asset inherit from its record. Path tests build a slot, put items
 * in a real temporary folder or pass in claim counts, then compare the file name that comes back.
 * Claims stand for names spoken for without a file on disk, and the asset's own claims are passed
 * separately so that they can be discounted. Stem tests need no disk: they feed hand-built records
 * and resource lists to existingStem.
 */
#include "destination/exportdestinationresolver.h"

#include "model/records/exportvariantreason.h"
#include "persistence/files/filenameclaims.h"
#include "platform/core/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace lv {
namespace {

using Slot = ExportDestinationResolver::Slot;
using Policy = Slot::CollisionPolicy;
using Claims = ExportDestinationResolver::ClaimCounts;

class ExportDestinationResolverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temporary.isValid()); }

    // Cleaned so that its length matches the prefix of the resolved path, which resolved() cuts
    // off by counting characters.
    QString folder() const { return QDir::cleanPath(m_temporary.path()); }
    void touch(const char* name) const { QFile(folder() + u'/' + QString::fromUtf8(name)).open(QIODevice::WriteOnly); }
    Slot suffixSlot() const
    {
        return {folder(), QStringLiteral("IMG_0001.HEIC"),
                Policy::suffix(QStringLiteral("IMG_0001"), QStringLiteral("HEIC"))};
    }
    QString resolved(const Claims& claims = {}, const Claims& own = {}) const
    {
        // Drops the folder and the slash after it, leaving the bare file name to compare.
        return ExportDestinationResolver().resolve(suffixSlot(), claims, own).mid(folder().size() + 1);
    }
    // Gives every listed name the same count. Keys go through claimKey, as a raw file name need
    // not equal the key the resolver looks up.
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
    // A directory takes a name just as a file does, so the number moves on from 2 to 3.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("IMG_0001 (2).HEIC")));
    EXPECT_EQ(resolved(), QStringLiteral("IMG_0001 (3).HEIC"));

    // Under the refuse policy no number is added: the plain path comes back although the name is
    // both on disk and claimed.
    const Slot refused{folder(), QStringLiteral("IMG_0001.HEIC"), Policy::refuse(QStringLiteral("IMG_0001"))};
    EXPECT_EQ(ExportDestinationResolver().resolve(refused, claim({"IMG_0001.HEIC"}), {}),
              folder() + QStringLiteral("/IMG_0001.HEIC"));
}

// A name is taken only when its claims outnumber the asset's own. With 2 claims and 1 own, one
// belongs to someone else, so the result is "(1)"; with 1 and 1 the asset keeps its name. Case is
// ignored when matching, but the extension counts, so a claimed JPG leaves the HEIC name free.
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
    // Claims the plain name and every number from 1 to 10000, so no candidate is free. The search
    // must still end, and it does so by returning number 10000 despite its claim.
    Claims claims = claim({"IMG_0001.HEIC"});
    for (int number = 1; number <= 10000; ++number)
        claims.insert(FilenameClaims<int>::claimKey(QStringLiteral("IMG_0001 (%1).HEIC").arg(number)), 1);
    EXPECT_EQ(resolved(claims), QStringLiteral("IMG_0001 (10000).HEIC"));
    // Freeing 9999 shows that it is still tested: the search stops there and does not skip ahead
    // to the last number.
    claims.remove(FilenameClaims<int>::claimKey(QStringLiteral("IMG_0001 (9999).HEIC")));
    EXPECT_EQ(resolved(claims), QStringLiteral("IMG_0001 (9999).HEIC"));
}

// Only an existing item takes a name: a candidate the disk cannot answer for
// fails at once instead of costing every number up to the last.
TEST_F(ExportDestinationResolverTest, ANameTheDiskRefusesIsAnErrorNotATakenName)
{
    // The name is 250 + 4 = 254 bytes, which fits the usual limit of 255. Once that file exists,
    // adding " (1)" makes 258 bytes, and the disk answers with an error instead of "not found".
    const QString base(250, u'a');
    QFile(folder() + u'/' + base + QStringLiteral(".jpg")).open(QIODevice::WriteOnly);
    const Slot slot{folder(), base + QStringLiteral(".jpg"), Policy::suffix(base, QStringLiteral("jpg"))};
    try {
        const QString path = ExportDestinationResolver().resolve(slot, {}, {});
        FAIL() << qPrintable(path);
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), u"POSIX");
        EXPECT_EQ(error.code(), ENAMETOOLONG);
    }

    // The link's target does not exist, so a check that follows links would call the name free.
    // The link itself still occupies it.
    ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/nowhere"), folder() + QStringLiteral("/IMG_0001.HEIC")));
    EXPECT_EQ(resolved(), QStringLiteral("IMG_0001 (1).HEIC"));
}

// Builds a record from variant, status and name. A null name leaves the filename unset, and a
// failed variant whose name contains "interrupted" also gets the interrupted reason, so the
// wording of a test name changes what is tested.
ExportRecord recordOf(std::initializer_list<std::tuple<ExportVariant, ExportStatus, const char*>> variants)
{
    ExportRecord record{QStringLiteral("A1"), 2024, 5, QStringLiteral("2024/05/"), {}};
    for (const auto& [variant, status, name] : variants) {
        ExportVariantRecord variantRecord;
        variantRecord.status = status;
        if (status == ExportStatus::failed && name && QByteArray(name).contains("interrupted"))
            variantRecord.reason = ExportVariantReason::interrupted();
        if (name)
            variantRecord.filename = QString::fromUtf8(name);
        record.variants.insert(variant, variantRecord);
    }
    return record;
}

// The edited file's stem wins over the original's if both are done. From an original, a trailing
// number and then "_orig" are removed: "IMG_0001 (1)_orig (3)" gives "IMG_0001 (1)". Pending,
// in-progress and plainly failed variants lend nothing, nor does a finished paired video.
TEST(ExportDestinationResolverStemTest, FinishedFilesLendTheirStem)
{
    using V = ExportVariant;
    using S = ExportStatus;
    AssetDescriptor image;
    image.mediaType = AssetMediaType::image;
    // Here the photo's own name ends in "_orig", so the ending is part of the stem and must stay.
    // With the plain list below, the same exported name loses it.
    const QList<ResourceDescriptor> resources{{AssetResourceType::alternatePhoto, QStringLiteral("IMG_0001.DNG")},
                                              {AssetResourceType::photo, QStringLiteral("IMG_0001_orig.HEIC")}};
    const QList<ResourceDescriptor> plain{{AssetResourceType::photo, QStringLiteral("IMG_0001.HEIC")}};
    // "_orig.HEIC" keeps its whole stem, since removing the ending would leave it empty. An
    // interrupted original counts only while no finished edit offers a stem.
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
        // A file an interrupted commit put in place keeps its group together.
        {recordOf({{V::original, S::failed, "IMG_0001 interrupted_orig.HEIC"}}), plain,
         QStringLiteral("IMG_0001 interrupted")},
        {recordOf({{V::original, S::failed, "IMG_0001 interrupted.HEIC"}, {V::edited, S::done, "IMG_0001 (4).JPG"}}),
         plain, QStringLiteral("IMG_0001 (4)")},
        {recordOf({{V::original, S::failed, "IMG_0001.HEIC"}}), plain, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportDestinationResolver().existingStem(c.record, image, c.resources), c.expected)
            << (c.expected ? c.expected->toStdString() : "none");
}

} // namespace
} // namespace lv
