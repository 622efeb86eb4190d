#include "app/instanceactivation.h"

#include "support/asynctest.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace lv {
namespace {

constexpr int kWaitMs = 30'000;

class InstanceActivationTest : public ::testing::Test {
protected:
    QString stateRoot() const { return temporary.filePath(u"state"_qs); }

    // Writes the request to the listening instance and reads until it hangs up.
    QByteArray answerTo(const QByteArray& request)
    {
        QLocalSocket socket;
        socket.connectToServer(InstanceActivation::socketPath(stateRoot()));
        EXPECT_TRUE(socket.waitForConnected(kWaitMs));
        socket.write(request);
        QByteArray answer;
        const bool hungUp = test::detail::spinUntil(
            [&] {
                answer += socket.readAll();
                return socket.state() == QLocalSocket::UnconnectedState;
            },
            QDeadlineTimer(test::defaultRunDeadline));
        EXPECT_TRUE(hungUp) << "the instance did not close the connection";
        return answer + socket.readAll();
    }

    // Asks as a second launch does, of a stand-in instance that answers `reply`.
    bool askedOfAnInstanceAnswering(const QByteArray& reply)
    {
        const QString path = InstanceActivation::socketPath(stateRoot());
        QLocalServer::removeServer(path);
        std::promise<bool> listening;
        std::thread instance([&] {
            QLocalServer server;
            const bool listens = server.listen(path);
            listening.set_value(listens);
            if (!listens || !server.waitForNewConnection(kWaitMs))
                return;
            QLocalSocket* socket = server.nextPendingConnection();
            while (!socket->canReadLine() && socket->waitForReadyRead(kWaitMs)) {
            }
            socket->write(reply);
            socket->waitForBytesWritten(kWaitMs);
            socket->disconnectFromServer();
            if (socket->state() != QLocalSocket::UnconnectedState)
                socket->waitForDisconnected(kWaitMs);
        });
        std::future<bool> listens = listening.get_future();
        const bool ready = listens.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready && listens.get();
        const bool answered = ready && InstanceActivation::askRunningInstance(stateRoot(), kWaitMs);
        instance.join();
        EXPECT_TRUE(ready) << "the stand-in instance did not listen";
        return answered;
    }

    QTemporaryDir temporary;
};

TEST_F(InstanceActivationTest, OnlyTheActivationRequestRaisesTheWindowAndIsAnswered)
{
    ASSERT_TRUE(QDir().mkpath(stateRoot()));
    int raised = 0;
    InstanceActivation activation(stateRoot(), [&raised] { ++raised; });
    ASSERT_TRUE(activation.listen());
    const struct {
        QByteArray request;
        int raises;
        QByteArray answer;
    } rows[] = {
        {"activate\n", 1, "ok\n"},
        {"activate now\n", 0, {}},
        {"ACTIVATE\n", 0, {}},
        {"\n", 0, {}},
        {"quit\n", 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request.toStdString());
        raised = 0;
        EXPECT_EQ(answerTo(row.request), row.answer);
        test::settle();
        EXPECT_EQ(raised, row.raises);
    }
}

TEST_F(InstanceActivationTest, ASecondLaunchCountsAsAnsweredOnlyOnTheActivationReply)
{
    EXPECT_TRUE(askedOfAnInstanceAnswering("ok\n"));
    EXPECT_FALSE(askedOfAnInstanceAnswering("no\n"));
    EXPECT_FALSE(askedOfAnInstanceAnswering("ok"));
    EXPECT_FALSE(askedOfAnInstanceAnswering({}));
}

// The state folder may come spelt any way the environment gives it; one folder has one socket.
TEST_F(InstanceActivationTest, EverySpellingOfOneStateFolderNamesOneSocket)
{
    ASSERT_TRUE(QDir().mkpath(stateRoot()));
    const QString link = temporary.filePath(u"link"_qs);
    ASSERT_TRUE(QFile::link(stateRoot(), link));
    const QString socket = InstanceActivation::socketPath(stateRoot());
    for (const QString& spelling : {stateRoot() + u'/', QDir::current().relativeFilePath(stateRoot()),
                                    temporary.filePath(u"state/../state"_qs), link, link + u'/'})
        EXPECT_EQ(InstanceActivation::socketPath(spelling), socket) << qPrintable(spelling);
    EXPECT_NE(InstanceActivation::socketPath(temporary.path()), socket);
}

} // namespace
} // namespace lv
