/*
 * Runs the library tool with unusable arguments and checks that it exits with 1 and prints a
 * message naming the problem. The cases share one library, which is opened at the end to show that
 * none of them left anything behind.
 */
#include "platform/photos/photolibrary.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace lv {
namespace {

struct ToolRun {
    int exitCode = -1;
    QString errors;
};

// Returns -1 unless the tool ended normally within a minute, so a crash or a hang is not mistaken
// for the exit code 1 the cases expect.
ToolRun runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(LUMVALE_LIBRARY_TOOL), arguments);
    if (!tool.waitForFinished(60000))
        return {};
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardError())};
}

TEST(LibraryToolTest, wrongInputFailsWithAClearErrorAndChangesNothing)
{
    QTemporaryDir root;
    const QString library = root.filePath("Photo Library");
    ASSERT_EQ(runTool({"create", library}).exitCode, 0);
    const QString missing = root.filePath("no such folder");
    const struct {
        const char* name;
        QStringList arguments;
        const char* message;
    } cases[] = {
        {"import of a missing folder", {"import", library, missing}, "cannot be read"},
        {"import of a missing folder into an album", {"import", library, missing, "--albums"}, "cannot be read"},
        {"import of a file", {"import", library, library + "/catalog.sqlite"}, "not a folder"},
        {"changes since a word", {"changes", library, "--since", "abc"}, "not \"abc\""},
        {"prune before a negative sequence", {"changes", library, "--prune", "-4"}, "not \"-4\""},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.errors.contains(QLatin1String(c.message))) << c.name << ": " << run.errors.toStdString();
    }
    const auto opened = PhotoLibrary::open(library);
    EXPECT_TRUE(opened->fetchTopLevelUserCollections().isEmpty());
    // Asks for the changes since sequence 0, so any change the failed commands had recorded would
    // be listed here.
    EXPECT_TRUE(opened->fetchPersistentChanges({opened->libraryUuid(), 0}).isEmpty());
}

} // namespace
} // namespace lv
