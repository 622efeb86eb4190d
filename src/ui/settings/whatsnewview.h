#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lv {

class SymbolView;
class UrlOpener;
class WhatsNewState;

// The sheet that welcomes a first run or tells what changed after an upgrade.
// "Got It" marks the notes seen and closes it.
class WhatsNewView : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{520, 480};

    WhatsNewView(WhatsNewState& state, UrlOpener& opener, QWidget* parent = nullptr);

    bool isFirstRun() const;
    QLabel* title() const { return m_title; }
    QLabel* subtitle() const { return m_subtitle; }
    SymbolView* symbol() const { return m_symbol; }
    QWidget* body() const { return m_body; }
    QPushButton* gotItButton() const { return m_gotIt; }

public slots:
    void accept() override;

private:
    void refresh();
    void fillFirstRun(QVBoxLayout& layout);
    void fillUpdate(QVBoxLayout& layout);
    void fillNotes(QVBoxLayout& layout);
    void addTitledParagraph(QVBoxLayout& layout, const QString& title, const QString& body);

    WhatsNewState& m_state;
    UrlOpener& m_opener;
    SymbolView* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_body = nullptr;
    QPushButton* m_gotIt = nullptr;
};

} // namespace lv
