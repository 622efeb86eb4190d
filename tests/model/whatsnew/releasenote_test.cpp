/*
 * Checks which release notes are picked between the last seen and the current version, and in what
 * order.
 */
#include "model/whatsnew/releasenote.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Numbers each summary by its place in the list, read before the append, so that equal versions
// can be told apart.
QList<ReleaseNote> catalog(std::initializer_list<const char*> versions)
{
    QList<ReleaseNote> notes;
    for (const char* version : versions)
        notes.append({QString::fromLatin1(version), QStringLiteral("summary %1").arg(notes.size()), {}, std::nullopt});
    return notes;
}

QStringList versionsOf(const QList<ReleaseNote>& notes)
{
    QStringList versions;
    // The last character of the summary is that number, which holds for up to ten notes.
    for (const ReleaseNote& note : notes)
        versions.append(note.version + u'#' + note.summary.back());
    return versions;
}

TEST(ReleaseNoteTest, PicksNotesNewerThanLastSeenUpToCurrent)
{
    // Versions compare by numeric parts: 1.9.1 comes before 1.10, and 2.03 sorts after 2.2. Equal
    // versions keep their catalog order. A missing or empty last seen version picks nothing.
    const struct {
        std::optional<QString> lastSeen;
        const char* current;
        QList<ReleaseNote> catalog;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("1.2"), "1.4", catalog({"1.4", "1.2", "1.3", "1.5"}), {"1.3#2", "1.4#0"}},
        {std::nullopt, "1.4", catalog({"1.3", "1.4"}), {}},
        {QStringLiteral(""), "1.4", catalog({"1.3", "1.4"}), {}},
        {QStringLiteral("1.9"), "1.10", catalog({"1.10", "1.9", "1.1", "1.9.1"}), {"1.9.1#3", "1.10#0"}},
        {QStringLiteral("2.0"),
         "2.10",
         catalog({"2.2", "2.10", "2.2", "2.03"}),
         {"2.2#0", "2.2#2", "2.03#3", "2.10#1"}},
        {QStringLiteral("1.4"), "1.4", catalog({"1.4"}), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(versionsOf(ReleaseNote::notes(c.lastSeen, QString::fromLatin1(c.current), c.catalog)), c.expected)
            << c.current;
    }
}

} // namespace
} // namespace lv
