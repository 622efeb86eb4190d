#include "ui/shell/screenshotcapture.h"

#include <QPixmap>

namespace lv {

namespace {

std::optional<QString> valueOf(const QStringList& arguments, const QString& prefix)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    }
    return std::nullopt;
}

} // namespace

std::optional<ScreenshotCapture::Request> ScreenshotCapture::request(const QStringList& arguments)
{
    const std::optional<QString> path = valueOf(arguments, QString::fromLatin1(kCapturePrefix));
    if (!path || path->isEmpty())
        return std::nullopt;
    return Request{*path, valueOf(arguments, QString::fromLatin1(kScenePrefix)).value_or(QStringLiteral("main"))};
}

ScreenshotCapture::ScreenshotCapture(QString path, QWidget* target, std::function<bool()> settled, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_target(target)
    , m_settled(std::move(settled))
{
    m_poll.setInterval(50);
    connect(&m_poll, &QTimer::timeout, this, &ScreenshotCapture::check);
    m_bound.setSingleShot(true);
    m_bound.setInterval(kSettleBoundMs);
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
    m_settledChecks = m_target && m_target->isVisible() && m_settled() ? m_settledChecks + 1 : 0;
    if (m_settledChecks >= 2)
        emit finished(capture());
}

bool ScreenshotCapture::capture()
{
    if (m_done)
        return false;
    m_done = true;
    m_poll.stop();
    m_bound.stop();
    return m_target && m_target->grab().save(m_path, "PNG");
}

} // namespace lv
