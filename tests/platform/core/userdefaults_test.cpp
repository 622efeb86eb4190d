/*
 * Holds two UserDefaults back ends, one in memory and one with a settings file, to the same
 * contract. Each parameter makes a store, which the shared tests then use through the base class
 * only. The tests after the table cover what only the file store has: values that outlive the
 * object and a default location.
 */
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/settingsuserdefaults.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace lv {
namespace {

struct Backend {
    const char* name;
    // Gets the running test's own temporary folder, so that a file store starts out empty; the
    // memory store ignores it.
    std::function<std::unique_ptr<UserDefaults>(const QString& folder)> make;
};

class UserDefaultsTest : public ::testing::TestWithParam<Backend> {
protected:
    QTemporaryDir folder;
};

TEST_P(UserDefaultsTest, AnnouncesOnlyRealChanges)
{
    const std::unique_ptr<UserDefaults> defaults = GetParam().make(folder.path());
    QSignalSpy spy(defaults.get(), &UserDefaults::valueChanged);
    // The steps build on the values that earlier ones left, so their order matters. Setting an
    // equal value or removing an absent key must stay silent.
    const struct {
        std::function<void()> act;
        bool announced;
    } steps[] = {
        {[&] { defaults->setValue("AutoSync.enabled", true); }, true},
        {[&] { defaults->setValue("AutoSync.enabled", true); }, false},
        {[&] { defaults->setValue("AutoSync.enabled", false); }, true},
        {[&] { defaults->setValue("exportVideoLayout", QStringLiteral("videos")); }, true},
        {[&] { defaults->setValue("exportVideoLayout", QStringLiteral("videos")); }, false},
        {[&] { defaults->removeValue("exportVideoLayout"); }, true},
        {[&] { defaults->removeValue("exportVideoLayout"); }, false},
        {[&] { defaults->setValue("ExportDestinationBookmark", QByteArray("\x01\x02", 2)); }, true},
        {[&] { defaults->setValue("ExportDestinationBookmark", QByteArray("\x01\x02", 2)); }, false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // Clearing first makes the count that of this step alone.
        spy.clear();
        steps[i].act();
        EXPECT_EQ(spy.size(), steps[i].announced ? 1 : 0) << "step " << i;
    }
}

TEST_P(UserDefaultsTest, TypedGettersFallBackWhenAbsent)
{
    const std::unique_ptr<UserDefaults> defaults = GetParam().make(folder.path());
    defaults->setValue("flag", true);
    defaults->setValue("name", QStringLiteral("a/b c"));
    // Bit 40 does not fit into 32 bits, so a store that narrows to int fails here.
    defaults->setValue("count", qint64(1) << 40);
    // The explicit length keeps the leading zero byte, where a C string would end.
    defaults->setValue("data", QByteArray("\x00\xff", 2));
    EXPECT_TRUE(defaults->boolValue("flag"));
    EXPECT_EQ(defaults->stringValue("name"), "a/b c");
    EXPECT_EQ(defaults->integerValue("count"), qint64(1) << 40);
    EXPECT_EQ(defaults->dataValue("data"), QByteArray("\x00\xff", 2));
    EXPECT_TRUE(defaults->boolValue("missing", true));
    EXPECT_EQ(defaults->stringValue("missing", "x"), "x");
    // The key exists, but its text is no number, so the fallback is returned as for a missing key.
    EXPECT_EQ(defaults->integerValue("name", 7), 7);
    EXPECT_FALSE(defaults->contains("missing"));
    EXPECT_TRUE(defaults->keys().contains("flag"));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, UserDefaultsTest,
    ::testing::Values(
        Backend{"memory", [](const QString&) { return std::make_unique<InMemoryUserDefaults>(); }},
        Backend{"settings",
                [](const QString& folder) { return std::make_unique<SettingsUserDefaults>(folder + "/defaults.ini"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsUserDefaultsTest, ValuesPersistAcrossInstances)
{
    QTemporaryDir folder;
    // The subfolder does not exist yet, so writing a value has to create it.
    const QString path = folder.path() + "/com.lumvale.app/defaults.ini";
    // Each object lives for one statement only, so the second one depends on what the first leaves
    // behind.
    SettingsUserDefaults(path).setValue("Settings.selectedTab", QStringLiteral("general"));
    EXPECT_EQ(SettingsUserDefaults(path).stringValue("Settings.selectedTab"), "general");
}

TEST(SettingsUserDefaultsTest, FileLivesUnderTheConfigHome)
{
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/config");
    EXPECT_EQ(SettingsUserDefaults::defaultFilePath(), "/tmp/config/com.lumvale.app/defaults.ini");
    qputenv("XDG_CONFIG_HOME", previous);
}

} // namespace
} // namespace lv
