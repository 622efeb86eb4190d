/*
 * Checks how the collected export failures become the list the user sees: grouped sections, a
 * notice, a kind of content, and whether retrying is possible. Tests call one build function with
 * the destination, a number that metadata must match, the collected issues, any loaded metadata
 * and two flags, then read the resulting value. Metadata travels separately: a request is made
 * from the issues, and its answer is merged only into a list built for the same request.
 */
#include "ui/export/exportissuespresentation.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Presentation = ExportIssuesPresentation;

// Without a category the issue has no retry entry at all, which is different from an entry whose
// category is unknown, though both end up under Other.
ExportIssue issue(const QString& assetId, std::optional<AutoSyncFailureCategory> category,
                  std::optional<QString> filename = std::nullopt)
{
    ExportIssue made;
    made.id = {ExportIssue::Source::timeline(), assetId, u"original"_qs};
    made.destinationId = u"DEST"_qs;
    made.scopeLabel = u"Timeline 2024-06"_qs;
    made.scopeKey = AutoSyncRetryScopeKey::timeline();
    made.filename = std::move(filename);
    if (category)
        made.retry = RetryEntry{*category, {}, 1, Date(1), Date(2), std::nullopt};
    return made;
}

// Flattens the sections into strings such as Cloud / Network: A,D, so that one comparison covers
// the section order, the titles and the order of the issues within.
QStringList sectionsOf(const Presentation& presentation)
{
    QStringList sections;
    for (const Presentation::Section& section : presentation.sections) {
        QStringList ids;
        for (const ExportIssue& each : section.issues)
            ids << each.id.assetId;
        sections << Presentation::categoryTitle(section.category) + u": "_qs + ids.join(u',');
    }
    return sections;
}

TEST(ExportIssuesPresentationTest, IssuesAreGroupedInCategoryOrderKeepingTheirOrder)
{
    // The input order is mixed so that grouping shows. A and D share a category with others
    // between them and must come out as A,D; B has no category and joins E under Other. Sections
    // follow the category order, so F comes first although it was added last, and categories
    // without issues get no section.
    const ExportIssue::Collected collected{
        {issue(u"A"_qs, AutoSyncFailureCategory::iCloudTransient), issue(u"B"_qs, std::nullopt),
         issue(u"C"_qs, AutoSyncFailureCategory::destinationNoSpace),
         issue(u"D"_qs, AutoSyncFailureCategory::iCloudTransient), issue(u"E"_qs, AutoSyncFailureCategory::unknown),
         issue(u"F"_qs, AutoSyncFailureCategory::destinationUnavailable)},
        {}};
    const Presentation made = Presentation::build(u"DEST"_qs, 1, collected, std::nullopt, true, true);
    EXPECT_EQ(made.content, Presentation::Content::issues);
    EXPECT_EQ(made.notice, std::nullopt);
    EXPECT_EQ(sectionsOf(made),
              (QStringList{u"Destination Unavailable: F"_qs, u"Destination Out of Space: C"_qs,
                           u"Cloud / Network: A,D"_qs, u"Other: B,E"_qs}));
    EXPECT_TRUE(made.canRetry);
}

TEST(ExportIssuesPresentationTest, NoticeContentAndRetryFollowTheHistories)
{
    const QList<ExportIssue> one{issue(u"A"_qs, AutoSyncFailureCategory::destinationNoSpace)};
    // The second list in collected names the histories that could not be read. With any of them
    // missing, an empty list means unavailable rather than empty, while issues already found are
    // still shown under a notice. A missing destination gives its own notice, even when histories
    // are missing too. Retrying needs a destination, complete histories, Auto Export switched on
    // and a destination that can export, so each failing case takes away at least one of these.
    const struct {
        const char* name;
        std::optional<QString> destinationId;
        ExportIssue::Collected collected;
        bool autoExport;
        bool canExport;
        std::optional<QString> notice;
        Presentation::Content content;
        bool canRetry;
    } cases[] = {
        {"nothing failed", u"DEST"_qs, {}, true, true, std::nullopt, Presentation::Content::empty, true},
        {"no destination", std::nullopt, {{}, {u"Timeline"_qs, u"Collections"_qs}}, true, true,
         u"Choose an export destination to view its issues."_qs, Presentation::Content::unavailable, false},
        {"timeline loading", u"DEST"_qs, {one, {u"Timeline"_qs}}, true, true,
         u"Timeline records are unavailable or unsaved. This list may be incomplete."_qs,
         Presentation::Content::issues, false},
        {"both unavailable", u"DEST"_qs, {{}, {u"Timeline"_qs, u"Collections"_qs}}, true, true,
         u"Timeline and Collections records are unavailable or unsaved. This list may be incomplete."_qs,
         Presentation::Content::unavailable, false},
        {"auto export off", u"DEST"_qs, {one, {}}, false, true, std::nullopt, Presentation::Content::issues, false},
        {"destination cannot export", u"DEST"_qs, {one, {}}, true, false, std::nullopt,
         Presentation::Content::issues, false},
    };
    for (const auto& c : cases) {
        const Presentation made =
            Presentation::build(c.destinationId, 1, c.collected, std::nullopt, c.autoExport, c.canExport);
        EXPECT_EQ(made.notice, c.notice) << c.name;
        EXPECT_EQ(made.content, c.content) << c.name;
        EXPECT_EQ(made.canRetry, c.canRetry) << c.name;
        EXPECT_EQ(made.autoExportEnabled, c.autoExport) << c.name;
    }
}

TEST(ExportIssuesPresentationTest, MetadataCompletesRowsOnlyForItsOwnRequest)
{
    // B brings its own name, the first A has only blanks and the second A has none. No issue has a
    // category, so all four fall into one section and keep their input order, which the row
    // indexes below rely on.
    const ExportIssue::Collected collected{{issue(u"B"_qs, std::nullopt, u"OWN.JPG"_qs),
                                            issue(u"A"_qs, std::nullopt, u"  "_qs),
                                            issue(u"A"_qs, std::nullopt), issue(u"C"_qs, std::nullopt)},
                                           {}};
    const ExportIssueMetadataRequest request = ExportIssueMetadataRequest::of(u"DEST"_qs, 4, collected.issues);
    // B,A,A,C becomes A,B,C: each asset is asked for once. B is left out of the name set because
    // its name is known, but it stays in the main list since its date is still needed. A name of
    // blanks counts as missing.
    EXPECT_EQ(request.assetIds, (QStringList{u"A"_qs, u"B"_qs, u"C"_qs}));
    EXPECT_EQ(request.filenameAssetIds, (QSet<QString>{u"A"_qs, u"C"_qs}));
    const ExportIssue::Metadata values{{u"A"_qs, {Date(10), u"IMG_1.HEIC"_qs}},
                                       {u"B"_qs, {Date(20), u"LIBRARY.HEIC"_qs}},
                                       {u"C"_qs, {std::nullopt, u" "_qs}}};

    const Presentation current =
        Presentation::build(u"DEST"_qs, 4, collected, Presentation::LoadedMetadata{request, values}, true, true);
    const QList<ExportIssue>& rows = current.sections[0].issues;
    // The issue's own name wins over the one from the library, while its missing date is filled in
    // from the same metadata.
    EXPECT_EQ(rows[0].filename, u"OWN.JPG"_qs);
    EXPECT_EQ(rows[0].creationDate, Date(20));
    EXPECT_EQ(rows[1].filename, u"IMG_1.HEIC"_qs);
    EXPECT_EQ(rows[2].filename, u"IMG_1.HEIC"_qs);
    // A loaded name made of blanks is dropped, so the row can say that the name is unavailable
    // instead of showing an empty one.
    EXPECT_EQ(rows[3].filename, std::nullopt);
    EXPECT_EQ(rows[3].creationDate, std::nullopt);

    // The ids are the same, but the list is built with 5 and the request was made with 4, so the
    // loaded values are ignored as a whole, dates included.
    const Presentation stale =
        Presentation::build(u"DEST"_qs, 5, collected, Presentation::LoadedMetadata{request, values}, true, true);
    EXPECT_EQ(stale.sections[0].issues[1].filename, std::nullopt);
    EXPECT_EQ(stale.sections[0].issues[0].creationDate, std::nullopt);
}

TEST(ExportIssuesPresentationTest, CategorySymbolsAndTints)
{
    using Tint = Presentation::Tint;
    // The four destination categories share a symbol, so the tint has to tell them apart: orange
    // for an unavailable drive, red for the other three. Orange also marks the two transient
    // categories, and red the missing asset or resource.
    const struct {
        AutoSyncFailureCategory category;
        QString symbol;
        Tint tint;
    } cases[] = {
        {AutoSyncFailureCategory::destinationUnavailable, u"externaldrive.badge.exclamationmark"_qs, Tint::orange},
        {AutoSyncFailureCategory::destinationPermission, u"externaldrive.badge.exclamationmark"_qs, Tint::red},
        {AutoSyncFailureCategory::destinationNoSpace, u"externaldrive.badge.exclamationmark"_qs, Tint::red},
        {AutoSyncFailureCategory::destinationCollision, u"externaldrive.badge.exclamationmark"_qs, Tint::red},
        {AutoSyncFailureCategory::assetMissing, u"photo.badge.exclamationmark"_qs, Tint::red},
        {AutoSyncFailureCategory::resourceMissing, u"photo.badge.exclamationmark"_qs, Tint::red},
        {AutoSyncFailureCategory::photoKitTransient, u"photo.stack"_qs, Tint::orange},
        {AutoSyncFailureCategory::iCloudTransient, u"icloud.slash"_qs, Tint::orange},
        {AutoSyncFailureCategory::unknown, u"questionmark.circle"_qs, Tint::secondary},
    };
    for (const auto& c : cases) {
        // The category is added as a number so that a failure in the loop names the row it came
        // from.
        EXPECT_EQ(Presentation::categorySymbol(c.category), c.symbol) << int(c.category);
        EXPECT_EQ(Presentation::categoryTint(c.category), c.tint) << int(c.category);
    }
}

} // namespace
} // namespace lv
