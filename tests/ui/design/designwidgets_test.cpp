/*
 * Drives the folder panel and the same-folder alert as a user would, with real Qt windows. Each
 * question is spawned as a task, the test waits for its window and answers it, and the task's
 * result is then compared. The choice of the folder to open in is tested apart, since it needs no
 * window. The last test covers a box that closes without an answer.
 */
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"

#include "platform/async/spawn.h"
#include "platform/core/error.h"
#include "support/asynctest.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lv {
namespace {

// ASSERT_TRUE may only be used in a function returning void, so callers read the window again
// after this returns instead of getting it from here.
void waitFor(const std::function<bool()>& done)
{
    ASSERT_TRUE(test::detail::spinUntil(done, QDeadlineTimer(test::defaultRunDeadline)));
}

// Starts the question, lets the test answer the open window, and returns the answer.
template <class T, class Open, class Answer>
T answered(Open open, Answer answer)
{
    // The order matters: the task has to be under way before answer() can find a window, and
    // answer() has to close that window before run() can get a result. T is named by the caller
    // because no argument reveals it.
    TaskHandle<T> handle = spawn(std::move(open));
    answer();
    return test::run(handle.value());
}

TEST(WidgetFolderPanelTest, AcceptedGivesTheChosenFolderAndCancelledGivesNone)
{
    QTemporaryDir temporary;
    const QString folder = QDir::cleanPath(temporary.filePath(QStringLiteral("Backups")));
    ASSERT_TRUE(QDir().mkpath(folder));
    WidgetFolderPanel panel;
    const auto open = [&] { return panel.chooseFolder(folder); };

    const auto chosen = answered<std::optional<QString>>(open, [&] {
        waitFor([&] { return panel.openDialog() && panel.openDialog()->isVisible(); });
        QFileDialog* dialog = panel.openDialog();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose Export Folder"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        // The dialog opens in the parent of the folder in use, so that the folder itself can be
        // seen and picked. Both paths are cleaned, so a difference in spelling alone does not fail
        // the test.
        EXPECT_EQ(QDir::cleanPath(dialog->directory().absolutePath()), QDir::cleanPath(temporary.path()));
        EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
        bool hasMessage = false;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            hasMessage |= label->text() == FolderPanel::message();
        EXPECT_TRUE(hasMessage);
        dialog->setDirectory(folder);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(chosen, folder) << chosen.value_or(QStringLiteral("none")).toStdString();

    // The same panel is asked a second time, which also shows that an earlier answer does not leak
    // into a cancelled question.
    const auto cancelled = answered<std::optional<QString>>(open, [&] {
        waitFor([&] { return panel.openDialog() && panel.openDialog()->isVisible(); });
        panel.openDialog()->reject();
    });
    EXPECT_EQ(cancelled, std::nullopt);
}

TEST(WidgetFolderPanelTest, OpensBesideTheFolderInUseElseInPicturesElseAtHome)
{
    QTemporaryDir temporary;
    const QString pictures = temporary.filePath(QStringLiteral("Pictures"));
    const QString drive = temporary.filePath(QStringLiteral("Drive"));
    ASSERT_TRUE(QDir().mkpath(pictures) && QDir().mkpath(drive));
    const QString home = temporary.path();
    // Never created, so it stands for a drive or a Pictures folder that is missing.
    const QString gone = temporary.filePath(QStringLiteral("Gone"));
    const struct {
        const char* name;
        std::optional<QString> current;
        QString pictures;
        QString expected;
    } cases[] = {
        {"folder in use", drive + QStringLiteral("/Backups"), pictures, drive},
        {"folder in use on a drive that is gone", gone + QStringLiteral("/Backups"), pictures, pictures},
        {"no folder yet", std::nullopt, pictures, pictures},
        {"no Pictures folder", std::nullopt, gone, home},
    };
    // It is the parent of the folder in use that has to exist: Drive/Backups was never made, yet
    // the first case gives Drive. With Gone/Backups the parent is missing too and Pictures is
    // taken, and when Pictures is also missing the result is home.
    for (const auto& c : cases)
        EXPECT_EQ(WidgetFolderPanel::startFolder(c.current, c.pictures, home), c.expected) << c.name;
}

TEST(WidgetSameFolderAlertTest, OnlySameFolderContinuesTheDestination)
{
    WidgetSameFolderAlert alert;
    const QString folder = QStringLiteral("/media/u/Backup/Photos");
    const auto open = [&] { return alert.askIfSameFolder(folder); };
    const auto clicking = [&](const QString& text) {
        // The text is captured by value because the returned function runs after clicking() has
        // returned, when its reference parameter may no longer be valid.
        return [&alert, text] {
            waitFor([&] { return alert.openBox() && alert.openBox()->isVisible(); });
            for (QAbstractButton* button : alert.openBox()->buttons()) {
                if (button->text() == text)
                    button->click();
            }
        };
    };

    const auto first = answered<FolderSelectionDecision>(open, [&] {
        waitFor([&] { return alert.openBox() && alert.openBox()->isVisible(); });
        QMessageBox* box = alert.openBox();
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(), QStringLiteral("Is this your previous backup folder?"));
        // Only the last part of the path, "Photos", is named in the question.
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("whether \u201CPhotos\u201D is the same one.\n\n")));
        const QList<QAbstractButton*> buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(box->buttonRole(buttons[0]), QMessageBox::AcceptRole);
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("Same Folder"));
        EXPECT_EQ(buttons[1]->text(), QStringLiteral("New Folder"));
        // Looked up by position here, after the checks above have fixed the order; clicking()
        // finds its button by text.
        buttons[0]->click();
    });
    EXPECT_EQ(first, FolderSelectionDecision::sameDestination);
    EXPECT_EQ(answered<FolderSelectionDecision>(open, clicking(QStringLiteral("New Folder"))),
              FolderSelectionDecision::newDestination);
    const auto escaped = answered<FolderSelectionDecision>(open, [&] {
        waitFor([&] { return alert.openBox() && alert.openBox()->isVisible(); });
        QTest::keyClick(alert.openBox(), Qt::Key_Escape);
    });
    // Escape counts as "New Folder", so dismissing the box never continues the old destination.
    EXPECT_EQ(escaped, FolderSelectionDecision::newDestination);
}

// A quit ends every open box with done(0), which no button answers.
TEST(WidgetSameFolderAlertTest, ABoxEndedWithoutAClickLeavesTheQuestionUnanswered)
{
    WidgetSameFolderAlert alert;
    const QString folder = QStringLiteral("/media/u/Backup/Photos");
    // The lambda holds references to alert and folder, which both outlive the task's run below.
    // The handle is kept here because its value is expected to throw instead of giving a decision.
    TaskHandle<FolderSelectionDecision> asking = spawn([&alert, &folder] { return alert.askIfSameFolder(folder); });
    waitFor([&] { return alert.openBox() && alert.openBox()->isVisible(); });
    alert.openBox()->done(0);
    // Unlike Escape, this must not turn into either decision: the question ends as cancelled and
    // the error reaches whoever awaits it.
    EXPECT_THROW(test::run(asking.value()), CancellationError);
}

} // namespace
} // namespace lv
