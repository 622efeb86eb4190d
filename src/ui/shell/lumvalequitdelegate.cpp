#include "ui/shell/lumvalequitdelegate.h"

#include "platform/async/spawn.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace lv {

namespace {

// Set on a box run in a nested event loop once the quit has ended it.
constexpr auto kEndedInItsOwnLoop = "lumvale.endedInItsOwnLoop";

// A sheet is an open modal dialog. A box that a dialog runs in a nested event loop
// (a file dialog's "replace it?" question) stays its dialog's sheet after it was ended,
// until its loop has returned and it is gone: the dialog below may only be ended then,
// or the box would be destroyed under its own loop.
bool isOpenOrStillRunning(const QDialog& dialog)
{
    if (dialog.windowModality() == Qt::NonModal)
        return false;
    return dialog.isVisible()
        || (dialog.windowModality() == Qt::ApplicationModal && dialog.property(kEndedInItsOwnLoop).toBool());
}

} // namespace

LumvaleQuitDelegate::LumvaleQuitDelegate(PrepareForTermination prepare, QObject* parent)
    : QObject(parent)
    , m_prepare(std::move(prepare))
    , m_coordinator(platform([this] { terminate(); }))
{
}

QuitCoordinator<QWidget>::Platform LumvaleQuitDelegate::platform(std::function<void()> terminate)
{
    QuitCoordinator<QWidget>::Platform platform;
    platform.windows = [] {
        QList<QWidget*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->parentWidget() && widget->isVisible())
                windows.append(widget);
        }
        return windows;
    };
    platform.attachedSheet = [](QWidget* window) -> QWidget* {
        for (QDialog* dialog : window->findChildren<QDialog*>()) {
            const QWidget* parent = dialog->parentWidget();
            if (parent && parent->window() == window && isOpenOrStillRunning(*dialog))
                return dialog;
        }
        return nullptr;
    };
    platform.endSheet = [](QWidget*, QWidget* sheet) {
        auto* dialog = qobject_cast<QDialog*>(sheet);
        if (!dialog)
            return;
        if (dialog->windowModality() == Qt::ApplicationModal)
            dialog->setProperty(kEndedInItsOwnLoop, true);
        dialog->done(0);
    };
    platform.terminate = std::move(terminate);
    platform.nextTurn = [](double delay, std::function<void()> action) {
        if (delay == 0) {
            QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
            return;
        }
        const int milliseconds = std::isfinite(delay) && delay > 0 ? int(std::lround(delay * 1000)) : 0;
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, qApp, std::move(action));
    };
    platform.now = [] { return std::chrono::steady_clock::now(); };
    return platform;
}

LumvaleQuitDelegate::~LumvaleQuitDelegate()
{
    if (m_termination.isValid())
        m_termination.cancel();
}

void LumvaleQuitDelegate::systemRequestedTermination()
{
    if (m_terminating)
        return;
    const bool deferred = m_coordinator.shouldDeferTermination([self = QPointer(this)](bool terminate) {
        if (self && terminate)
            self->terminate();
    });
    if (!deferred)
        terminate();
}

void LumvaleQuitDelegate::terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    m_termination = spawn([self = QPointer(this)]() -> Task<void> {
        // What the preparation works on goes with the delegate.
        if (!self)
            co_return;
        Task<void> preparing = self->m_prepare();
        co_await std::move(preparing);
        if (self)
            emit self->terminationPrepared();
        QCoreApplication::quit();
    });
}

} // namespace lv
