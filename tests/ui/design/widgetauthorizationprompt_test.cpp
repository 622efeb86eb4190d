/*
 * Puts the photo access question in a real message box on a real window and checks how the ask
 * ends: with the answer of the clicked button, or cancelled when the box closes without a click or
 * its window goes. A test starts the ask as a task, lets the event loop settle until the box is
 * up, acts on the box, then runs the task to its end. The task writes its result into an Outcome
 * that the test owns.
 */
#include "ui/design/widgetauthorizationprompt.h"

#include "platform/async/spawn.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/photolibraryauthorization.h"
#include "support/asynctest.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lv {
namespace {

// The ask's outcome: the answer, or that it ended cancelled.
struct Outcome {
    std::optional<bool> granted;
    bool cancelled = false;
};

class WidgetAuthorizationPromptTest : public ::testing::Test {
protected:
    WidgetAuthorizationPromptTest() { window->show(); }

    // The task keeps a reference to outcome and to this fixture, so both must outlive it.
    // Cancellation is caught here, so the task itself ends normally and the test reads the flag
    // instead.
    TaskHandle<void> ask(Outcome& outcome)
    {
        return spawn([this, &outcome]() -> Task<void> {
            try {
                outcome.granted = co_await prompt.askForAccess(QStringLiteral("/photos"));
            } catch (const CancellationError&) {
                outcome.cancelled = true;
            }
        });
    }

    // The box, once the asking task has started; null when none is open.
    QMessageBox* openBox()
    {
        test::settle();
        QMessageBox* box = prompt.openBox();
        return box && box->isVisible() ? box : nullptr;
    }

    QPushButton* button(QMessageBox& box, const QString& text)
    {
        // QMessageBox hands out its buttons as QAbstractButton, so the match is cast; no match, or
        // one that is not a push button, gives null.
        for (QAbstractButton* candidate : box.buttons()) {
            if (candidate->text() == text)
                return qobject_cast<QPushButton*>(candidate);
        }
        return nullptr;
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The prompt gets a callable rather than a pointer, so it reads the window's current value,
    // which is null after reset().
    WidgetAuthorizationPrompt prompt{[this] { return window.get(); }};
};

TEST_F(WidgetAuthorizationPromptTest, TheAnswerIsTheButtonClicked)
{
    const struct {
        QString button;
        bool granted;
    } cases[] = {{WidgetAuthorizationPrompt::allowButtonText(), true},
                 {WidgetAuthorizationPrompt::denyButtonText(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        Outcome outcome;
        const TaskHandle<void> asking = ask(outcome);
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->parentWidget(), window.get());
        QPushButton* clicked = button(*box, c.button);
        ASSERT_NE(clicked, nullptr);
        clicked->click();
        test::run(asking.value());
        EXPECT_EQ(outcome.granted, c.granted);
        EXPECT_FALSE(outcome.cancelled);
    }
}

// A quit ends every open box with done(0): nothing is stored, so the next launch asks again.
TEST_F(WidgetAuthorizationPromptTest, ABoxEndedWithoutAClickStoresNoAnswer)
{
    InMemoryUserDefaults defaults;
    auto widgetPrompt = std::make_unique<WidgetAuthorizationPrompt>([this] { return window.get(); });
    // Taken before the move below; moving the unique_ptr passes on the pointer and leaves the
    // object in place, so the reference stays good while authorization owns it.
    WidgetAuthorizationPrompt& shown = *widgetPrompt;
    QTemporaryDir library;
    PhotoLibraryAuthorization authorization(library.path(), defaults, std::move(widgetPrompt));
    TaskHandle<AuthorizationStatus> asking = spawn([&authorization] { return authorization.requestAuthorization(); });
    test::settle();
    ASSERT_TRUE(shown.openBox() && shown.openBox()->isVisible());
    shown.openBox()->done(0);
    EXPECT_THROW(test::run(asking.value()), CancellationError);
    EXPECT_FALSE(defaults.contains(PhotoLibraryAuthorization::kDefaultsKey));
    EXPECT_EQ(authorization.authorizationStatus(), AuthorizationStatus::notDetermined);
}

// As at quit: the window goes with the box still open.
TEST_F(WidgetAuthorizationPromptTest, ABoxThatGoesUnansweredWithItsWindowEndsTheAskCancelled)
{
    Outcome outcome;
    const TaskHandle<void> asking = ask(outcome);
    ASSERT_NE(openBox(), nullptr);
    // The box is a Qt child of the window and is deleted with it, so the ask has to end without
    // any button or done() call.
    window.reset();
    test::run(asking.value());
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.granted, std::nullopt);
}

} // namespace
} // namespace lv
