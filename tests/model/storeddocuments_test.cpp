/*
 * Checks that stored JSON documents decode to the expected values and encode back to the same
 * bytes. Each test holds a document as text, builds the expected value by hand and passes the text
 * through decodedAndReencoded, which returns the decoded value for the comparison. The dirty
 * state, retry state and run summary use the pretty sorted style, the record mutation the compact
 * one. Dates are plain numbers in the first three and ISO text in the last.
 */
#include "model/autoexport/autosyncdirtystate.h"
#include "model/autoexport/autosyncretrystate.h"
#include "model/records/exportrecordmutation.h"
#include "model/runs/exportrunsummary.h"

#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Each document is written by hand in the form the files hold, so a misspelt
// key or raw value on either side fails here, not only a mismatch between the two.
template <class T>
T decodedAndReencoded(const QByteArray& document, json::Style style)
{
    // The encoded bytes are compared with the text exactly, so key order, spacing and escaped
    // slashes count as well. A mismatch is recorded without stopping, and the decoded value still
    // goes to the caller for its own check.
    const T value = T::fromJson(json::decode(document));
    EXPECT_EQ(json::encode(value.toJson(), style), document);
    return value;
}

TEST(StoredDocumentsTest, DirtyStateFile)
{
    // The raw string starts at the first brace and ends at the last one, because the encoded text
    // has no line break around it. Slashes are written as \/, and an empty list stays on one line
    // as []. A fraction such as .5 is exact in binary, so the date comes back unchanged.
    const QByteArray document = R"({
  "lastUpdatedAt" : 756000000.5,
  "scopes" : {
    "albums" : {
      "pendingAssetIds" : [
        "A\/L0\/001"
      ],
      "pendingFullReconciliation" : false,
      "pendingPlacementReconciliation" : true
    },
    "timeline" : {
      "pendingAssetIds" : [],
      "pendingFullReconciliation" : true,
      "pendingPlacementReconciliation" : false
    }
  }
})";
    AutoSyncDirtyState expected;
    expected.lastUpdatedAt = Date(756000000.5);
    // The two flags after the ids are full reconciliation, then placement reconciliation: albums
    // have false and true, the timeline true and false. The opposite values make a swap of the two
    // visible.
    expected.setState({{QStringLiteral("A/L0/001")}, false, true}, AutoExportLibraryScope::albums);
    expected.setState({{}, true, false}, AutoExportLibraryScope::timeline);
    EXPECT_EQ(decodedAndReencoded<AutoSyncDirtyState>(document, json::Style::prettySorted), expected);
}

TEST(StoredDocumentsTest, RetryStateFile)
{
    // Entries nest by placement, asset id and variant, the three parts of the key given to set()
    // below. The second entry has no next eligible date, and that key is left out rather than
    // written as null.
    const QByteArray document = R"({
  "entriesByPlacement" : {
    "album:collections:album:X" : {
      "A\/L0\/001" : {
        "edited" : {
          "attemptCount" : 2,
          "category" : "iCloudTransient",
          "errorSignature" : "PhotoLibrary:3169",
          "firstFailedAt" : 756000000,
          "lastFailedAt" : 756000120.25,
          "nextEligibleAt" : 756000240.25
        }
      }
    },
    "timeline" : {
      "B\/L0\/001" : {
        "originalPairedVideo" : {
          "attemptCount" : 1,
          "category" : "destinationNoSpace",
          "errorSignature" : "POSIX:28",
          "firstFailedAt" : 756000300,
          "lastFailedAt" : 756000300
        }
      }
    }
  }
})";
    const RetryEntry transient{AutoSyncFailureCategory::iCloudTransient, QStringLiteral("PhotoLibrary:3169"), 2,
                               Date(756000000), Date(756000120.25), Date(756000240.25)};
    const RetryEntry noSpace{AutoSyncFailureCategory::destinationNoSpace, QStringLiteral("POSIX:28"), 1,
                             Date(756000300), Date(756000300), std::nullopt};
    AutoSyncRetryState expected;
    expected.set({QStringLiteral("album:collections:album:X"), QStringLiteral("A/L0/001"), QStringLiteral("edited")},
                 transient);
    expected.set({QStringLiteral("timeline"), QStringLiteral("B/L0/001"), QStringLiteral("originalPairedVideo")},
                 noSpace);
    EXPECT_EQ(decodedAndReencoded<AutoSyncRetryState>(document, json::Style::prettySorted), expected);
}

TEST(StoredDocumentsTest, RunSummaryFile)
{
    // The counts agree with each other: 1 completed, 1 failed and 1 skipped make the 3 enqueued.
    const QByteArray document = R"({
  "cancelReason" : "destinationUnavailable",
  "completedCount" : 1,
  "context" : {
    "reason" : "photosChanged",
    "runId" : "6F1C2A3B-1D2E-4F50-8A9B-0C1D2E3F4A5B",
    "scope" : {
      "autoExport" : {
        "_0" : {
          "albums" : false,
          "favorites" : true,
          "sharedAlbums" : false,
          "timeline" : true
        }
      }
    },
    "selection" : "editedWithOriginals",
    "source" : "autoSync",
    "startedAt" : 756000000.25,
    "visibility" : "background"
  },
  "endedAt" : 756000200.125,
  "enqueuedCount" : 3,
  "failedCount" : 1,
  "failures" : [
    {
      "assetId" : "A\/L0\/001",
      "category" : "iCloudTransient",
      "errorSignature" : "PhotoLibrary:3169",
      "failedAt" : 756000100.75,
      "localizedDescription" : "The network is unavailable.",
      "placement" : {
        "collectionLocalIdentifier" : "X",
        "createdAt" : 755000000.5,
        "displayName" : "Trip",
        "id" : "collections:album:X",
        "kind" : "album",
        "relativePath" : "Collections\/Albums\/Trip\/"
      },
      "variant" : "editedPairedVideo"
    }
  ],
  "result" : "failed",
  "skippedCount" : 1,
  "stoppedBy" : "destinationUnavailable"
})";
    ExportRunSummary expected;
    // The document has the run id in upper case without braces. QUuid parses this literal to the
    // same value but prints lower case with braces by default, so the encoder has to convert it.
    // The two true flags of the scope are the timeline and favorites.
    expected.context = {QUuid(QStringLiteral("{6f1c2a3b-1d2e-4f50-8a9b-0c1d2e3f4a5b}")), ExportRunSource::autoSync,
                        ExportRunVisibility::background, AutoSyncReason::photosChanged,
                        ExportRunScope::autoExport({true, true, false, false}),
                        ExportVersionSelection::editedWithOriginals, Date(756000000.25)};
    expected.endedAt = Date(756000200.125);
    expected.enqueuedCount = 3;
    expected.completedCount = 1;
    expected.failedCount = 1;
    expected.skippedCount = 1;
    expected.cancelReason = ExportCancelReason::destinationUnavailable;
    expected.result = ExportRunResult::failed;
    const ExportPlacement placement{ExportPlacement::Kind::album, QStringLiteral("collections:album:X"),
                                    QStringLiteral("Trip"), QStringLiteral("X"),
                                    QStringLiteral("Collections/Albums/Trip/"), Date(755000000.5)};
    expected.failures = {{QStringLiteral("A/L0/001"), placement, ExportVariant::editedPairedVideo,
                          AutoSyncFailureCategory::iCloudTransient, QStringLiteral("PhotoLibrary:3169"),
                          QStringLiteral("The network is unavailable."), Date(756000100.75)}};
    expected.stoppedBy = AutoSyncFailureCategory::destinationUnavailable;

    const ExportRunSummary decoded = decodedAndReencoded<ExportRunSummary>(document, json::Style::prettySorted);
    EXPECT_EQ(decoded, expected);
    // Placements compare by id alone; the other fields are checked one by one.
    ASSERT_EQ(decoded.failures.size(), 1);
    // The size assertion ends the test on an empty list, because first() needs an element.
    const ExportPlacement& read = decoded.failures.first().placement;
    EXPECT_EQ(read.kind, placement.kind);
    EXPECT_EQ(read.displayName, placement.displayName);
    EXPECT_EQ(read.collectionLocalIdentifier, placement.collectionLocalIdentifier);
    EXPECT_EQ(read.relativePath, placement.relativePath);
    EXPECT_EQ(read.createdAt, placement.createdAt);
}

TEST(StoredDocumentsTest, TimelineRecordLogLine)
{
    // The compact style has no line breaks, so the document is split into adjacent literals that
    // the compiler joins. An unset reason is written as null, while an unset filename, date,
    // subfolder or error leaves its key out.
    const QByteArray document =
        R"({"id":"A\/L0\/001","op":"upsert","record":{"id":"A\/L0\/001","month":5,"relPath":"2024\/05\/",)"
        R"("variants":{"edited":{"exportDate":"2024-05-01T10:00:00Z","filename":"IMG_0001.JPG","reason":null,)"
        R"("status":"done","subfolder":"Videos"},"original":{"lastError":"Interrupted before completion",)"
        R"("reason":"interrupted","status":"failed"},"originalPairedVideo":{"reason":null,)"
        R"("status":"inProgress"}},"year":2024}})";
    ExportVariantRecord done;
    done.filename = QStringLiteral("IMG_0001.JPG");
    done.status = ExportStatus::done;
    done.exportDate = Date::fromIso8601(u"2024-05-01T10:00:00Z");
    done.subfolder = QStringLiteral("Videos");
    ExportVariantRecord failed;
    failed.status = ExportStatus::failed;
    failed.lastError = QStringLiteral("Interrupted before completion");
    failed.reason = ExportVariantReason{QStringLiteral("interrupted")};
    ExportVariantRecord writing;
    writing.status = ExportStatus::inProgress;
    // The asset id stands twice in the document, once beside "op" and once inside the record; both
    // come from this one field.
    const ExportRecord record{QStringLiteral("A/L0/001"), 2024, 5, QStringLiteral("2024/05/"),
                              {{ExportVariant::edited, done},
                               {ExportVariant::original, failed},
                               {ExportVariant::originalPairedVideo, writing}}};
    EXPECT_EQ(decodedAndReencoded<ExportRecordMutation>(document, json::Style::compact),
              ExportRecordMutation::upsert(record));
}

} // namespace
} // namespace lv
