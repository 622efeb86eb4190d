#include "ui/design/viewtask.h"

namespace lv::detail {

ViewVisibilityFilter::ViewVisibilityFilter(QWidget* view, std::function<void(bool)> shownChanged)
    : m_shownChanged(std::move(shownChanged))
{
    view->installEventFilter(this);
}

bool ViewVisibilityFilter::eventFilter(QObject*, QEvent* event)
{
    // Minimising and restoring the window sends spontaneous ones: the view stays in it.
    if (event->spontaneous())
        return false;
    if (event->type() == QEvent::Show)
        m_shownChanged(true);
    else if (event->type() == QEvent::Hide)
        m_shownChanged(false);
    return false;
}

} // namespace lv::detail
