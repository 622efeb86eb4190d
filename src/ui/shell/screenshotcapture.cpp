/*
 * Decides from the command line whether a screenshot is wanted, then waits for a window to settle
 * and saves it as a PNG. After start(), a repeating timer counts consecutive good checks while a
 * single-shot timer sets the deadline; whichever gets there first captures and emits finished().
 * Capturing works once per object.
 */
#include "ui/shell/screenshotcapture.h"

#include "app/appcomposition.h"

#include <QPixmap>

namespace lv {

namespace {

std::optional<QString> valueOf(const QStringList& arguments, const QString& prefix)
{
    // The first match wins. An argument that is just the prefix gives an empty string, not
    // nullopt: it can still be refused, but request() ignores it.
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    }
    return std::nullopt;
}

} // namespace

bool ScreenshotCapture::isRefused(const QStringList& arguments)
{
    if (!valueOf(arguments, QString::fromLatin1(kCapturePrefix)))
        return false;
    return !arguments.contains(QString::fromLatin1(AppComposition::kScreenshotModeArgument))
        && !arguments.contains(QString::fromLatin1(kProfileScreenshotModeArgument));
}

std::optional<ScreenshotCapture::Request> ScreenshotCapture::request(const QStringList& arguments)
{
    const std::optional<QString> path = valueOf(arguments, QString::fromLatin1(kCapturePrefix));
    if (!path || path->isEmpty() || isRefused(arguments))
        return std::nullopt;
    return Request{*path, valueOf(arguments, QString::fromLatin1(kScenePrefix)).value_or(QStringLiteral("main"))};
}

// Holds the widget through a QPointer, so a target deleted during the wait reads as null instead
// of dangling.
ScreenshotCapture::ScreenshotCapture(QString path, QWidget* target, std::function<bool()> settled, QObject* parent)
    : ScreenshotCapture(std::move(path), [target = QPointer(target)]() -> QWidget* { return target; },
                        std::move(settled), 2, kSettleBoundMs, parent)
{
}

ScreenshotCapture::ScreenshotCapture(QString path, std::function<QWidget*()> target, std::function<bool()> settled,
                                     int requiredChecks, int boundMs, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_target(std::move(target))
    , m_settled(std::move(settled))
    , m_requiredChecks(requiredChecks)
{
    m_poll.setInterval(50);
    connect(&m_poll, &QTimer::timeout, this, &ScreenshotCapture::check);
    m_bound.setSingleShot(true);
    m_bound.setInterval(boundMs);
    connect(&m_bound, &QTimer::timeout, this, [this] { emit finished(capture()); });
}

void ScreenshotCapture::start()
{
    m_poll.start();
    m_bound.start();
}

void ScreenshotCapture::check()
{
    // Settled on two checks in a row: a layout applied at the first has been painted by the second.
    // The scene is asked first: it may bring up the target itself.
    const bool settled = m_settled();
    const QWidget* target = m_target();
    // One bad check resets the count to 0. With 2 required and a 50 ms interval, the settled grab
    // comes about 100 ms after start() at the earliest.
    m_settledChecks = settled && target && target->isVisible() ? m_settledChecks + 1 : 0;
    if (m_settledChecks >= m_requiredChecks)
        emit finished(capture());
}

bool ScreenshotCapture::capture()
{
    if (m_done)
        return false;
    // Once set, later calls return false without writing; stopping both timers keeps a second
    // finished() from being emitted.
    m_done = true;
    m_poll.stop();
    m_bound.stop();
    if (m_grab)
        return m_grab().save(m_path, "PNG");
    QWidget* target = m_target();
    return target && target->grab().save(m_path, "PNG");
}

} // namespace lv
