#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

// "--screenshot-capture=<png> --screenshot-scene=<name>": once the scene has
// settled (or after the bound), its window is grabbed into the PNG and the
// application quits, with exit code 1 when no PNG was written. Some scenes switch
// Auto Export on, confirm a destination or export, so a capture runs only in
// screenshot mode: "--screenshot-mode" (the made-up library), or
// "--screenshot-mode=profile" over the profile's own library and settings, which
// leaves the composition the production one.
class ScreenshotCapture : public QObject {
    Q_OBJECT

public:
    static constexpr auto kCapturePrefix = "--screenshot-capture=";
    static constexpr auto kScenePrefix = "--screenshot-scene=";
    static constexpr auto kProfileScreenshotModeArgument = "--screenshot-mode=profile";
    static constexpr int kSettleBoundMs = 10'000;

    struct Request {
        QString path;
        QString scene;
    };

    // Absent without a capture argument, or when it is refused; the scene defaults to "main".
    static std::optional<Request> request(const QStringList& arguments);
    // A capture argument outside screenshot mode.
    static bool isRefused(const QStringList& arguments);

    ScreenshotCapture(QString path, QWidget* target, std::function<bool()> settled, QObject* parent = nullptr);
    // A target that may change, settled after `requiredChecks` checks in a row, grabbed after `boundMs` at the latest.
    ScreenshotCapture(QString path, std::function<QWidget*()> target, std::function<bool()> settled,
                      int requiredChecks, int boundMs, QObject* parent = nullptr);

    // What is written in place of the target's own grab.
    void setGrab(std::function<QImage()> grab) { m_grab = std::move(grab); }

    void start();
    // Grabs the target now; false when no PNG was written.
    bool capture();

signals:
    void finished(bool written);

private:
    void check();

    QString m_path;
    std::function<QWidget*()> m_target;
    std::function<bool()> m_settled;
    int m_requiredChecks = 2;
    std::function<QImage()> m_grab;
    QTimer m_poll;
    QTimer m_bound;
    int m_settledChecks = 0;
    bool m_done = false;
};

} // namespace lv
