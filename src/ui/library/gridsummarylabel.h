#pragma once

#include "model/records/monthstatussummary.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace lv {

class SymbolView;

// The one line above a grid: how many of its assets are exported, or what is
// still loading. Presentation first, so that it is tested without widgets.
class GridSummaryLabel : public QWidget {
    Q_OBJECT

public:
    struct Presentation {
        enum class Tone { secondary, orange, green };
        QString text;
        // Empty: the text stands alone.
        QString symbol;
        Tone tone = Tone::secondary;

        // The assets loaded so far: "N photos".
        static Presentation loading(qint64 count);
        static Presentation loadingHistory();
        static Presentation of(const MonthStatusSummary& summary);
        friend bool operator==(const Presentation&, const Presentation&) = default;
    };

    explicit GridSummaryLabel(QWidget* parent = nullptr);

    const Presentation& presentation() const { return m_presentation; }
    void present(const Presentation& presentation);
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSymbolAndTone();
    void showText();

    Presentation m_presentation;
    SymbolView* m_symbol;
    QLabel* m_text;
};

} // namespace lv
