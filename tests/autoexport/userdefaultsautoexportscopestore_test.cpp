/*
 * Checks the store that keeps the auto-export scope selection as JSON under one defaults key. One
 * test seeds an in-memory defaults object, builds a store over it and compares the decoded
 * selection, the log and the untouched stored value. The other drives setSelection and persist on
 * one store, then builds a second store over the same defaults to prove the round trip.
 */
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

const QString kKey = QStringLiteral("AutoSync.scopeSelection");

// Reads the process-wide log, so a caller has to clear it first or an earlier case's failure would
// count.
bool loggedKeyFailure()
{
    for (const LogEntry& entry : Logger::recentEntries()) {
        if (entry.message.contains(u"Failed to decode scope selection at AutoSync.scopeSelection"_qs))
            return true;
    }
    return false;
}

TEST(UserDefaultsAutoExportScopeStore, LoadsWhatTheDefaultsHold)
{
    struct Case {
        const char* name;
        QVariant stored;
        AutoExportScopeSelection expected;
        bool logged;
    };
    // The first field of the expected value is timeline and the last sharedAlbums. One wrongly
    // typed value drops the whole selection and is logged, while a QString in place of a
    // QByteArray gives the empty selection without a log entry.
    const Case cases[] = {
        {"no key", QVariant(), {}, false},
        {"invalid JSON", QVariant(QByteArray("{\"timeline\":")), {}, true},
        {"wrong value type", QVariant(QByteArray(R"({"timeline":"yes"})")), {}, true},
        {"missing keys read as off", QVariant(QByteArray(R"({"timeline":true})")), {true, false, false, false}, false},
        {"all four", QVariant(QByteArray(R"({"albums":true,"favorites":true,"sharedAlbums":false,"timeline":false})")),
         {false, true, true, false}, false},
        {"text typed into the settings file", QVariant(QStringLiteral(R"({"timeline":true})")), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logger::clearRecentEntries();
        InMemoryUserDefaults defaults;
        defaults.setValue(kKey, c.stored);
        UserDefaultsAutoExportScopeStore store(defaults);
        EXPECT_EQ(store.selection(), c.expected);
        EXPECT_EQ(loggedKeyFailure(), c.logged);
        EXPECT_EQ(defaults.value(kKey), c.stored) << "loading leaves the stored value alone";
    }
}

TEST(UserDefaultsAutoExportScopeStore, PublishesEveryAssignmentAndSavesOnlyOnPersist)
{
    InMemoryUserDefaults defaults;
    UserDefaultsAutoExportScopeStore store(defaults);
    QList<AutoExportScopeSelection> heard;
    const auto subscription = store.selectionPublisher().sink([&](const auto& value) { heard.append(value); });
    int changes = 0;
    QObject::connect(&store, &UserDefaultsAutoExportScopeStore::selectionChanged, [&] { ++changes; });
    const AutoExportScopeSelection timeline{true, false, false, false};

    store.setSelection(timeline);
    EXPECT_FALSE(defaults.contains(kKey)) << "an assignment saves nothing";
    store.persist(timeline);
    store.persist(timeline);
    // The leading empty selection arrives on subscribing. Then the assignment and both persists
    // publish, repeats included, while the change signal fires just once because the value
    // differed only the first time.
    EXPECT_EQ(heard, (QList<AutoExportScopeSelection>{{}, timeline, timeline, timeline}));
    EXPECT_EQ(changes, 1);
    const QVariant stored = defaults.value(kKey);
    EXPECT_EQ(stored.typeId(), QMetaType::QByteArray);
    // Compared after decoding, so key order does not matter; switches that are off are written
    // too.
    EXPECT_EQ(json::decode(stored.toByteArray()), json::decode(R"({"albums":false,"favorites":false,"sharedAlbums":false,"timeline":true})"));
    EXPECT_FALSE(stored.toByteArray().contains('\n')) << "compact";

    UserDefaultsAutoExportScopeStore reloaded(defaults);
    EXPECT_EQ(reloaded.selection(), timeline);
}

} // namespace
} // namespace lv::test
