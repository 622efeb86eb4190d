/*
 * Lets a new start of the program reach the instance already running on the same state folder.
 * Both derive one socket path from that folder; the running side listens, and the new one sends a
 * single line with an optional activation token. The handler's result goes back as one line and
 * the connection closes. On the asking side, a failure, a timeout or an unknown reply all count as
 * no answer.
 */
#include "app/instanceactivation.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cctype>

#include <unistd.h>

namespace lv {

namespace {

constexpr auto kActivate = "activate";
constexpr auto kActivated = "ok\n";
constexpr auto kTerminating = "terminating\n";

QString runtimeFolder()
{
    // Both processes must arrive at the same folder to meet, so a variable that names a missing
    // folder is ignored in favour of the temporary one.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

} // namespace

InstanceActivation::InstanceActivation(QString stateRoot, Handler onActivate, QObject* parent)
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
    // The canonical path is empty when the folder does not exist; the absolute path then stands
    // in.
    const QString folder = canonical.isEmpty() ? QDir(stateRoot).absolutePath() : canonical;
    // 16 hex digits keep the name short, since Unix socket paths are limited to about a hundred
    // bytes. The user id in the name separates users who share a temporary folder.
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
    // Takes effect when the socket is created, so it must be set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceActivation::answerPending);
    return m_server->listen(path);
}

QByteArray InstanceActivation::request(const QString& activationToken)
{
    QByteArray line(kActivate);
    // Encoding leaves no space or line break in the token: "a b" is sent as "activate a%20b" and a
    // line break.
    if (!activationToken.isEmpty())
        line += ' ' + activationToken.toUtf8().toPercentEncoding();
    return line + '\n';
}

std::optional<QString> InstanceActivation::tokenOfRequest(const QByteArray& line)
{
    // A line cut off at the length limit has no line break and is refused here.
    if (!line.endsWith('\n'))
        return std::nullopt;
    const QByteArray body = line.chopped(1);
    // An empty token means a valid request without one; nullopt means the line is no request.
    if (body == kActivate)
        return QString();
    const QByteArray prefix = QByteArray(kActivate) + ' ';
    if (!body.startsWith(prefix) || body.size() == prefix.size())
        return std::nullopt;
    const QByteArray encoded = body.mid(prefix.size());
    // Only what request() writes: unreserved characters and percent escapes.
    for (const char c : encoded) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%'))
            return std::nullopt;
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

void InstanceActivation::answerPending()
{
    // Several connections may be waiting by the time this runs, so all are taken.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer(socket)] {
            if (!socket)
                return;
            // A request can arrive in pieces; until its line break is there, the next readyRead
            // tries again.
            if (!socket->canReadLine()) {
                // Longer requests are not ours: the connection is dropped.
                if (socket->bytesAvailable() > kLongestRequest)
                    socket->abort();
                return;
            }
            const std::optional<QString> token = tokenOfRequest(socket->readLine(kLongestRequest));
            if (!token) {
                socket->abort();
                return;
            }
            // The handler runs before the reply is written, so its time counts against the asker's
            // timeout.
            const Answer answer = m_onActivate(*token);
            socket->write(answer == Answer::terminating ? kTerminating : kActivated);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

InstanceActivation::Answer InstanceActivation::askRunningInstance(const QString& stateRoot,
                                                                  const QString& activationToken, int timeoutMs)
{
    // One deadline covers all the waits: of 1000 ms, 300 spent connecting leave 700 for the rest.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath(stateRoot));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Answer::noAnswer;
    socket.write(request(activationToken));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return Answer::noAnswer;
    // Bytes without a line break are not yet a reply, so the wait goes on with the time left.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return Answer::noAnswer;
    }
    const QByteArray reply = socket.readLine(kLongestRequest);
    if (reply == kActivated)
        return Answer::activated;
    if (reply == kTerminating)
        return Answer::terminating;
    return Answer::noAnswer;
}

} // namespace lv
