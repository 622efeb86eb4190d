/*
 * Checks that a quit closes open dialogs before it terminates, using real Qt widgets. Most tests
 * take the closures from LumvaleQuitDelegate::platform(), swap the clock and the turn scheduler
 * for hand-driven ones, give them to a QuitCoordinator and run the queued turns until none is
 * left. The test with the replace question keeps the real closures because it needs a live event
 * loop, and the last test drives a LumvaleQuitDelegate itself. The replaced closures capture the
 * fixture, so a coordinator must not outlive it.
 */
#include "ui/shell/lumvalequitdelegate.h"

#include "platform/async/spawn.h"
#include "platform/async/yieldtoeventloop.h"
#include "support/asynctest.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

namespace lv::test {
namespace {

// A sheet that refuses to be ended.
class StubbornDialog : public QDialog {
public:
    using QDialog::QDialog;
    // QDialog's accept(), reject() and close() all end in done(). Without the base call the dialog
    // stays visible and never sends finished().
    void done(int) override { ++asked; }
    int asked = 0;
};

// open() makes the dialog window-modal and returns at once, where exec() would block the test.
// `parent` counts only when no `sheet` is given; a given sheet keeps the parent it was built with.
QDialog* openSheet(QWidget* parent, QDialog* sheet = nullptr)
{
    QDialog* dialog = sheet ? sheet : new QDialog(parent);
    dialog->open();
    return dialog;
}

class LumvaleQuitDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { window.show(); }

    // The application's platform closures, with time and turns under the test's control.
    QuitCoordinator<QWidget> coordinatorOverTheWindows()
    {
        QuitCoordinator<QWidget>::Platform platform = LumvaleQuitDelegate::platform([this] { ++terminations; });
        platform.now = [this] { return now; };
        // A turn is only stored here, so nothing runs until runTurns() is called.
        platform.nextTurn = [this](double delay, std::function<void()> action) {
            turns.push_back({delay, std::move(action)});
        };
        return QuitCoordinator<QWidget>(std::move(platform));
    }
    void runTurns()
    {
        // An action may queue further turns, so the queue is checked anew each round, and the
        // front entry is moved out and popped before its action runs.
        while (!turns.empty()) {
            auto [delay, action] = std::move(turns.front());
            turns.pop_front();
            // The delay is in seconds, so 0.05 moves the clock on by 50 ms; parts of a millisecond
            // are cut off. The clock moves first so that the action already sees the later time.
            now += std::chrono::milliseconds(qint64(delay * 1000));
            action();
        }
    }

    QMainWindow window;
    int terminations = 0;
    std::chrono::steady_clock::time_point now{};
    // Turns run in the order they were queued, whatever their delays, and the delays add up on
    // `now`.
    std::deque<std::pair<double, std::function<void()>>> turns;
};

TEST_F(LumvaleQuitDelegateTest, WindowModalDialogsAreTheSheetsAndTheInnerOneEndsFirst)
{
    QDialog* outer = openSheet(&window);
    QDialog* inner = openSheet(outer);
    QList<QObject*> finishedOrder;
    for (QDialog* dialog : {outer, inner})
        QObject::connect(dialog, &QDialog::finished, [&finishedOrder, dialog] { finishedOrder << dialog; });
    const QuitCoordinator<QWidget>::Platform platform = LumvaleQuitDelegate::platform([] {});
    // Each dialog is the sheet of its direct parent: asking the window gives `outer`, not the
    // innermost dialog.
    EXPECT_EQ(platform.attachedSheet(&window), outer);
    EXPECT_EQ(platform.attachedSheet(outer), inner);

    QuitCoordinator<QWidget> coordinator = coordinatorOverTheWindows();
    coordinator.requestQuit();
    runTurns();
    EXPECT_EQ(finishedOrder, (QList<QObject*>{inner, outer}));
    EXPECT_EQ(terminations, 1);
}

TEST_F(LumvaleQuitDelegateTest, ASheetOfAnInnerWidgetIsFoundThroughItsWindow)
{
    auto* inner = new QWidget;
    window.setCentralWidget(inner);
    // The sheet's parent is two levels below the window, so comparing the parent with the window
    // directly would miss it.
    auto* nested = new QWidget(inner);
    QDialog* sheet = openSheet(nested);
    const QuitCoordinator<QWidget>::Platform platform = LumvaleQuitDelegate::platform([] {});
    EXPECT_EQ(platform.attachedSheet(&window), sheet);
    // A sheet with nothing on top of it reports null, which marks the innermost one.
    EXPECT_EQ(platform.attachedSheet(sheet), nullptr);

    QuitCoordinator<QWidget> coordinator = coordinatorOverTheWindows();
    coordinator.requestQuit();
    runTurns();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(terminations, 1);
}

// A save dialog asks over an existing name in a box of its own, run in a nested event
// loop inside the dialog's accept(). The quit ends that box first, and the dialog only
// once the box's loop has returned: ending it earlier would destroy the box under it.
TEST(LumvaleQuitDelegateNestedBoxTest, ASaveDialogsReplaceQuestionEndsBeforeTheDialog)
{
    QTemporaryDir folder;
    const QString existing = folder.filePath(u"report.txt"_qs);
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();

    // On the heap because the termination closure deletes it, and the dialog goes with it as its
    // child.
    auto* window = new QMainWindow;
    window->show();
    auto* dialog = new QFileDialog(window, u"Save Diagnostic Report"_qs);
    // Only Qt's own dialog asks with a QMessageBox that the test can find; a native one would not
    // show up among the widgets.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(folder.path());
    dialog->selectFile(existing);
    dialog->open();
    int selected = 0;
    QObject::connect(dialog, &QFileDialog::fileSelected, [&selected] { ++selected; });
    bool boxAliveWhenDialogEnded = false;
    // finished() is sent while the dialog still exists, so its children can still be searched
    // here.
    QObject::connect(dialog, &QDialog::finished, [dialog, &boxAliveWhenDialogEnded] {
        boxAliveWhenDialogEnded = !dialog->findChildren<QMessageBox*>().isEmpty();
    });
    // Starts as true so that the check below also fails if the termination closure never runs.
    bool boxShownAtTermination = true;
    int terminations = 0;
    QuitCoordinator<QWidget> coordinator(LumvaleQuitDelegate::platform([&] {
        ++terminations;
        boxShownAtTermination = QApplication::activeModalWidget() != nullptr
            && qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // As the application does at quit: its windows go.
        delete window;
    }));
    // The quit arrives while the replace question is up.
    QTimer asking;
    // A timer has to look for the box, because the accept() call below does not return while the
    // box is up.
    QObject::connect(&asking, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped first, so that a later tick cannot request the quit again while the box is
            // still closing.
            asking.stop();
            coordinator.requestQuit();
        }
    });
    asking.start(10);
    // QFileDialog makes accept() protected, so it is called by name through the meta-object. On
    // the same thread the call is direct and returns once the box's nested loop has ended.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_TRUE(test::detail::spinUntil([&] { return terminations == 1; }, QDeadlineTimer(test::defaultRunDeadline)));
    EXPECT_FALSE(boxAliveWhenDialogEnded);
    EXPECT_FALSE(boxShownAtTermination);
    // The question was never answered with yes, so no file counts as chosen.
    EXPECT_EQ(selected, 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "kept");
}

TEST_F(LumvaleQuitDelegateTest, ASheetThatNeverClosesCancelsTheSystemsRequestAfterOneSecond)
{
    auto* stubborn = new StubbornDialog(&window);
    openSheet(&window, stubborn);
    QuitCoordinator<QWidget> coordinator = coordinatorOverTheWindows();
    // Empty until the callback runs, which tells a missing answer apart from a refusal.
    std::optional<bool> reply;
    const auto start = now;
    EXPECT_TRUE(coordinator.shouldDeferTermination([&reply](bool answer) { reply = answer; }));
    runTurns();
    EXPECT_EQ(reply, false);
    // Measured on the test's clock, so the test takes no real second. The upper bound leaves less
    // than 100 ms for the last turn to overshoot.
    EXPECT_GE(now - start, std::chrono::seconds(1));
    EXPECT_LT(now - start, std::chrono::milliseconds(1100));
    // The sheet is asked to close once, however many turns pass while waiting for it.
    EXPECT_EQ(stubborn->asked, 1);
    EXPECT_EQ(terminations, 0);
}

TEST_F(LumvaleQuitDelegateTest, TerminationPreparesOnceAndIgnoresRequestsMeanwhile)
{
    int preparations = 0;
    bool release = false;
    // The coroutine reads `release` and `preparations` by reference; both are declared before the
    // delegate and so outlive it.
    LumvaleQuitDelegate delegate([&]() -> Task<void> {
        ++preparations;
        while (!release) {
            Task<void> yielding = yieldToEventLoop();
            co_await std::move(yielding);
        }
    });
    int prepared = 0;
    QObject::connect(&delegate, &LumvaleQuitDelegate::terminationPrepared, [&prepared] { ++prepared; });
    // Both routes are used, and the system's one twice, before the preparation may finish: the
    // three requests must share one run.
    delegate.systemRequestedTermination();
    delegate.requestQuit();
    delegate.systemRequestedTermination();
    ASSERT_TRUE(detail::spinUntil([&preparations] { return preparations == 1; }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_TRUE(delegate.isTerminating());
    EXPECT_EQ(preparations, 1);
    // The signal must wait for the preparation task to finish, not just to start.
    EXPECT_EQ(prepared, 0);
    release = true;
    EXPECT_TRUE(detail::spinUntil([&prepared] { return prepared == 1; }, QDeadlineTimer(lv::test::defaultRunDeadline)));
}

} // namespace
} // namespace lv::test
