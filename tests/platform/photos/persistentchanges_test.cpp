#include "platform/photos/catalogreader.h"
#include "platform/photos/libraryerror.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Ids = QSet<QString>;

qint64 errorCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), kPhotoLibraryErrorDomain);
        return error.code();
    }
    ADD_FAILURE() << "no error";
    return 0;
}

TEST(PersistentChangesTest, changesSinceATokenAreExactlyTheLaterTransactions)
{
    test::LibraryBuilder builder;
    const auto library = builder.open();
    const ChangeToken start = library->currentChangeToken();
    LibraryWriter& writer = builder.writer();
    const QString asset = builder.add({});
    writer.setFavorite(asset, true);
    const QString folder = writer.createFolder("Folder");
    const QString album = writer.createAlbum("Album", folder);
    writer.addToAlbum(album, {asset});
    writer.deleteAssets({asset});

    const struct {
        ChangeObjectType type;
        Ids inserted, updated, deleted;
    } expected[][3] = {
        {{ChangeObjectType::asset, {asset}, {}, {}}},
        {{ChangeObjectType::asset, {}, {asset}, {}}},
        {{ChangeObjectType::collectionList, {folder}, {}, {}}},
        {{ChangeObjectType::assetCollection, {album}, {}, {}}, {ChangeObjectType::collectionList, {}, {folder}, {}}},
        {{ChangeObjectType::assetCollection, {}, {album}, {}}, {ChangeObjectType::asset, {}, {}, {}}},
        {{ChangeObjectType::asset, {}, {}, {asset}}, {ChangeObjectType::assetCollection, {}, {album}, {}}},
    };
    const QList<PersistentChange> changes = library->fetchPersistentChanges(start);
    ASSERT_EQ(changes.size(), std::size(expected));
    for (qsizetype i = 0; i < changes.size(); ++i) {
        for (const auto& e : expected[i]) {
            if (e.inserted.isEmpty() && e.updated.isEmpty() && e.deleted.isEmpty() && e.type != ChangeObjectType::asset)
                continue;
            const PersistentChangeDetails details = changes[i].changeDetails(e.type);
            EXPECT_EQ(details.insertedLocalIdentifiers, e.inserted) << i;
            EXPECT_EQ(details.updatedLocalIdentifiers, e.updated) << i;
            EXPECT_EQ(details.deletedLocalIdentifiers, e.deleted) << i;
        }
        if (i > 0) {
            EXPECT_GT(changes[i].changeToken().sequence, changes[i - 1].changeToken().sequence);
        }
    }
    EXPECT_EQ(changes.last().changeToken(), library->currentChangeToken());

    const QList<PersistentChange> later = library->fetchPersistentChanges(changes[3].changeToken());
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(later[0].changeToken(), changes[4].changeToken());
    EXPECT_TRUE(library->fetchPersistentChanges(library->currentChangeToken()).isEmpty());
}

TEST(PersistentChangesTest, prunedAndForeignTokensFail)
{
    test::LibraryBuilder builder;
    const auto library = builder.open();
    const ChangeToken start = library->currentChangeToken();
    LibraryWriter& writer = builder.writer();
    builder.add({});
    const ChangeToken afterFirst = library->currentChangeToken();
    const QStringList batch = builder.addAll(QList<test::LibraryBuilder::AssetSpec>{{}, {}, {}});
    const ChangeToken afterBatch = library->currentChangeToken();
    // Cuts the three-asset transaction after its first row.
    writer.pruneHistory(afterFirst.sequence + 2);

    test::LibraryBuilder other;
    const ChangeToken foreign = other.open()->currentChangeToken();
    const struct {
        const char* name;
        ChangeToken token;
        qint64 code;
    } cases[] = {
        {"older than the kept history", start, LibraryErrorCode::changeTokenExpired},
        {"just before the cut transaction", afterFirst, LibraryErrorCode::changeTokenExpired},
        {"another library", {foreign.libraryUuid, afterFirst.sequence}, LibraryErrorCode::internalError},
        {"ahead of the library", {afterBatch.libraryUuid, afterBatch.sequence + 5}, LibraryErrorCode::internalError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorCode([&] { library->fetchPersistentChanges(c.token); }), c.code) << c.name;

    const QList<PersistentChange> partial = library->fetchPersistentChanges({afterFirst.libraryUuid, afterFirst.sequence + 1});
    ASSERT_EQ(partial.size(), 1);
    EXPECT_EQ(errorCode([&] { partial[0].changeDetails(ChangeObjectType::asset); }),
              LibraryErrorCode::changeDetailsUnavailable);
    EXPECT_EQ(partial[0].changeToken(), afterBatch);
    EXPECT_TRUE(library->fetchPersistentChanges(afterBatch).isEmpty());
}

TEST(PersistentChangesTest, readsInOneSnapshotSeeNoLaterPrune)
{
    test::LibraryBuilder builder;
    builder.addAll(QList<test::LibraryBuilder::AssetSpec>(3));
    const auto reader = CatalogReader::open(builder.folder() + "/catalog.sqlite");
    qsizetype before = 0;
    qsizetype after = 0;
    reader->read([&] {
        before = reader->changesAfter(0).size();
        builder.writer().pruneHistory(builder.writer().lastSequence() + 1);
        EXPECT_EQ(reader->info().historyFloor, 1);
        after = reader->changesAfter(0).size();
    });
    EXPECT_EQ(before, 3);
    EXPECT_EQ(after, 3);
    EXPECT_TRUE(reader->changesAfter(0).isEmpty());
}

TEST(PersistentChangesTest, tokensSurviveTheirArchive)
{
    const ChangeToken token{QUuid::createUuid(), 4242};
    EXPECT_EQ(ChangeToken::fromArchive(token.archived()), token);
    for (const QByteArray& bytes : {QByteArray(), QByteArray("garbage"), QByteArray("{\"sequence\": 3}"),
                                    QByteArray("{\"format\":\"other\",\"library\":\"x\",\"sequence\":1}")})
        EXPECT_FALSE(ChangeToken::fromArchive(bytes)) << bytes.constData();
}

} // namespace
} // namespace lv
