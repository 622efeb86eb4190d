#pragma once

#include <QWidget>

#include <functional>

namespace lv {

// The window a dialog is opened over, asked for when it opens: the active
// main window at that moment. Null opens it as its own window.
using DialogParent = std::function<QWidget*()>;

} // namespace lv
