/*
 * Extends the timeline store's fixture with a collection store and helpers to configure it, submit
 * ops and read back what its files hold. Changes enter through an admission and stay in memory
 * until a test flushes them. Reading back uses a second store on the same records root, so it sees
 * what was written and nothing that is still pending.
 */
#pragma once

#include "exportrecordstorefixture.h"
#include "records/collectionexportrecordstore.h"

namespace lv::test {

// A collection store beside the timeline fixture's, on the same temporary
// records root, faulty log I/O and manual clock.
class CollectionRecordStoreTest : public ExportRecordStoreTest {
protected:
    using Store = CollectionExportRecordStore;
    using Body = CollectionRecordBody;
    using Op = CollectionLogOp;

    void SetUp() override
    {
        ExportRecordStoreTest::SetUp();
        collections = makeCollectionStore();
    }

    // Each call builds an independent store over the same root, log I/O and clock, so an injected
    // fault also affects a store made later.
    std::unique_ptr<Store> makeCollectionStore()
    {
        return std::make_unique<Store>(RecordStoreEnvironment{recordsRoot, replacer, logIO,
                                                              std::make_shared<ReconciliationFileChecker>(), clock,
                                                              &signposter});
    }

    QString collectionSnapshotPath(const QString& id) const { return folder(id) + u"/collection-records.json"_qs; }
    QString collectionLogPath(const QString& id) const { return folder(id) + u"/collection-records.jsonl"_qs; }

    // The load goes on after configure() returns, so both waits are needed before a test looks at
    // the state.
    void configureCollections(const std::optional<QString>& id)
    {
        collections->configure(id);
        run(collections->waitUntilSettled());
        settle();
    }

    // One op as the pipeline submits it: inside an entered admission.
    void admitOp(const Op& op)
    {
        collections->mutationAdmission().enter();
        collections->admitMutation(op);
        collections->mutationAdmission().leave();
    }
    void admitted(const std::function<void()>& section)
    {
        collections->mutationAdmission().enter();
        section();
        collections->mutationAdmission().leave();
    }
    void storePlacement(const ExportPlacement& placement) { admitOp(Op::upsertPlacement(placement.id, placement)); }
    void storeRecord(const ExportPlacement& placement, const QString& assetId, const Body& body)
    {
        admitOp(Op::upsertRecord(placement.id, assetId, body));
    }

    // The history the files of a destination hold, read by a fresh store.
    Store::Snapshot reloadedCollections(const QString& id)
    {
        auto reader = makeCollectionStore();
        reader->configure(id);
        run(reader->waitUntilSettled());
        settle();
        EXPECT_EQ(reader->state(), RecordStoreState::ready) << qPrintable(id);
        // The version is a fixed 1, not the one in the file, so it says nothing about what was
        // loaded.
        return {1, reader->storedPlacements(), reader->storedRecordBodies()};
    }

public:
    static ExportPlacement albumPlacement(const QString& name, const std::optional<QString>& localId = std::nullopt)
    {
        // The date counts seconds from the start of 2001 in UTC: 700000000 is
        // 2023-03-08T20:26:40Z, the text that the byte tests expect. Without a localId the name
        // serves as the identifier too.
        return {ExportPlacement::Kind::album,
                u"collections:album:"_qs + name,
                name,
                localId.value_or(name),
                u"Collections/Albums/"_qs + name + u'/',
                Date(700000000)};
    }
    // The key is a plain string so that tests can also store variants the enum does not know.
    static Body doneBody(const QString& filename, const QString& variantKey = u"original"_qs)
    {
        return {{{variantKey, variantRecord(filename)}}};
    }

protected:
    // As a member of the derived fixture it is destroyed before the inherited members its
    // environment refers to.
    std::unique_ptr<Store> collections;
};

} // namespace lv::test
