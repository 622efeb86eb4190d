/*
 * Shows one of three screens in a stacked widget, chosen from two facts: whether the photo library
 * is authorized and whether the onboarding flag is set in the user defaults. Changes to either
 * fact end in route(), which compares the wanted screen with the current one and calls
 * showScreen() on a difference. showScreen() retires the old page and has make() build the next.
 * An appearance may set the flag itself; the flag is only written there, and the change signal
 * brings the new screen.
 */
#include "ui/library/contentview.h"

#include "app/appcore.h"
#include "destination/exportdestinationmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/mainthread.h"
#include "platform/core/userdefaults.h"
#include "records/exportrecordstore.h"
#include "ui/library/authorizationview.h"
#include "ui/library/libraryrootview.h"
#include "ui/settings/onboardingview.h"

#include <QPointer>
#include <QShowEvent>

namespace lv {

namespace {

QString onboardingKey()
{
    return QString::fromLatin1(AppCore::kOnboardingKey);
}

} // namespace

ContentView::ContentView(AppEnvironment environment, Inputs inputs, FocusedActions* focused, QWidget* parent)
    : QStackedWidget(parent)
    , m_environment(std::move(environment))
    , m_inputs(inputs)
    , m_focused(focused)
{
    // A change of access rebuilds the screen on a turn of its own, not inside whatever published it.
    connect(m_environment.photoLibraryManager, &PhotoLibraryManager::isAuthorizedChanged, this, [this] {
        // The view may be destroyed before the posted turn runs, hence the guarded pointer.
        // route() reads the authorization in that turn, so it acts on the state that holds by
        // then.
        postToMainThread([self = QPointer<ContentView>(this)] {
            if (self)
                self->route();
        });
    });
    connect(m_environment.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == onboardingKey())
            route();
    });
    // A window whose appearance completes onboarding opens on the library, not on a first-run
    // page its first show would drop at once.
    showScreen(screen(m_environment.photoLibraryManager->isAuthorized(),
                      hasCompletedOnboarding() || appearanceCompletesOnboarding()));
}

ContentView::~ContentView() = default;

ContentView::Screen ContentView::screen(bool isAuthorized, bool hasCompletedOnboarding)
{
    // Access outranks onboarding: a finished onboarding without access still gives the access
    // screen.
    if (!isAuthorized)
        return Screen::access;
    return hasCompletedOnboarding ? Screen::library : Screen::onboarding;
}

bool ContentView::completesOnboarding(bool folderSelected, bool configurationPending, bool holdsRecords)
{
    // A selected folder is enough even while the history is pending. Records count only once it
    // has settled: (false, true, true) gives false, (false, false, true) gives true.
    return folderSelected || (!configurationPending && holdsRecords);
}

void ContentView::setInputs(const Inputs& inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = inputs;
    // Only the timeline state is handed to a library on show; the two pointers are read when a
    // page is next built or an appearance is judged.
    if (m_library)
        m_library->setTimelineHistoryState(inputs.timelineHistoryState);
}

bool ContentView::isSettled() const
{
    return !m_library || m_library->isSettled();
}

bool ContentView::appearanceCompletesOnboarding() const
{
    // Both input pointers must be set, although they default to null: the constructor already gets
    // here when the flag is unset.
    const ExportRecordStore& records = *m_inputs.recordStore;
    return completesOnboarding(m_inputs.destinationManager->selectedFolderURL().has_value(),
                               records.configurationPending(), !records.storedRecords().isEmpty());
}

bool ContentView::hasCompletedOnboarding() const
{
    return m_environment.defaults->boolValue(onboardingKey());
}

void ContentView::completeOnboarding()
{
    m_environment.defaults->setValue(onboardingKey(), true);
}

void ContentView::route()
{
    const Screen next = screen(m_environment.photoLibraryManager->isAuthorized(), hasCompletedOnboarding());
    if (next != m_screen || !m_page)
        showScreen(next);
}

void ContentView::showScreen(Screen screen)
{
    // The library goes later; what it published goes with the screen.
    if (m_library)
        m_library->withdrawActions();
    if (m_page) {
        // removeWidget() takes the page out of the stack without deleting it. Deletion waits for
        // the event loop because this can run inside a call from that very page: the onboarding
        // page's callback writes the flag that routes here.
        removeWidget(m_page);
        m_page->deleteLater();
    }
    // Cleared by hand, since guarded pointers turn null only when the deferred deletion happens
    // and the accessors would return the outgoing page until then.
    m_access = nullptr;
    m_onboarding = nullptr;
    m_library = nullptr;
    m_screen = screen;
    m_page = make(screen);
    addWidget(m_page);
    setCurrentWidget(m_page);
}

QWidget* ContentView::make(Screen screen)
{
    switch (screen) {
    case Screen::access:
        m_access = new AuthorizationView(*m_environment.photoLibraryManager, this);
        return m_access;
    case Screen::onboarding:
        m_onboarding = new OnboardingView({*m_inputs.destinationManager, *m_environment.exportManager,
                                           *m_inputs.recordStore, *m_environment.accessibility},
                                          true, [this] { completeOnboarding(); }, this);
        return m_onboarding;
    case Screen::library:
        break;
    }
    m_library = new LibraryRootView(m_environment, m_inputs.timelineHistoryState, m_focused, this);
    return m_library;
}

void ContentView::showEvent(QShowEvent* event)
{
    QStackedWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a window restored after minimising,
    // and counts as no new appearance. For the others, route() matters when the constructor opened
    // on the library expecting this appearance to complete onboarding and the folder or records
    // are gone by now.
    if (event->spontaneous() || hasCompletedOnboarding())
        return;
    if (appearanceCompletesOnboarding())
        completeOnboarding();
    else
        route();
}

} // namespace lv
