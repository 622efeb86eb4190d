#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace lv {

// The running Lumvale of a state folder answers a later launch, which asks it to
// raise a main window instead of starting a second one. Per user: the socket
// lies in $XDG_RUNTIME_DIR and only its owner may connect. Main thread.
class InstanceActivation : public QObject {
    Q_OBJECT

public:
    enum class Answer { activated, terminating, noAnswer };
    // Raises a window with the later launch's activation token (empty without one),
    // or answers that this instance is winding down and raises nothing.
    using Handler = std::function<Answer(const QString& activationToken)>;

    static constexpr qint64 kLongestRequest = 1024;

    InstanceActivation(QString stateRoot, Handler onActivate, QObject* parent = nullptr);
    ~InstanceActivation() override;

    // Starts answering; false when the socket cannot be made.
    bool listen();

    // The socket of a state folder.
    static QString socketPath(const QString& stateRoot);
    // Blocking: asks the running instance to activate, handing it the token.
    static Answer askRunningInstance(const QString& stateRoot, const QString& activationToken, int timeoutMs);

    // The request line, "activate" and the percent-encoded token; and back.
    static QByteArray request(const QString& activationToken);
    static std::optional<QString> tokenOfRequest(const QByteArray& line);

private:
    void answerPending();

    QString m_stateRoot;
    Handler m_onActivate;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace lv
