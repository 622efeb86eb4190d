#pragma once

#include "app/appenvironment.h"
#include "ui/export/importview.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace lv {

class OnboardingView;
class StartPage;
class StartPageModel;

// The root of a main window's content: the onboarding page while it is due
// (photo library access granted, onboarding not completed), else the start page,
// until the library window takes their place. Presents What's New when due.
class MainWindowRoot : public QWidget {
    Q_OBJECT

public:
    explicit MainWindowRoot(AppEnvironment environment, QWidget* parent = nullptr);
    ~MainWindowRoot() override;

    StartPageModel& startPageModel() { return *m_model; }
    StartPage& startPage() { return *m_page; }
    // The onboarding page while it shows.
    OnboardingView* onboarding() const { return m_onboarding; }
    // Nothing is loading any more.
    bool isSettled() const;
    // The import sheet while it is open.
    ImportView* importSheet() const { return m_importSheet; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Each new request of the export manager opens the sheet, unless it is open.
    void presentImportSheet();

    bool onboardingIsDue() const;
    void route();
    void completeOnboarding();

    AppEnvironment m_environment;
    QPointer<ImportView> m_importSheet;
    StartPageModel* m_model = nullptr;
    StartPage* m_page = nullptr;
    OnboardingView* m_onboarding = nullptr;
    QStackedLayout* m_stack = nullptr;
    bool m_presentedWhatsNew = false;
};

} // namespace lv
