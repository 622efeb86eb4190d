#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace lv {

// The running Lumvale of a state folder answers a later launch, which asks it to
// raise a main window instead of starting a second one. Per user: the socket
// lies in $XDG_RUNTIME_DIR and only its owner may connect. Main thread.
class InstanceActivation : public QObject {
    Q_OBJECT

public:
    static constexpr auto kRequest = "activate\n";
    static constexpr auto kReply = "ok\n";

    InstanceActivation(QString stateRoot, std::function<void()> onActivate, QObject* parent = nullptr);
    ~InstanceActivation() override;

    // Starts answering; false when the socket cannot be made.
    bool listen();

    // The socket of a state folder.
    static QString socketPath(const QString& stateRoot);
    // Blocking: asks the running instance to activate; false without an answer within the timeout.
    static bool askRunningInstance(const QString& stateRoot, int timeoutMs);

private:
    void answerPending();

    QString m_stateRoot;
    std::function<void()> m_onActivate;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace lv
