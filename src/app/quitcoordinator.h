#pragma once

#include "platform/core/logger.h"

#include <QSet>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

// Ends every sheet (deepest first) before the application terminates; a sheet
// still attached after the drain timeout cancels the quit. Reaches windows only
// through the platform's closures, so fake windows can drive it. Main thread.
template <class Window>
class QuitCoordinator {
public:
    using Instant = std::chrono::steady_clock::time_point;

    struct Platform {
        std::function<QList<Window*>()> windows;
        std::function<Window*(Window*)> attachedSheet;
        std::function<void(Window* parent, Window* sheet)> endSheet;
        std::function<void()> terminate;
        // Runs the action on a later turn of the main loop, after `delay` seconds.
        std::function<void(double delay, std::function<void()> action)> nextTurn;
        std::chrono::milliseconds drainTimeout{1000};
        std::function<Instant()> now;
    };

    explicit QuitCoordinator(Platform platform)
        : m_platform(std::move(platform))
    {
    }

    bool isDraining() const { return m_drainDeadline.has_value(); }

    // The application's own quit command.
    void requestQuit()
    {
        if (isDraining() || m_didRequestTermination)
            return;
        if (firstWindowWithSheet()) {
            beginDrain();
            return;
        }
        callTerminating(m_platform.terminate);
    }

    // The system's request: true when `reply` answers it later, false when the
    // application may terminate now.
    bool shouldDeferTermination(std::function<void(bool)> reply)
    {
        if (isDraining()) {
            m_systemReply = std::move(reply);
            return true;
        }
        if (!firstWindowWithSheet())
            return false;
        m_systemReply = std::move(reply);
        beginDrain();
        return true;
    }

    void drain(double delay)
    {
        for (Window* window : m_platform.windows())
            endSheets(window);
        m_platform.nextTurn(delay, [alive = std::weak_ptr<Alive>(m_alive), this] {
            if (alive.lock())
                checkSheets();
        });
    }

    void endSheets(Window* window)
    {
        Window* sheet = m_platform.attachedSheet(window);
        while (sheet) {
            endSheets(sheet);
            if (m_platform.attachedSheet(sheet) || m_endingSheets.contains(sheet))
                return;
            m_endingSheets.insert(sheet);
            m_platform.endSheet(window, sheet);
            if (m_platform.attachedSheet(window) != sheet)
                m_endingSheets.remove(sheet);
            sheet = m_platform.attachedSheet(window);
        }
    }

    void checkSheets()
    {
        if (!isDraining())
            return;
        if (!firstWindowWithSheet()) {
            finish(true);
            return;
        }
        if (m_platform.now() < *m_drainDeadline) {
            drain(kRecheckDelay);
            return;
        }
        m_logger.error("Quit cancelled because a sheet remained attached");
        finish(false);
    }

    void finish(bool terminate)
    {
        m_endingSheets.clear();
        m_drainDeadline.reset();
        std::function<void(bool)> reply = std::exchange(m_systemReply, nullptr);
        if (reply)
            callTerminating([&reply, terminate] { reply(terminate); });
        else if (terminate)
            callTerminating(m_platform.terminate);
    }

private:
    struct Alive {};
    static constexpr double kRecheckDelay = 0.05;

    Window* firstWindowWithSheet() const
    {
        for (Window* window : m_platform.windows()) {
            if (m_platform.attachedSheet(window))
                return window;
        }
        return nullptr;
    }

    void beginDrain()
    {
        m_drainDeadline = m_platform.now() + m_platform.drainTimeout;
        drain(0);
    }

    // Quit requests that arrive while terminating or answering are ignored.
    void callTerminating(const std::function<void()>& call)
    {
        m_didRequestTermination = true;
        call();
        m_didRequestTermination = false;
    }

    Platform m_platform;
    Logger m_logger{QStringLiteral("Lifecycle")};
    std::optional<Instant> m_drainDeadline;
    bool m_didRequestTermination = false;
    std::function<void(bool)> m_systemReply;
    QSet<Window*> m_endingSheets;
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();
};

} // namespace lv
