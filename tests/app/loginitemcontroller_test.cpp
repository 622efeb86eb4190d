/*
 * Tests the login item from the controller down to the autostart file it stands for. Most tests
 * run LoginItemController over a real SystemLoginItemService whose XdgAutostartEntry points into a
 * temporary folder, so the status comes from what is on disk. Registering writes the entry,
 * unregistering removes it, and the status depends on whether the entry's Exec names this
 * executable and the library in use. A fake service takes over where a test needs a failing
 * platform or a status of its choosing. Outcomes are also read from the log's recent entries.
 */
#include "app/appcomposition.h"
#include "app/loginitemcontroller.h"
#include "app/systemloginitemservice.h"
#include "platform/core/error.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Status = LoginItemController::Status;

// A platform whose status the test sets; its operations can fail.
class FakeLoginItemService : public LoginItemService {
public:
    Status status() const override { return platformStatus; }
    void registerItem() override
    {
        // Throws before the status is touched, so a failed register leaves whatever status the
        // test has set.
        if (failure)
            throw *failure;
        platformStatus = statusAfterRegister;
    }
    void unregisterItem() override { platformStatus = Status::notRegistered; }
    void openSystemSettings() override {}

    Status platformStatus = Status::notRegistered;
    Status statusAfterRegister = Status::enabled;
    std::optional<Error> failure;
};

class LoginItemControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        // The recent entries are static and outlive a test, so without this a test could find a
        // message left by an earlier one.
        Logger::clearRecentEntries();
    }

    std::unique_ptr<LoginItemController> controllerOver(std::shared_ptr<LoginItemService> service)
    {
        return std::make_unique<LoginItemController>(std::move(service), Logger(u"LoginItem"_qs));
    }
    // The callback supplies the path of the running program, and nullopt means it has none that
    // can be named. No library is passed, so entries written through this service carry no
    // --photo-library argument.
    std::shared_ptr<SystemLoginItemService> systemService(std::optional<QString> executable)
    {
        return std::make_shared<SystemLoginItemService>(XdgAutostartEntry(entryPath),
                                                        [executable] { return executable; });
    }
    // Creates the folder first, because QFile does not make missing folders. A failed ASSERT here
    // leaves only this helper, not the test that called it.
    void writeEntry(const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(entryPath).path()));
        QFile file(entryPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir config;
    // Built from config, so it must be declared after it. The autostart folder does not exist yet,
    // which means registering has to create it.
    QString entryPath = config.filePath(u"autostart/com.lumvale.app.desktop"_qs);
    QString executable = u"/opt/lumvale/bin/lumvale"_qs;
};

TEST_F(LoginItemControllerTest, RegisteringWritesAnEntryWhoseExecNamesTheExecutable)
{
    // Each path holds something that needs care in an Exec line: a space, a percent sign that
    // could start a field code, a double quote, a dollar sign, a backslash, non-ASCII letters or a
    // backtick. Reading the entry back must give the path unchanged. All rounds use the same file,
    // so each one also replaces the entry before it.
    for (const QString& program :
         {u"/opt/Lumvale App/lumvale"_qs, u"/opt/100% sure/lumvale"_qs, u"/opt/say \"hi\"/lumvale"_qs,
          u"/opt/$HOME/lumvale"_qs, u"/opt/back\\slash/lumvale"_qs, u"/opt/Fotoğraflar/ルム/lumvale"_qs,
          u"/opt/`tick`/lumvale"_qs}) {
        SCOPED_TRACE(program.toStdString());
        const auto controller = controllerOver(systemService(program));
        controller->registerItem();
        const std::optional<XdgAutostartEntry::Contents> contents = XdgAutostartEntry(entryPath).read();
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->program, program);
        EXPECT_EQ(controller->status(), Status::enabled);
    }
}

TEST_F(LoginItemControllerTest, TheEntryIsAnApplicationThatAutostarts)
{
    controllerOver(systemService(u"/opt/Lumvale App/lumvale"_qs))->registerItem();
    QFile file(entryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[Desktop Entry]\nType=Application\nName=Lumvale\n"
                                         "Exec=\"/opt/Lumvale App/lumvale\"\nIcon=com.lumvale.app\n"
                                         "X-GNOME-Autostart-enabled=true\n"));
    // An open QFile cannot be opened again, and the entry is about to be rewritten, so it is
    // closed here and read afresh below.
    file.close();
    const auto onLibrary = std::make_shared<SystemLoginItemService>(
        XdgAutostartEntry(entryPath), [] { return std::optional(u"/usr/bin/lumvale"_qs); },
        u"/home/me/Photo Library"_qs);
    controllerOver(onLibrary)->registerItem();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Program, option and folder are quoted one by one, so the space in the folder's name does not
    // split it into two arguments.
    EXPECT_EQ(file.readAll(), QByteArray("[Desktop Entry]\nType=Application\nName=Lumvale\n"
                                         "Exec=\"/usr/bin/lumvale\" \"--photo-library\" \"/home/me/Photo Library\"\n"
                                         "Icon=com.lumvale.app\nX-GNOME-Autostart-enabled=true\n"));
    // Hidden files are listed too, so a temporary file left over from writing the entry would fail
    // this.
    EXPECT_EQ(QDir(QFileInfo(entryPath).path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"com.lumvale.app.desktop"_qs});
}

TEST_F(LoginItemControllerTest, UnregisteringRemovesTheEntry)
{
    const auto controller = controllerOver(systemService(executable));
    controller->registerItem();
    controller->unregisterItem();
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_EQ(controller->status(), Status::notRegistered);
    controller->unregisterItem();
    // The second call finds no entry to remove and must still count as a success, so the last
    // message is not a failure.
    EXPECT_EQ(Logger::recentEntries().last().message, u"Unregistered login item"_qs);
}

TEST_F(LoginItemControllerTest, TheStatusFollowsTheEntry)
{
    // A missing, hidden or switched-off entry reads as notRegistered, while one that is malformed
    // or belongs to another program reads as unknown. Extra arguments or the field code %U do not
    // make it foreign. A --photo-library argument does, because this service was built without a
    // library and the entry would open a different one.
    const struct {
        const char* name;
        QByteArray entry;
        Status status;
    } cases[] = {
        {"no entry", {}, Status::notRegistered},
        {"ours", "[Desktop Entry]\nType=Application\nExec=/opt/lumvale/bin/lumvale\n", Status::enabled},
        {"ours with arguments", "[Desktop Entry]\nExec=\"/opt/lumvale/bin/lumvale\" --hidden\n", Status::enabled},
        {"hidden", "[Desktop Entry]\nExec=/opt/lumvale/bin/lumvale\nHidden=true\n", Status::notRegistered},
        {"switched off", "[Desktop Entry]\nExec=/opt/lumvale/bin/lumvale\nX-GNOME-Autostart-enabled=false\n",
         Status::notRegistered},
        {"another program's", "[Desktop Entry]\nExec=/usr/bin/other\n", Status::unknown},
        {"Exec in another group", "[Desktop Action x]\nExec=/opt/lumvale/bin/lumvale\n", Status::unknown},
        {"malformed Exec", "[Desktop Entry]\nExec=\"/opt/lumvale/bin/lumvale\n", Status::unknown},
        {"ours with a field code", "[Desktop Entry]\nExec=/opt/lumvale/bin/lumvale %U\n", Status::enabled},
        {"an unknown field code", "[Desktop Entry]\nExec=/opt/lumvale/bin/lumvale %z\n", Status::unknown},
        {"ours on a library", "[Desktop Entry]\nExec=/opt/lumvale/bin/lumvale --photo-library /srv/photos\n",
         Status::unknown},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one path, so the entry of the previous row must go first; a row with
        // empty text then runs with no file at all.
        QFile::remove(entryPath);
        if (!row.entry.isEmpty())
            writeEntry(row.entry);
        EXPECT_EQ(controllerOver(systemService(executable))->status(), row.status);
    }
}

TEST_F(LoginItemControllerTest, AnUnreadableEntryIsUnknown)
{
    // Makes a folder where the entry should be, so the path exists but cannot be read as a file.
    // That must not pass for a missing entry, which would be notRegistered.
    ASSERT_TRUE(QDir().mkpath(entryPath));
    EXPECT_EQ(controllerOver(systemService(executable))->status(), Status::unknown);
}

TEST_F(LoginItemControllerTest, AnExecutableThatCannotBeNamedIsNotFoundAndCannotRegister)
{
    const auto controller = controllerOver(systemService(std::nullopt));
    EXPECT_EQ(controller->status(), Status::notFound);
    // The failure must end up in the log rather than escape as an exception, and no entry without
    // a program may be written.
    controller->registerItem();
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_TRUE(Logger::recentEntries().last().message.startsWith(u"Failed to register login item: "_qs));
}

TEST_F(LoginItemControllerTest, DeletedTemporaryOrBuildFolderExecutablesCannotBeNamed)
{
    const QString build = u"/home/me/lumvale/build/release"_qs;
    // Linux adds " (deleted)" to the path of a running program whose file is gone. Folders are
    // compared by whole components, so /tmpfiles is not inside /tmp and release-2 is not inside
    // release. The .. steps count as well: build/release/../../bin is really /home/me/lumvale/bin,
    // outside the build folder, yet the path comes back as it was given.
    const struct {
        QString program;
        bool nameable;
    } cases[] = {
        {u"/usr/bin/lumvale"_qs, true},
        {u"/usr/local/bin/lumvale"_qs, true},
        {u"/home/me/.local/bin/lumvale"_qs, true},
        {u"/usr/bin/lumvale (deleted)"_qs, false},
        {u"/tmp/.mount_x/lumvale"_qs, false},
        {u"/tmpfiles/lumvale"_qs, true},
        {build + u"/src/main/lumvale"_qs, false},
        {u"/home/me/lumvale/build/release-2/src/main/lumvale"_qs, true},
        {u"/home/me/lumvale/build/release/../../bin/lumvale"_qs, true},
        {QString(), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.program.toStdString());
        EXPECT_EQ(SystemLoginItemService::nameableExecutable(row.program, u"/tmp/"_qs, build),
                  row.nameable ? std::optional(row.program) : std::nullopt);
    }
    // An empty build folder must exclude nothing, although every path starts with an empty string.
    // The temporary folder is given here without its trailing slash.
    EXPECT_EQ(SystemLoginItemService::nameableExecutable(u"/usr/bin/lumvale"_qs, u"/tmp"_qs, QString()),
              u"/usr/bin/lumvale"_qs);
}

TEST_F(LoginItemControllerTest, TheEntryOpensTheLibraryInUseWhenTheDesktopRunsIt)
{
    const QString library = config.filePath(u"My \"Photos\" 100%"_qs);
    // The environment belongs to the whole process, so the value is kept here and put back once
    // the entry has been checked.
    const QByteArray saved = qgetenv("LUMVALE_PHOTO_LIBRARY");
    qputenv("LUMVALE_PHOTO_LIBRARY", library.toUtf8());
    // The list holds only the program, so the folder can come only from the variable. Registering
    // has to put it into the entry, because a login start will not have that variable.
    const QString inUse = AppComposition::libraryFolder({u"/usr/bin/lumvale"_qs});
    EXPECT_EQ(inUse, library);
    const auto service = std::make_shared<SystemLoginItemService>(
        XdgAutostartEntry(entryPath), [this] { return std::optional(executable); }, inUse);
    const auto controller = controllerOver(service);
    controller->registerItem();
    EXPECT_EQ(controller->status(), Status::enabled);

    // At login the variable is gone: the desktop unquotes Exec and runs it.
    qunsetenv("LUMVALE_PHOTO_LIBRARY");
    QFile file(entryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString exec;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Takes the raw text after the five characters of "Exec=", still quoted, because
        // commandOfExec below does the unquoting.
        if (line.startsWith(u"Exec="_qs))
            exec = line.sliced(5);
    }
    const std::optional<QStringList> command = XdgAutostartEntry::commandOfExec(exec);
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (QStringList{executable, u"--photo-library"_qs, library}));
    EXPECT_EQ(AppComposition::libraryFolder(*command), library);
    // Without the argument the same program would open another library, so it is the entry that
    // carries the choice over to the next login.
    EXPECT_NE(AppComposition::libraryFolder({executable}), library);
    qputenv("LUMVALE_PHOTO_LIBRARY", saved);

    // Launched on another library, this entry is not its login item.
    const auto elsewhere = std::make_shared<SystemLoginItemService>(
        XdgAutostartEntry(entryPath), [this] { return std::optional(executable); }, config.filePath(u"Other"_qs));
    // Asked directly, the service says unrecognized; the controller would show this as unknown.
    EXPECT_EQ(elsewhere->status(), LoginItemService::Status::unrecognized);
}

TEST_F(LoginItemControllerTest, AFailedRegisterLogsTheSignatureAndShowsWhatThePlatformReports)
{
    auto service = std::make_shared<FakeLoginItemService>();
    const auto controller = controllerOver(service);
    service->failure = Error::posix(EACCES, u"Refused"_qs);
    // Set after the controller was built, so it can show requiresApproval only by asking the
    // service again once registering has failed.
    service->platformStatus = LoginItemService::Status::requiresApproval;
    controller->registerItem();
    EXPECT_EQ(controller->status(), Status::requiresApproval);
    const LogEntry last = Logger::recentEntries().last();
    // The start of the logged error is a hash in place of plain text, while its domain and code
    // stay readable at the end.
    EXPECT_TRUE(last.message.startsWith(u"Failed to register login item: <mask.hash: '"_qs));
    EXPECT_TRUE(last.message.endsWith(u"'> [POSIX %1]"_qs.arg(EACCES)));
}

TEST_F(LoginItemControllerTest, RefreshNotifiesOnlyOnChangeAndMapsUnknownStatuses)
{
    auto service = std::make_shared<FakeLoginItemService>();
    const auto controller = controllerOver(service);
    QSignalSpy changed(controller.get(), &LoginItemController::statusChanged);
    controller->refresh();
    // The status is still the one found at construction, so refreshing raises no signal.
    EXPECT_EQ(changed.count(), 0);
    service->platformStatus = LoginItemService::Status::unrecognized;
    controller->refresh();
    EXPECT_EQ(controller->status(), Status::unknown);
    controller->setStatus(Status::unknown);
    // One signal in all: the refresh turned unrecognized into unknown, and setting unknown again
    // changed nothing.
    EXPECT_EQ(changed.count(), 1);
    controller->registerItem();
    EXPECT_EQ(controller->status(), Status::enabled);
    EXPECT_EQ(Logger::recentEntries().last().message, u"Registered for login items"_qs);
}

TEST_F(LoginItemControllerTest, WithoutAServiceTheSystemOneIsUsed)
{
    const LoginItemController controller(nullptr, Logger(u"LoginItem"_qs));
    // A null service makes the controller supply its own. The cast gives null for any other type,
    // so this checks which class was chosen without registering anything.
    EXPECT_NE(dynamic_cast<const SystemLoginItemService*>(&const_cast<LoginItemController&>(controller).service()),
              nullptr);
}

TEST(XdgAutostartEntryTest, TheDefaultPathIgnoresARelativeConfigFolder)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(XdgAutostartEntry::defaultPath(), u"/srv/config/autostart/com.lumvale.app.desktop"_qs);
    // The XDG base directory rules have relative paths ignored, so the default folder under the
    // home directory is used instead.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(XdgAutostartEntry::defaultPath(), QDir::homePath() + u"/.config/autostart/com.lumvale.app.desktop"_qs);
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
} // namespace lv
