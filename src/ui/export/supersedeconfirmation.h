#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>

namespace lv {

class ExportManager;

// The question before a manual export while an Auto Export run is active: a
// window-modal message box opened with open(). Its destructive button ends the
// automatic run, if it is still running, and then runs the manual export;
// "Cancel" leaves the run alone.
class SupersedeConfirmation {
public:
    static constexpr auto kTitle = "Auto Export is running";
    static constexpr auto kMessage
        = "Auto Export is currently running. Cancel it and run your manual export instead? Any in-progress file "
          "finishes; any remaining queued items stay pending and Auto Export will resume once your manual run "
          "completes.";

    // "Run " + actionName + " Now" over `parent`'s window; `exports` outlives the box.
    static QMessageBox* open(QWidget* parent, ExportManager& exports, const QString& actionName,
                             std::function<void()> action);
    // Confirmed: the automatic run still active is superseded, then the action runs.
    static void confirm(ExportManager& exports, const std::function<void()>& action);
};

} // namespace lv
