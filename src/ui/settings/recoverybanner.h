#pragma once

#include <QWidget>

class QPushButton;

namespace lv {

// The orange banner of a destination problem that holds Auto Export back: a
// symbol, a title, a message and a button at the trailing edge.
class RecoveryBanner : public QWidget {
    Q_OBJECT

public:
    QPushButton* button() const { return m_button; }

signals:
    void tapped();

protected:
    RecoveryBanner(const QString& symbol, const QString& title, const QString& message, const QString& button,
                   QWidget* parent);

    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_button = nullptr;
};

} // namespace lv
