/*
 * Declares the page widget together with the services it works on. The creator passes references
 * and a skip callback and shows the widget; the page listens to the services itself and starts the
 * intro on its first show. The accessors hand out child widgets that the constructor creates and
 * the page keeps, while actions() gives the current export decision.
 */
#pragma once

#include "platform/async/spawn.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace lv {

class AccessibilitySettings;
class ElidedLabel;
class ExportDestinationManager;
class ExportManager;
class OnboardingExportOptions;
class OnboardingIntroHeader;
class RecordStoreBase;
struct OnboardingExportActions;

// The first-run page: the welcome, the destination folder (step 1), what to
// export (step 2), then "Skip" or the primary button. It fills the main window,
// never lays out below 600 × 640 and scrolls when the window is lower.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{600, 640};

    // Holds references only, so the four objects must outlive the view.
    struct Services {
        ExportDestinationManager& destination;
        ExportManager& exports;
        // The timeline history, whose state decides whether the export can start.
        RecordStoreBase& timelineStore;
        const AccessibilitySettings& accessibility;
    };

    // An empty onSkip makes the Skip button do nothing. With revealsIntro false, showing the page
    // leaves the header as it was built.
    OnboardingView(Services services, bool revealsIntro, std::function<void()> onSkip, QWidget* parent = nullptr);
    ~OnboardingView() override;

    // The type is only forward-declared here, so a caller needs its full definition.
    OnboardingExportActions actions() const;

    OnboardingIntroHeader& header() const { return *m_header; }
    OnboardingExportOptions& options() const { return *m_options; }
    QPushButton* chooseFolderButton() const { return m_chooseFolder; }
    QPushButton* changeFolderButton() const { return m_changeFolder; }
    ElidedLabel* folderName() const { return m_folderName; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* primaryButton() const { return m_primary; }
    QLabel* caption() const { return m_caption; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // The preferred size is 120 pixels above the minimum in both directions.
    QSize sizeHint() const override { return {720, 760}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* stepRow(int number, QWidget* content);
    QWidget* destinationStep();
    QWidget* optionsStep();
    QWidget* actionsRow();
    bool reduceMotion() const;
    void chooseFolder();
    void pressPrimary();
    void refresh();

    Services m_services;
    bool m_revealsIntro;
    std::function<void()> m_onSkip;
    // Set by the show that starts the reveal and not cleared again.
    bool m_introRevealed = false;
    OnboardingIntroHeader* m_header = nullptr;
    OnboardingExportOptions* m_options = nullptr;
    QWidget* m_folderRow = nullptr;
    ElidedLabel* m_folderName = nullptr;
    QPushButton* m_changeFolder = nullptr;
    QPushButton* m_chooseFolder = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_primary = nullptr;
    QLabel* m_caption = nullptr;
    QScrollArea* m_scroll = nullptr;
    // Empty until one of the folder buttons is first clicked.
    std::optional<TaskHandle<void>> m_choosing;
};

} // namespace lv
