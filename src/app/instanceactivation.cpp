#include "app/instanceactivation.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace lv {

namespace {

// Longer requests are not ours: the connection is dropped.
constexpr qint64 kLongestRequest = 64;

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

} // namespace

InstanceActivation::InstanceActivation(QString stateRoot, std::function<void()> onActivate, QObject* parent)
    : QObject(parent)
    , m_stateRoot(std::move(stateRoot))
    , m_onActivate(std::move(onActivate))
{
}

InstanceActivation::~InstanceActivation() = default;

QString InstanceActivation::socketPath(const QString& stateRoot)
{
    // Every spelling of the folder, through a link or not, must reach the one instance that holds its lock.
    const QString canonical = QFileInfo(stateRoot).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir(stateRoot).absolutePath() : canonical;
    const QByteArray digest
        = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return runtimeFolder() + QStringLiteral("/lumvale-%1-%2.socket").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool InstanceActivation::listen()
{
    const QString path = socketPath(m_stateRoot);
    // Only the holder of the state-root lock listens, so a socket left here is a dead process's.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceActivation::answerPending);
    return m_server->listen(path);
}

void InstanceActivation::answerPending()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer(socket)] {
            if (!socket)
                return;
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kLongestRequest)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(kLongestRequest);
            if (request != kRequest) {
                socket->abort();
                return;
            }
            m_onActivate();
            socket->write(kReply);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

bool InstanceActivation::askRunningInstance(const QString& stateRoot, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath(stateRoot));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine(kLongestRequest) == kReply;
}

} // namespace lv
