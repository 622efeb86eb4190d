/*
 * Drives StagedFileCommitter::commitStagedFile with scripted steps in place of a disk, and checks
 * which names it plans, reserves and commits. Under the suffix policy a name that proves taken
 * leads to a new plan, up to three in all; under the refuse policy the slot's name is used without
 * planning and the first collision is final. The steps play their scripts from the front and fall
 * back to a default once a script is empty. What happened is then read from the recorded calls,
 * the resulting name or error, and the exporter's log lines.
 */
#include "pipeline/stagedfilecommitter.h"

#include "persistence/files/fileioservice.h"
#include "platform/async/spawn.h"
#include "platform/core/error.h"
#include "platform/core/logger.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <deque>

namespace lv {
namespace {

using Slot = ExportDestinationResolver::Slot;
using Plan = FinalNamePlanner::Plan;

constexpr auto kStaged = "/backup/2024/05/.lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp";

// Steps answering from scripts; an empty begin script commits every commit.
class ScriptedSteps : public StagedFileCommitter::Steps {
public:
    // A begin that throws instead of returning a task.
    struct Refusal {};
    using Begin = std::variant<CommitOutcome, Refusal>;

    // An empty script plans IMG_0001.JPG each time. The adoptNext flag is not used up by a plan:
    // while it is set, every plan is an adoption.
    Task<Plan> plan(QString) override
    {
        ++plans;
        const QString name = plannedNames.empty() ? QStringLiteral("IMG_0001.JPG") : plannedNames.front();
        if (!plannedNames.empty())
            plannedNames.pop_front();
        co_return adoptNext ? Plan::adopt(QStringLiteral("/backup/2024/05/") + name, name, {})
                            : Plan::move(QStringLiteral("/backup/2024/05/") + name);
    }
    Task<void> ensureContextIsCurrent() override
    {
        // Throws on one check alone, the one whose number equals staleFromCheck. The counter is
        // raised before the comparison, so the default of 0 never matches.
        if (++checks == staleFromCheck)
            throw CancellationError();
        co_return;
    }
    void showFilename(const QString& filename) override { shown.append(filename); }
    Task<bool> reserveFinalName(FinalCommit commit, QString plannedFilename) override
    {
        reservedWithPlanned.append(plannedFilename);
        // With no script left, the name counts as free.
        const bool free = reservations.empty() || reservations.front();
        if (!reservations.empty())
            reservations.pop_front();
        // Recorded whether or not the name was free, so commits counts reservation attempts and
        // not commits that were begun.
        commits.append(commit);
        co_return free;
    }
    Task<TaskHandle<CommitOutcome>> beginFinalCommit(FinalCommit commit) override
    {
        // The default outcome reports the name of the commit that was passed in, so a test sees
        // which name finally went through.
        Begin begin = CommitOutcome::committed(commit.finalName());
        if (!begins.empty()) {
            begin = begins.front();
            begins.pop_front();
        }
        if (std::holds_alternative<Refusal>(begin))
            throw FileIOService::destinationExistsError();
        const CommitOutcome outcome = std::get<CommitOutcome>(begin);
        // The outcome is captured by value, because the task may run after this function's locals
        // are gone.
        co_return spawn([outcome]() -> Task<CommitOutcome> { co_return outcome; });
    }

    std::deque<QString> plannedNames;
    std::deque<bool> reservations;
    std::deque<Begin> begins;
    bool adoptNext = false;
    int staleFromCheck = 0;
    int plans = 0;
    int checks = 0;
    QStringList shown;
    QStringList reservedWithPlanned;
    QList<FinalCommit> commits;
};

// Carries the same error that a Refusal throws, so the tests compare the two routes and not two
// kinds of error.
CommitOutcome collision()
{
    return CommitOutcome::collision(std::make_exception_ptr(FileIOService::destinationExistsError()));
}

class StagedFileCommitterTest : public ::testing::Test {
protected:
    // Log entries outlast a test, so they are cleared for the line counts to start from zero.
    void SetUp() override { Logger::clearRecentEntries(); }

    // All tests commit the same staged file into the same slot; the policy is the only part of the
    // request that varies.
    StagedFileCommitter::Request request(Slot::CollisionPolicy policy) const
    {
        Slot slot;
        slot.directory = QStringLiteral("/backup/2024/05");
        slot.filename = QStringLiteral("IMG_0001.JPG");
        slot.policy = std::move(policy);
        return {QString::fromLatin1(kStaged), slot, QStringLiteral("IMG_0001.JPG"), QStringLiteral("ASSET-1"),
                ExportVariant::original};
    }
    QString commit(Slot::CollisionPolicy policy)
    {
        return test::run(StagedFileCommitter::commitStagedFile(steps, request(std::move(policy)))).filename;
    }
    // The error of a commit that must fail, as "domain:code".
    QString failure(Slot::CollisionPolicy policy)
    {
        try {
            commit(std::move(policy));
        } catch (const CancellationError&) {
            // Cancellation and success are reported as plain words without a colon, so neither can
            // be mistaken for a domain and code.
            return QStringLiteral("cancelled");
        } catch (const Error& error) {
            return error.domain() + u':' + QString::number(error.code());
        }
        return QStringLiteral("committed");
    }
    static QStringList exporterLines()
    {
        QStringList lines;
        for (const LogEntry& entry : Logger::recentEntries()) {
            if (entry.category == QStringLiteral("VariantExporter"))
                lines.append(entry.message);
        }
        return lines;
    }

    const Slot::CollisionPolicy suffix =
        Slot::CollisionPolicy::suffix(QStringLiteral("IMG_0001"), QStringLiteral("JPG"));
    const Slot::CollisionPolicy refuse = Slot::CollisionPolicy::refuse(QStringLiteral("IMG_0001"));
    ScriptedSteps steps;
};

TEST_F(StagedFileCommitterTest, AFixedNameIsMovedToWithoutPlanning)
{
    EXPECT_EQ(commit(refuse), QStringLiteral("IMG_0001.JPG"));
    // The refuse policy takes the name straight from the slot, so there is no plan to make and no
    // changed name to show.
    EXPECT_EQ(steps.plans, 0);
    const FinalCommit expected =
        FinalCommit::move(QString::fromLatin1(kStaged), QStringLiteral("/backup/2024/05/IMG_0001.JPG"));
    EXPECT_EQ(steps.commits, QList<FinalCommit> {expected});
    EXPECT_TRUE(steps.shown.isEmpty());
}

TEST_F(StagedFileCommitterTest, ACollisionPlansAgainUnderTheNewNameAndShowsIt)
{
    // The first plan gives IMG_0001.JPG, whose commit collides. The second gives IMG_0001 (1).JPG,
    // and as the begin script is empty by then, that commit succeeds.
    steps.plannedNames = {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001 (1).JPG")};
    steps.begins = {collision()};

    EXPECT_EQ(commit(suffix), QStringLiteral("IMG_0001 (1).JPG"));
    EXPECT_EQ(steps.plans, 2);
    EXPECT_EQ(steps.shown, QStringList {QStringLiteral("IMG_0001 (1).JPG")});
    // The reservation is told the originally planned filename on both attempts, even when the name
    // being committed has changed.
    EXPECT_EQ(steps.reservedWithPlanned,
              (QStringList {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.JPG")}));
    EXPECT_EQ(exporterLines().size(), 1);
    EXPECT_TRUE(exporterLines().value(0).contains(QStringLiteral("(attempt 1) for id: ASSET-1")));
}

TEST_F(StagedFileCommitterTest, TakenNamesEndAfterThreePlans)
{
    // In the last case attempt 1 is refused at the reservation, so it begins nothing and logs
    // nothing. Attempt 2 uses the Refusal and attempt 3 the collision, which is why the log shows
    // 2 and 3. A refused reservation still uses up one of the three plans.
    const struct {
        const char* name;
        std::deque<bool> reservations;
        std::deque<ScriptedSteps::Begin> begins;
        QStringList attemptsLogged;
    } cases[] = {
        {"three collisions", {}, {collision(), collision(), collision()}, {"1", "2", "3"}},
        {"three begin refusals", {}, {ScriptedSteps::Refusal {}, ScriptedSteps::Refusal {}, ScriptedSteps::Refusal {}},
         {"1", "2", "3"}},
        {"three reservations refused", {false, false, false}, {}, {}},
        {"one of each", {false, true, true}, {ScriptedSteps::Refusal {}, collision()}, {"2", "3"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Fresh steps also reset the counters, so each case counts its own plans.
        steps = ScriptedSteps();
        steps.reservations = entry.reservations;
        steps.begins = entry.begins;
        Logger::clearRecentEntries();

        EXPECT_EQ(failure(suffix), QStringLiteral("Export:2"));
        EXPECT_EQ(steps.plans, 3);
        QStringList attempts;
        // Cuts the attempt number out of a line: everything after "(attempt " is kept, then
        // everything before the next closing parenthesis, so "(attempt 2) for id" gives "2".
        for (const QString& line : exporterLines())
            attempts.append(line.section(QStringLiteral("(attempt "), 1).section(u')', 0, 0));
        EXPECT_EQ(attempts, entry.attemptsLogged);
    }
}

TEST_F(StagedFileCommitterTest, AFixedNameThatIsTakenFailsAtOnce)
{
    const ScriptedSteps::Begin begins[] = {ScriptedSteps::Refusal {}, collision()};
    for (const ScriptedSteps::Begin& begin : begins) {
        steps = ScriptedSteps();
        steps.begins = {begin};
        EXPECT_EQ(failure(refuse), QStringLiteral("Export:2"));
        // One reservation shows that no second attempt was made, whichever way the name proved
        // taken.
        EXPECT_EQ(steps.commits.size(), 1);
    }
    // The log is not cleared between the two rounds, so this covers both.
    EXPECT_TRUE(exporterLines().isEmpty());
}

TEST_F(StagedFileCommitterTest, ACommitErrorOrAStaleContextEndsTheCommit)
{
    // EIO says nothing about the name being taken, so it is passed on unchanged and not answered
    // with a new plan.
    steps.begins = {CommitOutcome::failed(std::make_exception_ptr(Error::posix(EIO)))};
    EXPECT_EQ(failure(suffix), QStringLiteral("POSIX:%1").arg(EIO));

    steps = ScriptedSteps();
    // The first check passes and the second finds the context stale. By then one name has been
    // reserved, and no further attempt follows.
    steps.staleFromCheck = 2;
    EXPECT_EQ(failure(suffix), QStringLiteral("cancelled"));
    EXPECT_EQ(steps.commits.size(), 1);
}

TEST_F(StagedFileCommitterTest, AnAdoptionIsLoggedUnderTheStoredName)
{
    steps.adoptNext = true;
    // The existing file's name differs from the slot's only in the case of its extension. The
    // result and the name shown must both be the stored spelling, IMG_0001.jpg, not IMG_0001.JPG.
    steps.plannedNames = {QStringLiteral("IMG_0001.jpg")};
    EXPECT_EQ(commit(suffix), QStringLiteral("IMG_0001.jpg"));
    EXPECT_EQ(steps.shown, QStringList {QStringLiteral("IMG_0001.jpg")});
    ASSERT_EQ(exporterLines().size(), 1);
    EXPECT_TRUE(exporterLines().first().startsWith(QStringLiteral("Adopted existing identical")));
}

} // namespace
} // namespace lv
