#pragma once

#include "app/quitcoordinator.h"
#include "platform/async/taskhandle.h"

#include <QObject>
#include <QWidget>

#include <functional>

namespace lv {

// Quitting for the application's windows: sheets (window-modal dialogs) are
// ended first, then the composition root's termination preparation runs
// before the event loop quits. Main thread.
class LumvaleQuitDelegate : public QObject {
    Q_OBJECT

public:
    using PrepareForTermination = std::function<Task<void>()>;

    explicit LumvaleQuitDelegate(PrepareForTermination prepare, QObject* parent = nullptr);
    ~LumvaleQuitDelegate() override;

    QuitCoordinator<QWidget>& coordinator() { return m_coordinator; }
    bool isTerminating() const { return m_terminating; }

    // The application's own quit command.
    void requestQuit() { m_coordinator.requestQuit(); }
    // The system's request (a termination signal); a cancelled drain ignores it.
    void systemRequestedTermination();

    // The windows, their sheets and the run-loop turns the coordinator works with.
    static QuitCoordinator<QWidget>::Platform platform(std::function<void()> terminate);

signals:
    void terminationPrepared();

private:
    void terminate();

    PrepareForTermination m_prepare;
    QuitCoordinator<QWidget> m_coordinator;
    bool m_terminating = false;
    TaskHandle<void> m_termination;
};

} // namespace lv
