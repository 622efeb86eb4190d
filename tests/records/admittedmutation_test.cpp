/*
 * Checks the rules under which a router lets a body of code touch one of two record stores. A call
 * waits for a running checkpoint, then runs its body inside the store's mutation admission, or is
 * cancelled if the store is not ready or was configured again meanwhile. The tests run against
 * both stores, chosen by scope, and look at the admission's depth and closed flag during and after
 * the body. Background work is left to settle at the end, before the fixture goes away.
 */
#include "collectionrecordstorefixture.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "records/recordstorerouter.h"

#include <ostream>

namespace lv::test {
namespace {

// Both stores behind a router, each over real files in the temporary state folder.
class AdmittedMutationFixture : public CollectionRecordStoreTest {
public:
    // What a body saw of the store it was given.
    struct Visit {
        // The defaults are the opposite of what an admitted body sees, a depth of 1 and an open
        // admission, so a Visit that was never filled in cannot pass.
        const RecordStoreBase* store = nullptr;
        int depth = 0;
        bool closed = true;
    };

    RecordStoreBase& chosen(ExportStoreScope scope) const
    {
        // The two stores have different types, so one branch is cast to the base to give the
        // conditional a common type. The result refers to the store itself, which lets tests
        // compare addresses.
        return scope == ExportStoreScope::timeline ? static_cast<RecordStoreBase&>(*store) : *collections;
    }
    // Returns without waiting for the load, so a test can change the destination while another
    // call is pending. Use configureAndSettle when the store has to be finished loading.
    void configure(ExportStoreScope scope, const std::optional<QString>& id)
    {
        scope == ExportStoreScope::timeline ? store->configure(id) : collections->configure(id);
    }
    void configureAndSettle(ExportStoreScope scope, const std::optional<QString>& id)
    {
        configure(scope, id);
        run(chosen(scope).waitUntilSettled());
        settle();
    }
    void failReads(ExportStoreScope scope, const QString& id)
    {
        // Call it before configuring the same id, since the error only affects reads made after it
        // is inserted. The two stores keep their snapshots under different paths.
        logIO->readErrno.insert(scope == ExportStoreScope::timeline ? snapshotPath(id) : collectionSnapshotPath(id),
                                EACCES);
    }
    // A checkpoint that holds the admission closed until its file work is done.
    TaskHandle<void> startCheckpoint(ExportStoreScope scope)
    {
        // A record is written first in either scope, then the checkpoint is started and its handle
        // returned without waiting.
        if (scope == ExportStoreScope::timeline) {
            upsert(photo(u"P1"_qs));
            return store->checkpointIfNeeded(true);
        }
        storePlacement(albumPlacement(u"A"_qs));
        return collections->checkpointIfNeeded(true);
    }
    // A record whose one log line takes the log past its byte limit.
    void writeLargeRecord(ExportStoreScope scope)
    {
        // Each x takes one byte in UTF-8, so the line holds at least 3,000,000 bytes of name.
        const QString name = QString(3'000'000, u'x');
        if (scope == ExportStoreScope::timeline)
            store->admitMutation(ExportRecordMutation::upsert(photo(name)));
        else
            collections->admitMutation(Op::upsertPlacement(name, albumPlacement(name)));
    }

    Task<Visit> visit(ExportStoreScope scope, int& calls)
    {
        // The lambda is generic because the body is handed the chosen store. It takes calls by
        // reference, so the caller's counter must outlive the task.
        return router->readRecordStore(scope, [&calls](auto& chosenStore) {
            ++calls;
            return Visit{&chosenStore, chosenStore.mutationAdmission().depth(),
                         chosenStore.mutationAdmission().isClosed()};
        });
    }

    std::unique_ptr<RecordStoreRouter> router;

protected:
    void SetUp() override
    {
        CollectionRecordStoreTest::SetUp();
        // The router is given references to the stores, so it can only be made after the base
        // SetUp has created them.
        router = std::make_unique<RecordStoreRouter>(*store, *collections);
    }
};

using Step = std::function<void(AdmittedMutationFixture&, ExportStoreScope)>;

struct AdmissionCase {
    const char* name;
    // Left empty for the unconfigured store; the test checks for that because calling an empty
    // std::function throws.
    Step before;
    bool checkpointRunning = false;
    // Runs while the call waits for the running checkpoint.
    Step duringWait;
    bool bodyRuns = false;
};

// Lets GoogleTest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const AdmissionCase& entry) { return out << entry.name; }

const Step configuredD1 = [](AdmittedMutationFixture& test, ExportStoreScope scope) {
    test.configureAndSettle(scope, u"D1"_qs);
};

// Seven cases, each run for both scopes, give fourteen tests. Configuring D1 again while the call
// waits must cancel it just as D2 does, so comparing destination ids would not be enough to detect
// the change.
const AdmissionCase admissionCases[] = {
    {"a ready store", configuredD1, false, {}, true},
    {"a running checkpoint is waited for", configuredD1, true, {}, true},
    {"an unconfigured store", {}, false, {}, false},
    {"a store whose files cannot be read",
     [](AdmittedMutationFixture& test, ExportStoreScope scope) {
         // The read error is set before the store is configured, or the load would succeed. The
         // check below confirms that the store really failed to become ready.
         test.failReads(scope, u"D1"_qs);
         test.configureAndSettle(scope, u"D1"_qs);
         EXPECT_NE(test.chosen(scope).state(), RecordStoreState::ready);
     },
     false, {}, false},
    {"another destination configured meanwhile", configuredD1, true,
     [](AdmittedMutationFixture& test, ExportStoreScope scope) { test.configure(scope, u"D2"_qs); }, false},
    {"the same destination reloaded meanwhile", configuredD1, true,
     [](AdmittedMutationFixture& test, ExportStoreScope scope) { test.configure(scope, u"D1"_qs); }, false},
    {"no destination configured meanwhile", configuredD1, true,
     [](AdmittedMutationFixture& test, ExportStoreScope scope) { test.configure(scope, std::nullopt); }, false},
};

class AdmittedMutationTest
    : public AdmittedMutationFixture,
      public ::testing::WithParamInterface<std::tuple<AdmissionCase, ExportStoreScope>> {};

TEST_P(AdmittedMutationTest, TheBodyRunsInsideTheAdmissionOfAnUnchangedReadyStoreOnly)
{
    const auto& [entry, scope] = GetParam();
    if (entry.before)
        entry.before(*this, scope);
    if (entry.checkpointRunning) {
        ASSERT_TRUE(startCheckpoint(scope).isValid());
    }
    int calls = 0;
    // The attempt is started but not awaited, which leaves room to change the store before its
    // result is collected.
    const TaskHandle<Visit> attempt = spawn([this, scope = scope, &calls] { return visit(scope, calls); });
    // Posted instead of called, so the change runs from the event loop while the attempt is held
    // up by the checkpoint.
    if (entry.duringWait)
        postToMainThread([this, &entry, scope = scope] { entry.duringWait(*this, scope); });

    if (entry.bodyRuns) {
        const Visit seen = run(attempt.value());
        EXPECT_EQ(seen.store, &chosen(scope));
        EXPECT_EQ(seen.depth, 1);
        EXPECT_FALSE(seen.closed);
    } else {
        // A refused attempt ends in CancellationError, not in an empty Visit, so callers cannot
        // mistake it for a result.
        EXPECT_THROW(run(attempt.value()), CancellationError);
    }
    // Counted apart from the result: a body that ran and was cancelled afterwards would also
    // throw, but would leave calls at 1.
    EXPECT_EQ(calls, entry.bodyRuns ? 1 : 0);
    // The admission must be given back on both paths; a depth left at 1 would mean that the store
    // still counts a mutation in progress.
    EXPECT_EQ(chosen(scope).mutationAdmission().depth(), 0);
    // Cases that configure the store during the wait may still be loading here, so the load is
    // finished before the fixture is torn down.
    run(chosen(scope).waitUntilSettled());
    settle();
}

INSTANTIATE_TEST_SUITE_P(, AdmittedMutationTest,
                         ::testing::Combine(::testing::ValuesIn(admissionCases),
                                            ::testing::Values(ExportStoreScope::timeline,
                                                              ExportStoreScope::collection)));

class AdmittedBodyOutcomeTest : public AdmittedMutationFixture,
                                public ::testing::WithParamInterface<std::tuple<bool, ExportStoreScope>> {};

// Runs for both outcomes and both scopes, four tests in all.
TEST_P(AdmittedBodyOutcomeTest, TheBodysErrorPassesOnAndOnlySuccessCompactsALargeLog)
{
    const auto& [bodyThrows, scope] = GetParam();
    configureAndSettle(scope, u"D1"_qs);
    // The large record is written before the throw, so the log is over its limit in either
    // outcome. Whether a checkpoint follows then depends only on how the body ended.
    const auto body = [this, bodyThrows = bodyThrows, scope = scope](RecordStoreBase&) {
        writeLargeRecord(scope);
        if (bodyThrows)
            throw Error::posix(EIO, u"body failed"_qs);
    };

    if (bodyThrows) {
        try {
            run(router->withRecordStore(scope, body));
            // Reached only when run() returns normally; without it a swallowed error would let the
            // test pass.
            ADD_FAILURE() << "the body's error was swallowed";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), EIO);
            EXPECT_EQ(error.description(), u"body failed"_qs);
        }
    } else {
        run(router->withRecordStore(scope, body));
    }
    RecordStoreMutationAdmission& admission = chosen(scope).mutationAdmission();
    EXPECT_EQ(admission.depth(), 0);
    // The closed flag stands for the running checkpoint: true after success, false after an error.
    EXPECT_EQ(admission.isClosed(), !bodyThrows) << "a checkpoint runs after a successful body only";
    // Waits for that checkpoint to reopen the admission, so its file work is not cut off by the
    // end of the test.
    if (admission.isClosed())
        run(admission.waitUntilOpen(false));
    settle();
}

INSTANTIATE_TEST_SUITE_P(, AdmittedBodyOutcomeTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(ExportStoreScope::timeline,
                                                              ExportStoreScope::collection)));

// The stores get different destinations, D1 and D2, so a router that picked the wrong store would
// return the wrong id.
TEST_F(AdmittedMutationFixture, AReadHandsBackTheBodysValueFromTheScopesStore)
{
    configureAndSettle(ExportStoreScope::timeline, u"D1"_qs);
    configureAndSettle(ExportStoreScope::collection, u"D2"_qs);
    const auto destinationOf = [this](ExportStoreScope scope) {
        return run(router->readRecordStore(scope, [](auto& chosenStore) {
            return chosenStore.configuredDestinationId();
        }));
    };
    EXPECT_EQ(destinationOf(ExportStoreScope::timeline), u"D1"_qs);
    EXPECT_EQ(destinationOf(ExportStoreScope::collection), u"D2"_qs);
}

} // namespace
} // namespace lv::test
