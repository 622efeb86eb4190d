#pragma once

#include "platform/async/spawn.h"
#include "platform/async/task.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

namespace detail {

// Tells a view task when its view is shown and hidden; a minimised window hides nothing.
class ViewVisibilityFilter : public QObject {
public:
    ViewVisibilityFilter(QWidget* view, std::function<void(bool)> shownChanged);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(bool)> m_shownChanged;
};

} // namespace detail

// A view's task identified by a value: it starts when the view is shown (or, while
// shown, when it is given its first key), starts again when the key changes, and is
// cancelled when the view is hidden and when this object goes. The body runs in a
// spawned task on the main thread; after every co_await it must re-check a QPointer
// to whatever it touches, since the view may be gone. Main thread.
template <class Key>
class ViewTask {
public:
    using Body = std::function<Task<void>(Key)>;

    ViewTask(QWidget* view, Body body)
        : m_view(view)
        , m_body(std::move(body))
        , m_filter(view, [this](bool shown) { shown ? start() : cancel(); })
    {
    }
    ViewTask(const ViewTask&) = delete;
    ViewTask& operator=(const ViewTask&) = delete;
    ~ViewTask() { cancel(); }

    // A key equal to the current one changes nothing.
    void setKey(Key key)
    {
        if (m_key == key)
            return;
        m_key = std::move(key);
        cancel();
        if (m_view && m_view->isVisible())
            start();
    }
    const std::optional<Key>& key() const { return m_key; }
    bool isRunning() const { return m_handle.isValid() && !m_handle.isFinished() && !m_handle.isCancelled(); }
    // The task now running, or the last one.
    const TaskHandle<void>& handle() const { return m_handle; }

private:
    void start()
    {
        if (!m_key || isRunning())
            return;
        m_handle = spawn([body = m_body, key = *m_key] { return body(key); });
    }
    void cancel()
    {
        if (m_handle.isValid())
            m_handle.cancel();
    }

    QPointer<QWidget> m_view;
    Body m_body;
    std::optional<Key> m_key;
    TaskHandle<void> m_handle;
    detail::ViewVisibilityFilter m_filter;
};

} // namespace lv
