/*
 * Tests what a later launch does when another instance already holds the state folder. The
 * InstanceActivation tests send a token over a socket whose path is derived from that folder, and
 * pin the exact form of the request line. Both ends live in one process: the asking side blocks on
 * its own thread while the test's thread runs the event loop that answers. The StateRootClaim
 * tests replace the socket with canned answers and drive the sequence of locking, asking and
 * pausing against a real lock held by the fixture.
 */
#include "app/instanceactivation.h"
#include "app/staterootclaim.h"
#include "app/staterootlock.h"
#include "support/asynctest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace lv::test {
namespace {

using Answer = InstanceActivation::Answer;

// The later launch blocks on its socket, so it asks from a thread of its own.
Answer askFromAnotherProcess(const QString& stateRoot, const QString& token)
{
    std::promise<Answer> answering;
    std::future<Answer> answer = answering.get_future();
    std::thread later([stateRoot, token, &answering] {
        answering.set_value(InstanceActivation::askRunningInstance(stateRoot, token, 20'000));
        // Wakes the test's loop, which waits for events.
        QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
    });
    // Joins on every way out, since destroying a joinable std::thread ends the program. Being
    // declared after the promise, the guard also runs before the promise that the thread writes to
    // is destroyed.
    const auto joined = qScopeGuard([&later] { later.join(); });
    // The running instance answers from this thread's event loop, so waiting on the future
    // directly would block the very reply it waits for. The zero wait only polls.
    EXPECT_TRUE(detail::spinUntil([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                  QDeadlineTimer(defaultRunDeadline)));
    return answer.get();
}

TEST(InstanceActivationTest, TheLaterLaunchsTokenTravelsAndTheAnswerComesBack)
{
    QTemporaryDir stateRoot;
    QStringList tokens;
    // Captured by reference, so assigning it later changes the answer to the next request.
    Answer reply = Answer::activated;
    InstanceActivation running(stateRoot.path(), [&](const QString& token) {
        tokens << token;
        return reply;
    });
    ASSERT_TRUE(running.listen());
    const QString waylandToken = u"kwin-1234_abc.def~ ünï/+="_qs;
    EXPECT_EQ(askFromAnotherProcess(stateRoot.path(), waylandToken), Answer::activated);
    EXPECT_EQ(askFromAnotherProcess(stateRoot.path(), QString()), Answer::activated);
    reply = Answer::terminating;
    EXPECT_EQ(askFromAnotherProcess(stateRoot.path(), u"t"_qs), Answer::terminating);
    EXPECT_EQ(tokens, (QStringList{waylandToken, QString(), u"t"_qs}));

    QTemporaryDir nobodyRuns;
    // Nothing listens for this folder, so no event loop has to run and the call can block this
    // thread.
    EXPECT_EQ(InstanceActivation::askRunningInstance(nobodyRuns.path(), QString(), 1000), Answer::noAnswer);
}

TEST(InstanceActivationTest, OnlyTheRequestsItWritesAreRead)
{
    EXPECT_EQ(InstanceActivation::request(QString()), "activate\n");
    EXPECT_EQ(InstanceActivation::request(u"a b"_qs), "activate a%20b\n");
    // An empty token is a valid request, while nullopt means the line is refused. The writer
    // leaves out the space when there is no token and percent-encodes spaces, so "activate \n" and
    // "activate a b\n" cannot come from it. A line without its newline is refused as well.
    const struct {
        QByteArray line;
        std::optional<QString> token;
    } cases[] = {
        {"activate\n", QString()},
        {"activate abc%2F\n", u"abc/"_qs},
        {"activate\n\n", std::nullopt},
        {"activate \n", std::nullopt},
        {"activate a b\n", std::nullopt},
        {"activate a\x01\n", std::nullopt},
        {"activate", std::nullopt},
        {"raise\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstanceActivation::tokenOfRequest(c.line), c.token) << c.line.toStdString();
}

// The state folder may come spelt any way the environment gives it; one folder has one socket.
TEST(InstanceActivationTest, EverySpellingOfOneStateFolderNamesOneSocket)
{
    QTemporaryDir temporary;
    const QString stateRoot = temporary.filePath(u"state"_qs);
    ASSERT_TRUE(QDir().mkpath(stateRoot));
    const QString link = temporary.filePath(u"link"_qs);
    ASSERT_TRUE(QFile::link(stateRoot, link));
    const QString socket = InstanceActivation::socketPath(stateRoot);
    // A trailing slash, a relative path, a detour through .. and a symlink must all lead to one
    // name; otherwise two launches could compete for one folder yet talk past each other on
    // different sockets.
    for (const QString& spelling : {stateRoot + u'/', QDir::current().relativeFilePath(stateRoot),
                                    temporary.filePath(u"state/../state"_qs), link, link + u'/'})
        EXPECT_EQ(InstanceActivation::socketPath(spelling), socket) << qPrintable(spelling);
    EXPECT_NE(InstanceActivation::socketPath(temporary.path()), socket);
}

// A launch that finds the state folder held.
class StateRootClaimTest : public ::testing::Test {
protected:
    // The counters are shared by all claims of a test and add up across them. The closing 5 bounds
    // the pauses.
    StateRootClaim::Steps steps(Answer answer)
    {
        return {[this](QString* refusal) { return StateRootLock::acquire(stateRoot.path(), refusal); },
                [this, answer] {
                    ++asked;
                    return answer;
                },
                [this] {
                    // The running one finishes its wind-down during the third pause.
                    if (++pauses == 3)
                        held.reset();
                },
                5};
    }

    QTemporaryDir stateRoot;
    // Must follow stateRoot: members are built in order and destroyed in reverse, so the folder
    // exists before the lock is taken and the lock goes before the folder is removed.
    std::unique_ptr<StateRootLock> held = StateRootLock::acquire(stateRoot.path());
    int asked = 0;
    int pauses = 0;
};

TEST_F(StateRootClaimTest, ARunningLumvaleTakesTheLaunchOverOrIsWaitedForWhileItWindsDown)
{
    ASSERT_TRUE(held);
    const StateRootClaim handedOver = StateRootClaim::claim(steps(Answer::activated));
    EXPECT_TRUE(handedOver.handedOver);
    EXPECT_FALSE(handedOver.lock);
    EXPECT_EQ(pauses, 0);

    // Without an answer the claim gives up at once with a reason instead of pausing.
    const StateRootClaim unanswered = StateRootClaim::claim(steps(Answer::noAnswer));
    EXPECT_FALSE(unanswered.handedOver);
    EXPECT_FALSE(unanswered.lock);
    EXPECT_FALSE(unanswered.refusal.isEmpty());

    const StateRootClaim waited = StateRootClaim::claim(steps(Answer::terminating));
    EXPECT_FALSE(waited.handedOver);
    EXPECT_TRUE(waited.lock);
    EXPECT_TRUE(waited.refusal.isEmpty());
    EXPECT_EQ(pauses, 3);
    // One question per claim, three claims: the waiting claim paused three times but asked only
    // once, and got the lock after the third pause released it.
    EXPECT_EQ(asked, 3);
}

TEST_F(StateRootClaimTest, AWindDownThatOutlastsTheBoundIsRefusedAndAFreeFolderIsNeverAsked)
{
    StateRootClaim::Steps outlasting = steps(Answer::terminating);
    // This pause never releases the lock, so the claim uses up all five pauses and is refused.
    outlasting.pause = [this] { ++pauses; };
    const StateRootClaim refused = StateRootClaim::claim(outlasting);
    EXPECT_FALSE(refused.lock);
    EXPECT_FALSE(refused.refusal.isEmpty());
    EXPECT_EQ(pauses, 5);

    held.reset();
    const StateRootClaim free = StateRootClaim::claim(steps(Answer::activated));
    EXPECT_TRUE(free.lock);
    // Still the single question from the refused claim: a free folder is locked without asking,
    // although these steps would have answered activated.
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace lv::test
