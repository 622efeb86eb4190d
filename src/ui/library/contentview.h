#pragma once

#include "app/appenvironment.h"
#include "app/focusedactions.h"
#include "persistence/recordstore/recordstorestate.h"
#include "ui/library/authorizationview.h"
#include "ui/library/libraryrootview.h"
#include "ui/settings/onboardingview.h"

#include <QPointer>
#include <QStackedWidget>

namespace lv {

// A main window's content: the photo library access screen until access is
// granted, then the first-run page until onboarding is completed, then the
// library. Only the screen shown exists. Its appearance completes onboarding for
// a user who already has a destination folder or an export history. Main thread.
class ContentView : public QStackedWidget {
    Q_OBJECT

public:
    enum class Screen { access, onboarding, library };
    // What the window root builds the view from; equal inputs change nothing.
    struct Inputs {
        ExportDestinationManager* destinationManager = nullptr;
        ExportRecordStore* recordStore = nullptr;
        RecordStoreState timelineHistoryState = RecordStoreState::unconfigured;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    // The environment's services and `focused` outlive the view.
    ContentView(AppEnvironment environment, Inputs inputs, FocusedActions* focused, QWidget* parent = nullptr);
    ~ContentView() override;

    static Screen screen(bool isAuthorized, bool hasCompletedOnboarding);
    // Whether an appearance completes onboarding: a folder is selected, or a settled history holds records.
    static bool completesOnboarding(bool folderSelected, bool configurationPending, bool holdsRecords);

    const Inputs& inputs() const { return m_inputs; }
    void setInputs(const Inputs& inputs);
    // The library, when shown, has loaded what it shows.
    bool isSettled() const;
    Screen currentScreen() const { return m_screen; }
    AuthorizationView* accessScreen() const { return m_access; }
    OnboardingView* onboarding() const { return m_onboarding; }
    LibraryRootView* library() const { return m_library; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool hasCompletedOnboarding() const;
    bool appearanceCompletesOnboarding() const;
    void completeOnboarding();
    void route();
    void showScreen(Screen screen);
    QWidget* make(Screen screen);

    AppEnvironment m_environment;
    Inputs m_inputs;
    QPointer<FocusedActions> m_focused;
    Screen m_screen = Screen::access;
    QPointer<QWidget> m_page;
    QPointer<AuthorizationView> m_access;
    QPointer<OnboardingView> m_onboarding;
    QPointer<LibraryRootView> m_library;
};

} // namespace lv
