#pragma once

#include <QFrame>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace lv {

class AccessibilitySettings;
class SymbolView;

// The container of grouped content: an optional header (a symbol and a title, in the
// headline style), then the content, on the panel surface with rounded corners. It
// fills the width it is given.
class LVCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int kSpacing = 12;
    // The object name of the header, which is announced as a heading.
    static constexpr auto kHeaderName = "lvcard-header";
    static constexpr int kPadding = 16;
    static constexpr qreal kCornerRadius = 16;

    // `settings` must outlive the card.
    LVCard(const AccessibilitySettings& settings, std::optional<QString> title = std::nullopt,
           std::optional<QString> systemImage = std::nullopt, QWidget* parent = nullptr);

    // Content goes below the header, in order.
    void addContent(QWidget* widget);
    QVBoxLayout* contentLayout() const { return m_layout; }
    // Absent without a title.
    QLabel* header() const { return m_header; }
    SymbolView* headerSymbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const AccessibilitySettings& m_settings;
    QVBoxLayout* m_layout;
    QLabel* m_header = nullptr;
    SymbolView* m_symbol = nullptr;
};

} // namespace lv
