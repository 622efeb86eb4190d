/*
 * Prepares export view tests in which file writes can be held at a gate and let go on demand.
 * SetUp puts the gate around the composition's writer and fills the library before the application
 * starts, then keeps the environment that the accessors read from. A test can start an automatic
 * run, wait until a write is held, and look at the views in the middle of an export. TearDown
 * opens the gate and lets the remaining work end before the members are destroyed.
 */
#pragma once

#include "app/appcore.h"
#include "autoexport/autosyncmanager.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "model/runs/exportruncontext.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"
#include "support/gatedwriter.h"
#include "support/uitestenvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QMessageBox>
#include <QRegularExpression>

#include <memory>

namespace lv::test {

// The views over the application core with the March and April library, a chosen
// destination and the production writer behind a gate.
class ExportViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gate wraps the writer it replaces, so that writer has to be read before the next
        // line overwrites it.
        writer = std::make_shared<GatedWriter>(ui.composition().assetResourceWriter);
        ui.composition().assetResourceWriter = writer;
        ui.addMarchAndApril();
        winter = ui.library.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 1, 5), QTime(12, 0), Qt::UTC)),
                                 .stem = u"Winter"_qs});
        ui.startWithDestination();
        environment = ui.environment();
    }
    void TearDown() override
    {
        // Comes first because a job still held at the gate could not finish, and the waits below
        // would not end as intended.
        writer->open();
        settle();
        // The handle is invalid in tests that never started a run. Otherwise the run is cancelled
        // and awaited, as its lambda holds this fixture.
        if (automaticRun.isValid() && !automaticRun.isFinished()) {
            exports().cancelAutomaticRun();
            run(automaticRun.value());
        }
        ui.waitUntilIdle();
    }

    ExportManager& exports() { return *environment.exportManager; }
    ExportDestinationManager& destination() { return *environment.exportDestinationManager; }
    AutoSyncManager& autoSync() { return *environment.autoSyncManager; }

    // The exported files' paths below the destination, without the history's own files.
    QStringList exportedFiles() const { return namesIn(ui.destinationFiles()).filter(QRegularExpression(u"^\\d{4}/"_qs)); }
    // Until a job waits at the closed gate.
    void waitForGate()
    {
        ASSERT_TRUE(detail::spinUntil([this] { return writer->waitingWrites() >= 1; }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    }
    // Clicks the message box's button of that text.
    static void pressButton(QMessageBox& box, const QString& text)
    {
        // The text must match exactly, including an ampersand that marks a shortcut. Returning
        // right after the click avoids using the button list once the box has reacted.
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == text) {
                button->click();
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no button " << qPrintable(text);
    }
    void startAutomaticRun(ExportRunScope scope = ExportRunScope::timelineFullLibrary())
    {
        ExportRunContext context;
        context.runId = QUuid::createUuid();
        context.source = ExportRunSource::autoSync;
        context.visibility = ExportRunVisibility::background;
        context.scope = std::move(scope);
        // The lambda carries its own copy of the context, since the local one is gone when this
        // method returns. The run is then active but not finished.
        automaticRun = spawn([this, context] { return exports().runExport(context); });
        ASSERT_TRUE(detail::spinUntil([this] { return exports().isAutoSyncRunActive(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    }

    UiTestEnvironment ui;
    QString winter;
    std::shared_ptr<GatedWriter> writer;
    AppEnvironment environment;
    TaskHandle<ExportRunSummary> automaticRun;
};

} // namespace lv::test
