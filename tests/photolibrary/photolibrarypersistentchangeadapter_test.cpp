/*
 * Drives the persistent change adapter against a library built by the fixture and checks what it
 * sends, stores and summarises. A catch-up that can read the library looks for changes after the
 * last token, passes an event or a fetch error to the subscriber, moves the token to the library's
 * current one and publishes a summary. The fixture counts those summaries and the tests wait on
 * that count. An adapter takes its token from the store when it is constructed, so a test has to
 * save the starting token before its first call to adapter().
 */
#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/globalphotochangetokenstore.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "photolibrary/reconciliationscheduler.h"
#include "photolibraryfixture.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"
#include "support/asynctest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Adapter = PhotoLibraryPersistentChangeAdapter;
using Trigger = Adapter::ReconcileTrigger;
using Summary = Adapter::CatchUpSummary;
using FetchError = PhotoLibraryPersistentChangeFetchError;

// m_adapter is declared last and so destroyed first, while the token store, status, activation and
// counters that its callbacks use still exist. New members the adapter refers to belong above it.
class PersistentChangeAdapterTest : public ::testing::Test {
protected:
    // Recent log entries are shared by the whole process, so entries of an earlier test would
    // otherwise be counted by the progress test.
    void SetUp() override { Logger::clearRecentEntries(); }

    Adapter& adapter()
    {
        if (!m_adapter) {
            m_adapter = std::make_unique<Adapter>(
                fixture.connection, tokenStore, status.publisher(), [this] { ++potentialChanges; }, fixture.clock);
            m_adapter->setScheduler(std::make_unique<ReconciliationScheduler>(
                fixture.clock, 900.0, [this] { m_adapter->catchUp(Trigger::safetyNet); }, &activation));
            QObject::connect(m_adapter.get(), &Adapter::lastCatchUpSummaryChanged, [this] { ++summaries; });
            subscription = m_adapter->changes([this](const Adapter::Result& result) { results.append(result); });
        }
        return *m_adapter;
    }
    [[nodiscard]] ::testing::AssertionResult startAdapter()
    {
        adapter().registerIfAuthorized();
        return waitForSummaries(1);
    }
    // Fails at the deadline, saying how far the catch-ups came, instead of waiting on.
    [[nodiscard]] ::testing::AssertionResult waitForSummaries(int count)
    {
        const bool reached
            = test::detail::spinUntil([&] { return summaries >= count; }, QDeadlineTimer(test::defaultRunDeadline));
        // Settling after the total is reached lets a surplus catch-up show in the count as well,
        // which the exact comparison in the in-flight test depends on.
        test::settle();
        if (reached)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << summaries << " catch-ups summarised, " << count << " awaited";
    }
    void storeCurrentToken() { saveToken(library->currentChangeToken()); }
    // The store writes in the background: these wait for its writes.
    void saveToken(const ChangeToken& token)
    {
        tokenStore->save(token);
        test::run(tokenStore->flush());
    }
    std::optional<ChangeToken> storedToken()
    {
        test::run(tokenStore->flush());
        return tokenStore->load();
    }
    // Needs at least one result, and the last one must be an event: std::get throws
    // std::bad_variant_access when it is a fetch error.
    const PhotoLibraryPersistentChangeEvent& lastEvent() const
    {
        return std::get<PhotoLibraryPersistentChangeEvent>(results.constLast());
    }
    Summary::Result lastResult() { return adapter().lastCatchUpSummary()->result; }

    test::PhotoLibraryFixture fixture;
    std::shared_ptr<PhotoLibrary> library = fixture.builder.open();
    QTemporaryDir stateRoot;
    std::shared_ptr<GlobalPhotoChangeTokenStore> tokenStore = std::make_shared<GlobalPhotoChangeTokenStore>(
        stateRoot.path(), std::make_shared<ProductionAutoSyncMetadataFileIO>());
    ObservableValueBridge<AuthorizationStatus> status{AuthorizationStatus::authorized};
    ApplicationActivation activation;
    QList<Adapter::Result> results;
    int potentialChanges = 0;
    int summaries = 0;
    ObservableSubscription subscription;

private:
    std::unique_ptr<Adapter> m_adapter;
};

// With no token stored there is nothing to compare with, so the current token becomes the
// baseline. The asset added beforehand is not reported as an insertion.
TEST_F(PersistentChangeAdapterTest, FirstStartCapturesABaselineAndSendsNothing)
{
    fixture.builder.add({});
    ASSERT_TRUE(startAdapter());
    const Summary summary = *adapter().lastCatchUpSummary();
    EXPECT_EQ(summary.trigger, QStringLiteral("startup"));
    EXPECT_EQ(summary.result, Summary::Result(Summary::CapturedBaseline{}));
    EXPECT_EQ(adapter().lastSuccessfulReconciliation(), fixture.manual->now());
    EXPECT_EQ(storedToken(), library->currentChangeToken());
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(potentialChanges, 0);
}

TEST_F(PersistentChangeAdapterTest, AnUnreadableCatalogAtFirstStartCapturesNoBaseline)
{
    fixture.builder.add({});
    ASSERT_TRUE(fixture.connection->library());
    fixture.corruptCatalog();

    // Neither the registration nor a later trigger may throw into the event loop.
    adapter().registerIfAuthorized();
    adapter().catchUp(Trigger::safetyNet);
    // No summary is expected here, so startAdapter would run into its deadline; settling gives a
    // wrong one time to appear.
    test::settle();
    EXPECT_FALSE(adapter().lastToken());
    EXPECT_FALSE(adapter().lastCatchUpSummary());
    EXPECT_FALSE(adapter().lastSuccessfulReconciliation());
    EXPECT_FALSE(storedToken());
    EXPECT_TRUE(results.isEmpty());
}

// A stored token that is already current differs from no token at all: the subscriber gets one
// event, empty, and the summary says 0 changes instead of a baseline.
TEST_F(PersistentChangeAdapterTest, NoChangeSinceTheTokenSendsAnEmptyEvent)
{
    fixture.builder.add({});
    storeCurrentToken();
    ASSERT_TRUE(startAdapter());
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(lastEvent().hasChanges());
    EXPECT_EQ(lastResult(), Summary::Result(Summary::EmittedChanges{0}));
    EXPECT_EQ(storedToken(), library->currentChangeToken());
    EXPECT_EQ(potentialChanges, 0);
}

// The total of 4 is the sum of the asset sets: two inserted, one updated and one deleted. The new
// album sets collectionChangesPresent and adds nothing to the total. An asset added and deleted in
// the same span stays in both sets; the two do not cancel out.
TEST_F(PersistentChangeAdapterTest, ChangesAreCondensedAndOnlyNonObserverTriggersReportAPotentialChange)
{
    storeCurrentToken();
    const QString kept = fixture.builder.add({});
    const QString removed = fixture.builder.add({});
    fixture.builder.writer().setFavorite(kept, true);
    fixture.builder.writer().deleteAssets({removed});
    const QString album = fixture.builder.writer().createAlbum(QStringLiteral("Trip"));
    ASSERT_TRUE(startAdapter());

    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(lastEvent().insertedLocalIdentifiers, (QSet<QString>{kept, removed}));
    EXPECT_EQ(lastEvent().updatedLocalIdentifiers, (QSet<QString>{kept}));
    EXPECT_EQ(lastEvent().deletedLocalIdentifiers, (QSet<QString>{removed}));
    EXPECT_TRUE(lastEvent().collectionChangesPresent);
    EXPECT_EQ(lastResult(), Summary::Result(Summary::EmittedChanges{4}));
    EXPECT_EQ(potentialChanges, 1);
    EXPECT_EQ(storedToken(), library->currentChangeToken());

    fixture.builder.writer().addToAlbum(album, {kept});
    fixture.builder.add({});
    adapter().catchUp(Trigger::observer);
    ASSERT_TRUE(waitForSummaries(2));
    EXPECT_EQ(results.size(), 2);
    EXPECT_TRUE(lastEvent().hasChanges());
    EXPECT_EQ(potentialChanges, 1);
}

// Triggers that arrive during a catch-up are merged into a single follow-up, which takes the
// strongest of them: startup before safety net before observer. For observer, safety net,
// observer, the count rises by 2, one for the running catch-up and one for the follow-up named
// safety net.
TEST_F(PersistentChangeAdapterTest, TriggersWhileInFlightLeaveOneFollowUp)
{
    const struct {
        QList<Trigger> arriving;
        std::optional<QString> followUp;
    } cases[] = {
        {{Trigger::observer, Trigger::safetyNet, Trigger::observer}, QStringLiteral("safety net")},
        {{Trigger::observer}, QStringLiteral("observer")},
        {{Trigger::observer, Trigger::startup}, QStringLiteral("startup")},
        {{Trigger::startup, Trigger::observer, Trigger::safetyNet}, QStringLiteral("startup")},
        {{}, std::nullopt},
    };
    storeCurrentToken();
    ASSERT_TRUE(startAdapter());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.followUp.value_or(QStringLiteral("none")).toStdString());
        const int before = summaries;
        // This call puts a catch-up in flight. The loop below then runs without returning to the
        // event loop, so the others find it still unfinished.
        adapter().catchUp(Trigger::safetyNet);
        for (Trigger trigger : c.arriving)
            adapter().catchUp(trigger);
        ASSERT_TRUE(waitForSummaries(before + (c.followUp ? 2 : 1)));
        EXPECT_EQ(summaries, before + (c.followUp ? 2 : 1));
        EXPECT_EQ(adapter().lastCatchUpSummary()->trigger, c.followUp.value_or(QStringLiteral("safety net")));
    }
}

// Covers two failures: a token whose following history is gone, and a token of another library. In
// both the token moves to the current one, so the next catch-up does not start from the failed
// token again. A failure does not count as a reconciliation.
TEST_F(PersistentChangeAdapterTest, FetchFailuresAreSentAndRebaseTheToken)
{
    fixture.builder.add({});
    storeCurrentToken();
    fixture.builder.add({});
    // History is kept from the given sequence on, so one past the last leaves none of it, not even
    // the asset added after the token.
    fixture.builder.writer().pruneHistory(fixture.builder.writer().lastSequence() + 1);
    ASSERT_TRUE(startAdapter());
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(std::get<FetchError>(results[0]), FetchError(FetchError::Case::tokenExpired));
    EXPECT_EQ(lastResult(), Summary::Result(Summary::FetchError{QStringLiteral("tokenExpired")}));
    EXPECT_FALSE(adapter().lastSuccessfulReconciliation());
    EXPECT_EQ(storedToken(), library->currentChangeToken());
    EXPECT_EQ(potentialChanges, 0);

    // A random library id cannot match this library, so the token is refused. The fixture's
    // adapter already holds its own token, hence a second adapter that reads this one when
    // constructed.
    saveToken(ChangeToken{QUuid::createUuid(), 1});
    Adapter foreign(fixture.connection, tokenStore, std::nullopt, {}, fixture.clock);
    QObject::connect(&foreign, &Adapter::lastCatchUpSummaryChanged, [this] { ++summaries; });
    foreign.registerIfAuthorized();
    ASSERT_TRUE(waitForSummaries(2));
    EXPECT_EQ(foreign.lastCatchUpSummary()->result, Summary::Result(Summary::FetchError{QStringLiteral("tokenInvalid")}));
    EXPECT_EQ(foreign.lastToken(), library->currentChangeToken());
}

// A change whose details are gone fails the catch-up, counting each of its failed
// fetches, whether it is the last change or complete changes follow it.
struct FailingDetails {
    // Deleting three assets of two albums writes three asset rows, then two album rows.
    qint64 rowsCut;
    // Counts fetches by kind, not missing rows: one for the assets and one for the albums of the
    // cut change.
    qint64 failedFetches;
    int completeChangesAfter;
};

class FailingDetailsTest : public PersistentChangeAdapterTest, public ::testing::WithParamInterface<FailingDetails> {};

// With the deletion at rows N+1 to N+5, a cut of 1 leaves two of three asset rows and both album
// rows, so one fetch fails. A cut of 4 leaves just the last album row, so the asset and album
// fetches both fail.
TEST_P(FailingDetailsTest, FailingDetailsGiveDetailsUnavailableWithoutAnEvent)
{
    const QStringList assets = fixture.builder.addAll({{}, {}, {}});
    for (const char* title : {"One", "Two"})
        fixture.builder.writer().addToAlbum(fixture.builder.writer().createAlbum(QString::fromLatin1(title)), assets);
    const qint64 before = fixture.builder.writer().lastSequence();
    fixture.builder.writer().deleteAssets(assets);
    ASSERT_EQ(fixture.builder.writer().lastSequence(), before + 5);
    // A token inside the transaction, and history pruned to just after it: the rest is partial.
    saveToken(ChangeToken{library->libraryUuid(), before + GetParam().rowsCut});
    fixture.builder.writer().pruneHistory(before + GetParam().rowsCut + 1);
    for (int added = 0; added < GetParam().completeChangesAfter; ++added)
        fixture.builder.add({});
    ASSERT_TRUE(startAdapter());
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(std::get<FetchError>(results[0]), FetchError(FetchError::Case::detailsUnavailable));
    EXPECT_EQ(lastResult(), Summary::Result(Summary::DetailsUnavailable{GetParam().failedFetches}));
    EXPECT_EQ(adapter().lastToken(), library->currentChangeToken());
    EXPECT_FALSE(adapter().lastSuccessfulReconciliation());
}

// One cut asset row fails the asset fetch alone; four cut rows take an album row too.
INSTANTIATE_TEST_SUITE_P(CutRows, FailingDetailsTest,
                         ::testing::Values(FailingDetails{1, 1, 0}, FailingDetails{1, 1, 2}, FailingDetails{4, 2, 0},
                                           FailingDetails{4, 2, 2}));

// Domain and code must both match: the error from the POSIX domain becomes tokenInvalid despite
// its code, as does a library error whose code has no case of its own.
TEST(PersistentChangeAdapterMappingTest, FetchErrorsMapByDomainAndCode)
{
    const struct {
        Error error;
        FetchError::Case expected;
    } cases[] = {
        {LibraryError(LibraryErrorCode::changeTokenExpired, QStringLiteral("expired")), FetchError::Case::tokenExpired},
        {LibraryError(LibraryErrorCode::changeDetailsUnavailable, QStringLiteral("partial")),
         FetchError::Case::detailsUnavailable},
        {LibraryError(LibraryErrorCode::internalError, QStringLiteral("foreign")), FetchError::Case::tokenInvalid},
        {Error(QStringLiteral("POSIX"), 3105, QStringLiteral("same code, other domain")), FetchError::Case::tokenInvalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Adapter::mapFetchError(c.error).errorCase(), c.expected) << c.error.description().toStdString();
    EXPECT_EQ(Adapter::mapFetchError(std::runtime_error("other")).errorCase(), FetchError::Case::tokenInvalid);
}

TEST_F(PersistentChangeAdapterTest, WithdrawnAccessStopsObservingAndRegainedAccessCatchesUpFromTheKeptToken)
{
    storeCurrentToken();
    ASSERT_TRUE(startAdapter());
    EXPECT_TRUE(adapter().isRegistered());
    status.set(AuthorizationStatus::denied);
    EXPECT_FALSE(adapter().isRegistered());
    const QString added = fixture.builder.add({});
    // Three things that could start a catch-up happen while access is denied: a library change, an
    // activation and a clock step. The count has to stay at the 1 from the start.
    activation.notifyBecameActive();
    fixture.manual->advance(1000);
    test::settle();
    EXPECT_EQ(summaries, 1);

    status.set(AuthorizationStatus::limited);
    ASSERT_TRUE(waitForSummaries(2));
    EXPECT_TRUE(adapter().isRegistered());
    EXPECT_EQ(adapter().lastCatchUpSummary()->trigger, QStringLiteral("startup"));
    EXPECT_EQ(lastEvent().insertedLocalIdentifiers, (QSet<QString>{added}));
    activation.notifyBecameActive();
    ASSERT_TRUE(waitForSummaries(3));
    EXPECT_EQ(adapter().lastCatchUpSummary()->trigger, QStringLiteral("safety net"));
}

TEST_F(PersistentChangeAdapterTest, UnauthorizedStartDefersRegistration)
{
    test::PhotoLibraryFixture undetermined(std::nullopt);
    ObservableValueBridge<AuthorizationStatus> published{AuthorizationStatus::notDetermined};
    Adapter waiting(undetermined.connection, tokenStore, published.publisher(), {}, undetermined.clock);
    waiting.registerIfAuthorized();
    test::settle();
    EXPECT_FALSE(waiting.isRegistered());
    EXPECT_FALSE(waiting.lastCatchUpSummary());
    published.set(AuthorizationStatus::authorized);
    // Nothing is awaited between set and these checks, so registration and the baseline capture
    // have to be done by the time set returns.
    EXPECT_TRUE(waiting.isRegistered());
    EXPECT_EQ(waiting.lastCatchUpSummary()->result, Summary::Result(Summary::CapturedBaseline{}));
}

TEST_F(PersistentChangeAdapterTest, TheTokenSurvivesANewAdapter)
{
    fixture.builder.add({});
    ASSERT_TRUE(startAdapter());
    // The next adapter comes after the quit, which waits for the token's write.
    test::run(tokenStore->flush());
    // This adapter is never registered, so its token can come from nowhere but the store.
    const Adapter next(fixture.connection, tokenStore, std::nullopt, {}, fixture.clock);
    EXPECT_EQ(next.lastToken(), library->currentChangeToken());
}

// 250 changes give progress lines at 100 and 200; the last 50 do not fill another hundred, hence
// 2.
TEST_F(PersistentChangeAdapterTest, ProgressIsLoggedEveryHundredChanges)
{
    storeCurrentToken();
    for (int n = 0; n < 250; ++n)
        fixture.builder.add({});
    ASSERT_TRUE(startAdapter());
    int progress = 0;
    for (const LogEntry& entry : Logger::recentEntries())
        progress += entry.message.startsWith(QLatin1String("Catch-up: processed ")) ? 1 : 0;
    EXPECT_EQ(progress, 2);
}

} // namespace
} // namespace lv
