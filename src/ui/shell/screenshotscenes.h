#pragma once

#include "app/appenvironment.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// The windows a screenshot capture shows instead of the main window, by scene name.
class ScreenshotScenes {
public:
    static constexpr QSize kDefaultSize{1280, 800};

    struct Scene {
        std::unique_ptr<QWidget> window;
        // True once what the window shows has loaded.
        std::function<bool()> isSettled;
        // False for a window shown at its own size, such as a menu.
        bool takesWindowSize = true;
    };

    // Absent for "main" and for a name the table does not hold.
    static std::optional<Scene> make(const QString& name, const AppEnvironment& environment);
};

} // namespace lv
