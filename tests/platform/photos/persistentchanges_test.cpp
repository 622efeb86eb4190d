/*
 * Tests how a library's change history is read back from a token. A LibraryBuilder makes a fresh
 * library, its writer records numbered history rows, and the library opened from the same folder
 * answers fetchPersistentChanges with the transactions after the token's sequence. Several rows
 * can form one transaction, so pruneHistory, which drops the rows below the sequence it is given,
 * can leave part of one behind. The tests then follow which tokens are still accepted, which
 * object types lose their details, and what a reader inside an open snapshot still sees.
 */
#include "platform/photos/catalogreader.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/sqliteconnection.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Ids = QSet<QString>;

// Returns the code of the Error that the action throws. An action that throws nothing is recorded
// as a failure and gives 0. The domain check does not end the test, so the caller still gets a
// code to compare.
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
    // Taken before the first write, so that the six transactions below lie after it.
    const ChangeToken start = library->currentChangeToken();
    LibraryWriter& writer = builder.writer();
    const QString asset = builder.add({});
    writer.setFavorite(asset, true);
    const QString folder = writer.createFolder("Folder");
    const QString album = writer.createAlbum("Album", folder);
    writer.addToAlbum(album, {asset});
    writer.deleteAssets({asset});

    // One outer row stands for one transaction, in the order of the writes above, and holds up to
    // three object types. Shorter rows are filled up with entries whose sets are empty and whose
    // type has the value zero.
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
            // Skips the fillers but still checks an empty asset entry, which lets the fifth row
            // say that adding an asset to an album is no change of the asset. This needs the type
            // of value zero to be other than asset, or the fillers of the first row would demand
            // that no asset was inserted.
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

    // The token's own transaction is left out. changes[3] is the creation of the album, so the
    // adding to the album and the deletion remain.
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
    // With afterFirst at sequence n, the batch writes rows n+1 to n+3 as one transaction. Pruning
    // from n+2 drops row n+1 and keeps the other two.
    const QStringList batch = builder.addAll(QList<test::LibraryBuilder::AssetSpec>{{}, {}, {}});
    const ChangeToken afterBatch = library->currentChangeToken();
    // Cuts the three-asset transaction after its first row.
    writer.pruneHistory(afterFirst.sequence + 2);

    test::LibraryBuilder other;
    const ChangeToken foreign = other.open()->currentChangeToken();
    // The token at n is refused because row n+1 is gone, even though part of that transaction
    // remains. A token of another library, or one five past the last row, gives an internal error
    // and not an expired token.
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

    // The token n+1 names the last dropped row, so no row after it is missing and the rest of the
    // transaction comes back as one change. Its asset details are refused, since they would lack
    // one asset.
    const QList<PersistentChange> partial = library->fetchPersistentChanges({afterFirst.libraryUuid, afterFirst.sequence + 1});
    ASSERT_EQ(partial.size(), 1);
    EXPECT_EQ(errorCode([&] { partial[0].changeDetails(ChangeObjectType::asset); }),
              LibraryErrorCode::changeDetailsUnavailable);
    // The cut took asset rows only.
    EXPECT_EQ(partial[0].changeDetails(ChangeObjectType::assetCollection), PersistentChangeDetails{});
    // The end of the transaction was kept, so its token is still that of the whole batch.
    EXPECT_EQ(partial[0].changeToken(), afterBatch);
    EXPECT_TRUE(library->fetchPersistentChanges(afterBatch).isEmpty());
}

// Deleting three assets of two albums writes one transaction: three asset rows, then two album rows.
TEST(PersistentChangesTest, aCutTransactionLacksTheDetailsOfTheTypesWhoseRowsWentOnly)
{
    // cutAfter counts the rows of the deletion that are dropped: 1 takes the first asset row, 4
    // takes the three asset rows and the first of the two album rows.
    const struct {
        const char* name;
        qint64 cutAfter;
        // A catalog made before it kept the cut types.
        bool olderCatalog;
        bool assetsCut;
        bool collectionsCut;
    } cases[] = {
        {"after the first asset row", 1, false, true, false},
        {"after the first album row", 4, false, true, true},
        {"after the first asset row of an older catalog", 1, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LibraryBuilder builder;
        LibraryWriter& writer = builder.writer();
        const QStringList assets = builder.addAll(QList<test::LibraryBuilder::AssetSpec>{{}, {}, {}});
        for (const char* title : {"One", "Two"})
            writer.addToAlbum(writer.createAlbum(QString::fromLatin1(title)), assets);
        // The deletion fills before + 1 to before + 3 with assets and before + 4 and before + 5
        // with albums. The assertion on lastSequence guards the count that the cases build on.
        const qint64 before = writer.lastSequence();
        writer.deleteAssets(assets);
        ASSERT_EQ(writer.lastSequence(), before + 5);
        writer.pruneHistory(before + 1 + c.cutAfter);
        // Without this table the catalog cannot tell which types were cut, so the details of both
        // types must be refused although just an asset row is gone. The connection closes at the
        // end of the block, before the library is opened.
        if (c.olderCatalog) {
            SqliteConnection catalog(builder.folder() + u"/catalog.sqlite"_qs, SqliteConnection::Mode::readWrite);
            catalog.execute("DROP TABLE partial_object_types");
        }
        const auto library = builder.open();
        // The sequence before + cutAfter is that of the last dropped row, and so the lowest token
        // that is still accepted.
        const QList<PersistentChange> cut = library->fetchPersistentChanges({library->libraryUuid(), before + c.cutAfter});
        ASSERT_EQ(cut.size(), 1);
        const auto fails = [&](ChangeObjectType type) {
            try {
                cut[0].changeDetails(type);
                return false;
            } catch (const Error& error) {
                EXPECT_EQ(error.code(), LibraryErrorCode::changeDetailsUnavailable);
                return true;
            }
        };
        EXPECT_EQ(fails(ChangeObjectType::asset), c.assetsCut);
        EXPECT_EQ(fails(ChangeObjectType::assetCollection), c.collectionsCut);

        // A later cut of an older catalog keeps what the catalog said of the earlier one.
        if (c.olderCatalog) {
            // With cutAfter 1 this drops row before + 2, another asset row. The album rows are
            // whole, yet their details must stay refused, because the first cut left it open what
            // had been lost.
            writer.pruneHistory(before + 2 + c.cutAfter);
            const QList<PersistentChange> again
                = builder.open()->fetchPersistentChanges({library->libraryUuid(), before + 1 + c.cutAfter});
            ASSERT_EQ(again.size(), 1);
            EXPECT_EQ(errorCode([&] { again[0].changeDetails(ChangeObjectType::assetCollection); }),
                      LibraryErrorCode::changeDetailsUnavailable);
        }
    }
}

TEST(PersistentChangesTest, readsInOneSnapshotSeeNoLaterPrune)
{
    test::LibraryBuilder builder;
    // One batch of three assets gives three rows, and changesAfter counts rows, not transactions.
    builder.addAll(QList<test::LibraryBuilder::AssetSpec>(3));
    const auto reader = CatalogReader::open(builder.folder() + "/catalog.sqlite");
    qsizetype before = 0;
    qsizetype after = 0;
    // The prune runs while the read is open and starts one past the last row, so it empties the
    // history. Inside the read, the floor and the rows must still be the old ones; the next read
    // finds no rows.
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
    // None of these may give a token: no bytes, bytes that are not JSON, a sequence without format
    // or library, and another format.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("garbage"), QByteArray("{\"sequence\": 3}"),
                                    QByteArray("{\"format\":\"other\",\"library\":\"x\",\"sequence\":1}")})
        EXPECT_FALSE(ChangeToken::fromArchive(bytes)) << bytes.constData();
}

} // namespace
} // namespace lv
