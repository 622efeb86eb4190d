#pragma once

#include "ui/settings/rowticker.h"

#include <QList>
#include <QPointer>

namespace lv::test {

// Ticks when told; remembers whether its row had it running.
class ManualTicker : public RowTicker {
    Q_OBJECT

public:
    void start() override { running = true; }
    void stop() override { running = false; }
    void tick() { emit ticked(); }

    bool running = false;
};

// Hands out manual tickers by period and keeps them for the test.
struct ManualTickers {
    RowTicker::Factory factory()
    {
        return [this](int periodMs) {
            auto made = std::make_unique<ManualTicker>();
            byPeriod.append({periodMs, made.get()});
            return made;
        };
    }
    ManualTicker* of(int periodMs) const
    {
        for (const auto& [period, ticker] : byPeriod) {
            if (period == periodMs)
                return ticker;
        }
        return nullptr;
    }

    QList<std::pair<int, QPointer<ManualTicker>>> byPeriod;
};

} // namespace lv::test
