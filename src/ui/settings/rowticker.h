#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace lv {

// What makes a timed status row redraw: ticks while the row is shown.
class RowTicker : public QObject {
    Q_OBJECT

public:
    // A ticker of the given period; the production one is a timer.
    using Factory = std::function<std::unique_ptr<RowTicker>(int periodMs)>;
    static Factory timers();

    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void ticked();
};

// A coarse timer: the rows show seconds at the finest.
class TimerRowTicker : public RowTicker {
    Q_OBJECT

public:
    explicit TimerRowTicker(int periodMs);

    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace lv
