#pragma once

#include <QString>

#include <memory>

class QMessageBox;

namespace lv {

// A launch that cannot go on says why: on standard error, and in a message box where
// there is a display, so that a user who started Lumvale from the desktop sees it.
class FatalError {
public:
    // False for the platforms that show nothing to anyone (offscreen, minimal).
    static bool hasDisplay(const QString& platformName);
    static std::unique_ptr<QMessageBox> box(const QString& text);
    // Returns once the box, when there is one, was closed. Needs the QApplication.
    static void report(const QString& text);
};

} // namespace lv
