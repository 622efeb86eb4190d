/*
 * Holds the retry state codec to the behaviour of the generic JSON tree. What it writes must match
 * the sorted pretty output of toJson byte for byte, and what it reads must equal fromJson on the
 * parsed document. A stored document fixes the layout itself, and a table of odd documents checks
 * that both ways of reading accept and refuse the same ones.
 */
#include "autoexport/autosyncretrystatecodec.h"

#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

// The next date lies 120.25 seconds after the failure: 756000120.25 gives 756000240.5, as in the
// stored document below. Quarters and halves are exact in a double, so equality holds.
RetryEntry transient(double failedAt)
{
    return {AutoSyncFailureCategory::iCloudTransient, u"PhotoLibrary:3169"_qs, 2, Date(756000000), Date(failedAt),
            Date(failedAt + 120.25)};
}

// Has no next date, so the key nextEligibleAt must be left out of the output entirely.
RetryEntry permanent()
{
    return {AutoSyncFailureCategory::destinationPermission, u"POSIX:13"_qs, 3, Date(756000400), Date(756000900.5),
            std::nullopt};
}

TEST(AutoSyncRetryStateCodecTest, WritesTheBytesOfTheWholeTreeAndReadsThemBack)
{
    struct Row {
        const char* name;
        AutoSyncRetryState state;
    };
    // Covers two variants under one asset, several placements, and ids with quotes, a backslash
    // and a letter outside ASCII. The sum 1e9 + 0.001 has no exact double, so both writers must
    // also agree on how they print a rounded number.
    AutoSyncRetryState mixed;
    mixed.set({u"album:collections:album:X"_qs, u"A/L0/001"_qs, u"edited"_qs}, transient(756000120.25));
    mixed.set({u"album:collections:album:X"_qs, u"A/L0/001"_qs, u"original"_qs}, permanent());
    mixed.set({u"timeline"_qs, u"B/L0/001"_qs, u"originalPairedVideo"_qs}, permanent());
    mixed.set({u"timeline"_qs, u"\"Ä\"\\C"_qs, u"edited"_qs}, transient(1e9 + 0.001));
    // Above U+FFFF after U+E000, as the scalar values order them.
    mixed.set({u"timeline"_qs, u"\U0001F600"_qs, u"edited"_qs}, permanent());
    // In UTF-16 the emoji starts with the surrogate 0xD83D, which is less than 0xE000. Sorting by
    // code units would put it first, while sorting by scalar value puts 0x1F600 last.
    mixed.set({u"timeline"_qs, u"\uE000"_qs, u"edited"_qs}, permanent());
    // Levels without content must survive: a placement with no assets and an asset with no
    // variants. The assets are added as C, D, B, so the order of the output has to come from
    // sorting and not from insertion.
    AutoSyncRetryState hollow;
    hollow.addEmptyLevel({u"favorites"_qs, std::nullopt});
    hollow.addEmptyLevel({u"timeline"_qs, u"C"_qs});
    hollow.set({u"timeline"_qs, u"D"_qs, u"edited"_qs}, permanent());
    hollow.set({u"timeline"_qs, u"B"_qs, u"edited"_qs}, permanent());
    hollow.set({u"album:Z"_qs, u"A"_qs, u"original"_qs}, permanent());
    const QList<Row> rows{{"empty", AutoSyncRetryState::empty()}, {"mixed", mixed}, {"empty levels", hollow}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = AutoSyncRetryStateCodec::encode(row.state);
        EXPECT_EQ(bytes, json::encode(row.state.toJson(), json::Style::prettySorted));
        // Equality includes the empty levels, so a reader that skipped an empty object would fail
        // here.
        EXPECT_EQ(AutoSyncRetryStateCodec::decode(bytes), row.state);
    }
}

TEST(AutoSyncRetryStateCodecTest, ReadsTheStoredFormAndWritesItByteForByte)
{
    // Every byte counts, from the spaces around the colons to the missing newline at the end, so
    // the literal must not be reformatted. In a raw string the backslashes belong to the JSON:
    // slashes are written as \/ and the asset id reads "Q"\L0/001 once decoded.
    const QByteArray document = R"({
  "entriesByPlacement" : {
    "favorites" : {},
    "shared-album:S\/1" : {
      "\"Q\"\\L0\/001" : {
        "edited" : {
          "attemptCount" : 2,
          "category" : "iCloudTransient",
          "errorSignature" : "PhotoLibrary:3169",
          "firstFailedAt" : 756000000,
          "lastFailedAt" : 756000120.25,
          "nextEligibleAt" : 756000240.5
        },
        "original" : {
          "attemptCount" : 3,
          "category" : "destinationPermission",
          "errorSignature" : "POSIX:13",
          "firstFailedAt" : 756000400,
          "lastFailedAt" : 756000900.5
        }
      }
    }
  }
})";
    AutoSyncRetryState expected;
    // Without this level the key "favorites" would be lost when the state is written again.
    expected.addEmptyLevel({u"favorites"_qs, std::nullopt});
    expected.set({u"shared-album:S/1"_qs, u"\"Q\"\\L0/001"_qs, u"edited"_qs}, transient(756000120.25));
    expected.set({u"shared-album:S/1"_qs, u"\"Q\"\\L0/001"_qs, u"original"_qs}, permanent());
    EXPECT_EQ(AutoSyncRetryStateCodec::decode(document), expected);
    EXPECT_EQ(AutoSyncRetryStateCodec::encode(expected), document);
}

TEST(AutoSyncRetryStateCodecTest, RefusesWhatTheTreeRefusesAndIgnoresWhatItIgnores)
{
    struct Row {
        const char* name;
        QByteArray document;
        bool decodes;
    };
    // The first two rows are accepted: unknown keys are skipped, and a null next date reads like
    // an absent one. The others are refused, whether the fault lies in the syntax, a missing key,
    // a wrong type or an unknown category.
    const QList<Row> rows{
        {"unknown keys", R"({"entriesByPlacement" : {"timeline" : {"A" : {"edited" : {"attemptCount" : 1,
            "category" : "unknown", "errorSignature" : "x", "firstFailedAt" : 1, "lastFailedAt" : 2, "note" : 3}}}},
            "version" : 2})",
         true},
        {"no next date", R"({"entriesByPlacement" : {"timeline" : {"A" : {"edited" : {"attemptCount" : 1,
            "category" : "unknown", "errorSignature" : "x", "firstFailedAt" : 1, "lastFailedAt" : 2,
            "nextEligibleAt" : null}}}}})",
         true},
        {"misspelt root key", R"({"entriesByPlacment" : {}})", false},
        {"no root key", R"({})", false},
        {"null levels", R"({"entriesByPlacement" : null})", false},
        {"an array for the assets", R"({"entriesByPlacement" : {"timeline" : []}})", false},
        {"misspelt entry key", R"({"entriesByPlacement" : {"timeline" : {"A" : {"edited" : {"attemptCount" : 1,
            "category" : "unknown", "errorSignature" : "x", "firstFailed" : 1, "lastFailedAt" : 2}}}}})",
         false},
        {"text for a count", R"({"entriesByPlacement" : {"timeline" : {"A" : {"edited" : {"attemptCount" : "1",
            "category" : "unknown", "errorSignature" : "x", "firstFailedAt" : 1, "lastFailedAt" : 2}}}}})",
         false},
        {"unknown category", R"({"entriesByPlacement" : {"timeline" : {"A" : {"edited" : {"attemptCount" : 1,
            "category" : "sunspots", "errorSignature" : "x", "firstFailedAt" : 1, "lastFailedAt" : 2}}}}})",
         false},
        {"a number for an entry", R"({"entriesByPlacement" : {"timeline" : {"A" : {"edited" : 1}}}})", false},
        {"text for a date", R"({"entriesByPlacement" : {"timeline" : {"A" : {"edited" : {"attemptCount" : 1,
            "category" : "unknown", "errorSignature" : "x", "firstFailedAt" : "1", "lastFailedAt" : 2}}}}})",
         false},
        {"truncated", R"({"entriesByPlacement" : {"timeline" : {)", false},
        {"trailing content", R"({"entriesByPlacement" : {}} {})", false},
        {"an array at the top", R"([])", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.decodes) {
            // Parsing is part of the expression, so for the truncated row the tree may fail in
            // json::decode already. Both ways must end in the same exception type, which lets a
            // caller handle them alike.
            EXPECT_THROW(AutoSyncRetryState::fromJson(json::decode(row.document)), json::DecodingError);
            EXPECT_THROW(AutoSyncRetryStateCodec::decode(row.document), json::DecodingError);
            continue;
        }
        // The tree supplies the expected value, so this shows agreement between the two readers
        // and not particular field values.
        EXPECT_EQ(AutoSyncRetryStateCodec::decode(row.document),
                  AutoSyncRetryState::fromJson(json::decode(row.document)));
    }
}

} // namespace
} // namespace lv::test
