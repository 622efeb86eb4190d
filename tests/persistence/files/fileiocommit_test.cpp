/*
 * Checks that an exclusive move brings a staged file to its final name without replacing a file
 * already there. The routes covered are the exclusive rename, a hard link, and an empty
 * reservation followed by a rename. A scripted renamer returns the error numbers that steer the
 * service from one route to the next, and hooks disturb or stop the commit at fixed points. The
 * outcome is read from both files, the error and the FileIO log lines, so the shared log is
 * cleared before each test.
 */
#include "persistence/files/exclusiverenamerefusals.h"
#include "persistence/files/fileioservice.h"
#include "persistence/files/productionfileioservice.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace lv {
namespace {

// Answers rename and link with chosen error numbers; unset answers run the real call.
class ScriptedRenamer : public FileRenamer {
public:
    // An answer replaces the call, so no file is touched: with EINVAL here the source stays where
    // it is and the service has to find another route.
    std::optional<int> renameAnswer;
    std::optional<int> linkAnswer;
    bool supportsExclusive = true;
    // Counts scripted and real calls alike. It is mutable because the interface method is const,
    // and the hook in the table test reads it to tell how far the commit has come.
    mutable int renameCalls = 0;

    int renameExclusively(const QString& source, const QString& destination) const override
    {
        ++renameCalls;
        return renameAnswer ? *renameAnswer : sys::renameNoReplace(source, destination);
    }
    int link(const QString& source, const QString& destination) const override
    {
        return linkAnswer ? *linkAnswer : sys::hardLink(source, destination);
    }
    bool supportsExclusiveRename(const QString&) const override { return supportsExclusive; }
};

// destinationExists is an error of its own kind with a fixed description, kept apart from failures
// that carry a POSIX number.
enum class Outcome { moved, destinationExists, posixError };

struct CommitCase {
    const char* name;
    std::optional<int> renameAnswer;
    std::optional<int> linkAnswer;
    bool supportsExclusive;
    bool destinationTaken;   // a file is at the destination before the commit
    bool takenDuringCommit;  // the hook puts a file there just before the move
    Outcome outcome;
    // Stays 0 unless the outcome is posixError.
    int posixCode;
    const char* logLine;     // start of the FileIO line expected, or nullptr
};

// Empty braces mean no scripted answer. EINVAL, EOPNOTSUPP and ENOSYS from the rename count as
// refusals and lead to the hard link, while EXDEV ends the move at once. In the same way EPERM
// from the link leads on to the reservation, while EIO ends the move.
const CommitCase kCommitCases[] = {
    {"exclusive rename lands", {}, {}, true, false, false, Outcome::moved, 0, nullptr},
    {"exclusive rename finds the name taken", {}, {}, true, true, false, Outcome::destinationExists, 0, nullptr},
    {"renamer answers EEXIST", EEXIST, {}, true, true, false, Outcome::destinationExists, 0, nullptr},
    {"EINVAL refusal moves by link", EINVAL, {}, true, false, false, Outcome::moved, 0, "Exclusive rename rejected in "},
    {"EOPNOTSUPP refusal finds the name taken", EOPNOTSUPP, {}, true, true, false, Outcome::destinationExists, 0,
     "Exclusive rename rejected in "},
    {"ENOSYS refusal, name taken after the check", ENOSYS, {}, true, false, true, Outcome::destinationExists, 0,
     "Exclusive rename rejected in "},
    {"EXDEV fails with the destination path", EXDEV, {}, true, false, false, Outcome::posixError, EXDEV,
     "Exclusive rename failed in "},
    {"volume without exclusive rename", {}, {}, false, false, false, Outcome::moved, 0, "No exclusive rename on the volume of "},
    {"volume without exclusive rename, name taken", {}, {}, false, true, false, Outcome::destinationExists, 0,
     "No exclusive rename on the volume of "},
    {"hard links refused: reservation, then rename", EINVAL, EPERM, true, false, false, Outcome::moved, 0, "Exclusive rename rejected in "},
    {"hard links refused, name taken after the check", EINVAL, EPERM, true, false, true, Outcome::destinationExists, 0,
     "Exclusive rename rejected in "},
    {"failing link", EINVAL, EIO, true, false, false, Outcome::posixError, EIO, "Exclusive rename rejected in "},
};

// The TEST_F tests below use this fixture without a parameter, so SetUp must not call GetParam.
class CommitMoveTest : public ::testing::TestWithParam<CommitCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The recent entries outlive a single test, and old lines would upset the counts made
        // below.
        Logger::clearRecentEntries();
    }

    // The file is closed, and so flushed, when it goes out of scope, which means the bytes are
    // there before the caller goes on. A failed ASSERT leaves only this helper, not the calling
    // test.
    static void writeFile(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // A missing file and an empty one both give an empty array, so a test that must tell them
    // apart has to check existence too.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
};

// Each row sets up the files and the answers, runs one move, then checks the error, both files and
// the log. The different contents "new" and "existing" show which file ended up where.
TEST_P(CommitMoveTest, NeverReplacesAnExistingFile)
{
    const CommitCase& c = GetParam();
    const QString source = root.filePath(QStringLiteral("staging.jpg"));
    const QString destination = root.filePath(QStringLiteral("IMG_0001.jpg"));
    writeFile(source, "new");
    if (c.destinationTaken)
        writeFile(destination, "existing");

    auto renamer = std::make_shared<ScriptedRenamer>();
    renamer->renameAnswer = c.renameAnswer;
    renamer->linkAnswer = c.linkAnswer;
    renamer->supportsExclusive = c.supportsExclusive;
    ProductionFileIOService::Hooks hooks;
    // The hook runs before the exclusive rename and again before the fallback. In the ENOSYS row
    // the first call sees renameCalls at 0 and does nothing, and the second sees 1 and takes the
    // name. Where exclusive rename is unsupported the renamer is not asked, so that flag marks the
    // stage instead.
    hooks.beforeCommit = [&](const QString&, const QString& to) {
        // Just before the fallback move, after its existence check.
        const bool fallbackStage = renamer->renameCalls > 0 || !c.supportsExclusive;
        if (c.takenDuringCommit && fallbackStage && !QFile::exists(to))
            writeFile(to, "existing");
    };
    // A fresh record of refusals for each row; one shared between rows could hold back the notice
    // that a later row expects.
    const ProductionFileIOService service(renamer, hooks, std::make_shared<ExclusiveRenameRefusals>());

    std::optional<Error> failure;
    try {
        service.moveItemExclusively(source, destination);
    } catch (const Error& error) {
        failure = error;
    }

    switch (c.outcome) {
    case Outcome::moved:
        // The message is built only if the expectation fails, and failure then holds a value, so
        // reading it is valid.
        EXPECT_FALSE(failure) << failure->description().toStdString();
        EXPECT_EQ(contents(destination), "new");
        EXPECT_FALSE(QFile::exists(source));
        break;
    case Outcome::destinationExists:
        ASSERT_TRUE(failure);
        EXPECT_TRUE(FileIOService::isDestinationExistsError(*failure));
        EXPECT_EQ(failure->description(), QStringLiteral("Destination already exists"));
        // Both files must be whole: the one in the way unchanged, and the staged one still there
        // for another try.
        EXPECT_EQ(contents(destination), "existing");
        EXPECT_EQ(contents(source), "new");
        break;
    case Outcome::posixError:
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->isPosix(c.posixCode));
        // The error names the destination, not the staged file, and no half-made file may be left
        // under that name.
        EXPECT_EQ(failure->path(), std::optional<QString>(destination));
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_EQ(contents(source), "new");
        break;
    }

    QStringList lines;
    for (const LogEntry& entry : Logger::recentEntries()) {
        if (entry.category == QLatin1String("FileIO"))
            lines.append(entry.message);
    }
    if (c.logLine) {
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.first().startsWith(QLatin1String(c.logLine))) << lines.first().toStdString();
        // The number is expected in the line only when the rename itself caused the failure. That
        // holds for EXDEV; in the "failing link" row the code is EIO but the rename answered
        // EINVAL, so the check is passed over.
        if (c.posixCode != 0 && c.renameAnswer == c.posixCode) {
            EXPECT_TRUE(lines.first().endsWith(QStringLiteral("errno %1").arg(c.posixCode)));
        }
    } else {
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(RenamerAnswers, CommitMoveTest, ::testing::ValuesIn(kCommitCases),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "failing link" becomes "failing_link". Names in the table must stay
                             // distinct after this change. The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The destination folder is checked before anything else happens, so neither hook nor renamer may
// have run. Unlike a failed rename, this error carries no path.
TEST_F(CommitMoveTest, MissingFolderFailsBeforeHookOrRenamer)
{
    auto renamer = std::make_shared<ScriptedRenamer>();
    int hookCalls = 0;
    const ProductionFileIOService service(renamer, {[&](const QString&, const QString&) { ++hookCalls; }});
    try {
        service.moveItemExclusively(root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("missing/b")));
        FAIL() << "commit into a missing folder succeeded";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(ENOENT));
        EXPECT_FALSE(error.path());
    }
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(renamer->renameCalls, 0);
}

// After a refusal the hook runs before the exclusive rename and again before the
// fallback move; the notice is written once per volume.
TEST_F(CommitMoveTest, RefusalNoticeOncePerVolume)
{
    auto renamer = std::make_shared<ScriptedRenamer>();
    renamer->renameAnswer = EOPNOTSUPP;
    int hookCalls = 0;
    const ProductionFileIOService service(renamer, {[&](const QString&, const QString&) { ++hookCalls; }},
                                          std::make_shared<ExclusiveRenameRefusals>());
    // Each file holds its own name, so a mix-up between the two moves would show in the contents.
    for (const char* name : {"one", "two"}) {
        const QString source = root.filePath(QStringLiteral("staging-") + QLatin1String(name));
        writeFile(source, name);
        service.moveItemExclusively(source, root.filePath(QLatin1String(name)));
        EXPECT_EQ(contents(root.filePath(QLatin1String(name))), name);
    }
    // Two moves with two hook calls each. The second move still goes through both stages; only its
    // notice is dropped.
    EXPECT_EQ(hookCalls, 4);
    int notices = 0;
    for (const LogEntry& entry : Logger::recentEntries())
        notices += entry.message.startsWith(QLatin1String("Exclusive rename rejected in "));
    EXPECT_EQ(notices, 1);
}

// An error from the hook reaches the caller with its code unchanged, and the move has not begun:
// the source is in place and the destination was not made.
TEST_F(CommitMoveTest, HookFailureEndsTheCommit)
{
    const QString source = root.filePath(QStringLiteral("s"));
    writeFile(source, "new");
    const ProductionFileIOService service(nullptr, {[](const QString&, const QString&) {
        throw Error(QString::fromLatin1(kExportErrorDomain), 77, QStringLiteral("stop"));
    }});
    try {
        service.moveItemExclusively(source, root.filePath(QStringLiteral("d")));
        FAIL() << "hook failure ignored";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), 77);
    }
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("d"))));
}

// Without exclusive rename and links, a stop after the final name is reserved
// leaves it empty with the staged file whole; an undisturbed move keeps the date.
TEST_F(CommitMoveTest, RefusedLinksLeaveAnEmptyReservationOrTheWholeDatedFile)
{
    auto renamer = std::make_shared<ScriptedRenamer>();
    renamer->renameAnswer = EINVAL;
    renamer->linkAnswer = EPERM;
    // The flag is part of both file names, so the second pass does not run into the reservation
    // left by the first.
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "undisturbed");
        const QString source = root.filePath(QStringLiteral("staging-%1").arg(stopped));
        const QString destination = root.filePath(QStringLiteral("IMG_%1.HEIC").arg(stopped));
        writeFile(source, "whole");
        ProductionFileIOService::Hooks hooks;
        // Runs once the empty file holds the final name and before the staged file is renamed onto
        // it. The exception is deliberately not an Error, and it must come through with its type
        // kept.
        hooks.afterReserving = [&](const QString& reserved) {
            EXPECT_EQ(reserved, destination);
            if (stopped)
                throw std::runtime_error("stopped");
        };
        const ProductionFileIOService service(renamer, hooks, std::make_shared<ExclusiveRenameRefusals>());
        const Date date = Date::fromUnixSeconds(1715940000);
        // Set on the staged file before the move; the undisturbed pass then finds the same second
        // on the destination.
        service.setTimestamps(source, date);
        if (stopped) {
            EXPECT_THROW(service.moveItemExclusively(source, destination), std::runtime_error);
            // Empty contents alone would also fit a missing file, hence the existence check that
            // follows.
            EXPECT_EQ(contents(destination), QByteArray());
            EXPECT_TRUE(QFileInfo::exists(destination));
            EXPECT_EQ(contents(source), "whole");
        } else {
            service.moveItemExclusively(source, destination);
            EXPECT_EQ(contents(destination), "whole");
            EXPECT_EQ(service.fileStatus(destination)->modificationSeconds, 1715940000);
            EXPECT_FALSE(QFileInfo::exists(source));
        }
    }
}

} // namespace
} // namespace lv
