#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace lv {

class AccessibilitySettings;
class AppearTransitionModifier;
class ExportDestinationManager;

// The thin bar that says why exports to the destination cannot run, or that the
// folder was moved, with "Choose Folder…" where choosing it again is the remedy.
// Hidden, and taking no height, while there is nothing to say.
class DestinationStatusBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr auto kObjectName = "destination-status-banner";

    // What the bar draws; it reads nothing else.
    struct Content {
        std::optional<QString> message;
        bool offersFolder = false;
        std::function<void()> chooseFolder;

        // The destination's blocking sentence, else its move notice.
        static Content of(ExportDestinationManager& destination);
    };

    // Follows `destination`; both it and `settings` outlive the banner.
    DestinationStatusBanner(ExportDestinationManager& destination, const AccessibilitySettings& settings,
                            QWidget* parent = nullptr);
    // Draws only what setContent() gives it.
    explicit DestinationStatusBanner(const AccessibilitySettings& settings, QWidget* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return m_content; }
    QString message() const;
    QPushButton* chooseFolderButton() const { return m_chooseFolder; }
    // Entering or leaving with the appear transition.
    bool isTransitioning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ExportDestinationManager* m_destination = nullptr;
    const AccessibilitySettings& m_settings;
    Content m_content;
    QLabel* m_message;
    QPushButton* m_chooseFolder;
    AppearTransitionModifier* m_appear;
};

} // namespace lv
