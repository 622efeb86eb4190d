#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace lv {

// SIGTERM, SIGINT and SIGHUP as the system's request to terminate, delivered on
// the main thread. One instance per process; it restores the default actions
// when it goes. Main thread.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace lv
