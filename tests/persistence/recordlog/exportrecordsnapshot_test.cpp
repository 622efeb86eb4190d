/*
 * Compares two ways of decoding an export record snapshot and pins down its exact file form.
 * treeDecode builds a JSON tree and converts it, while streamedDecode goes through decodeSnapshot;
 * both turn a decoding error into its description, so one comparison covers results and error
 * texts. The first test runs valid and malformed records through both and asks for nothing beyond
 * agreement. The second decodes a fixed text into records built by hand, and encodes these back to
 * the same bytes.
 */
#include "persistence/recordlog/exportrecordsnapshot.h"
#include "persistence/recordlog/snapshotcoding.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Records = QHash<QString, ExportRecord>;

// The tree decode that the streamed one must match, result and error alike.
std::variant<Records, QString> treeDecode(const QByteArray& text)
{
    // Decoding and conversion share the try block, so a syntax error and a wrong field both end as
    // text. Variants are equal only when they hold the same alternative, so a result never matches
    // an error.
    try {
        return json::fromJson<Records>(json::decode(text));
    } catch (const json::DecodingError& error) {
        return error.description();
    }
}

std::variant<Records, QString> streamedDecode(const QByteArray& text)
{
    try {
        // Takes the records out of the snapshot, so that both functions return the same type.
        return decodeSnapshot<ExportRecordSnapshot>(text).records;
    } catch (const json::DecodingError& error) {
        return error.description();
    }
}

// The leading members of a record without the braces, so that a case can add its own or close at
// once: "{" HEAD "}" is a complete object. The compiler joins adjacent literals, so a member added
// behind HEAD starts with its own comma.
#define HEAD R"("id":"A/L0/001","year":2024,"month":5,"relPath":"2024/05/")"

TEST(ExportRecordSnapshotTest, DecodesEveryRecordAsTheRecordItselfDoes)
{
    // A new case needs no expected value, as treeDecode supplies it. Some cases repeat a key, such
    // as year 2024 from HEAD followed by 2025, or original given twice, so both decoders must
    // settle a duplicate in the same way.
    const char* records[] = {
        // Current layout, unknown keys and variants, duplicates.
        "{" HEAD R"(,"variants":{"edited":{"status":"done","filename":"IMG_1.JPG",)"
        R"("exportDate":"2024-05-01T10:00:00Z","subfolder":"videos","reason":null}},"extra":[1,{"x":2}]})",
        "{" HEAD R"(,"variants":{"original":{"status":"pending"},"pairedVideo":{"status":"done"}}})",
        "{" HEAD R"(,"variants":{"pairedVideo":{"status":"done"}}})",
        "{" HEAD R"(,"status":"done","variants":{"edited":{"status":"failed"}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"failed","lastError":"Edited resource unavailable"}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"failed","lastError":"x","reason":"interrupted"}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"failed","lastError":"Disk full","reason":null}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"pending"},"original":{"status":"done"}}})",
        "{" HEAD R"(,"year":2025,"variants":{}})",
        R"({"id":"a","year":2024.0,"month":5,"relPath":"r","variants":{"original":{"status":"done","filename":null}}})",
        // The earlier one-variant layout.
        "{" HEAD "}",
        "{" HEAD R"(,"variants":null})",
        "{" HEAD R"(,"status":"done","filename":"IMG_1.HEIC","exportDate":"2024-05-01T10:00:00Z"})",
        "{" HEAD R"(,"variants":{},"status":"done","filename":"IMG_1.HEIC"})",
        "{" HEAD R"(,"status":"inProgress","lastError":"Disk full"})",
        "{" HEAD R"(,"status":"failed","lastError":"Edited resource unavailable"})",
        // Malformed records.
        R"({"year":2024,"month":5,"relPath":"2024/05/"})",
        R"({"id":"a","month":5,"relPath":"2024/05/"})",
        R"({"id":"a","year":2024,"relPath":"2024/05/"})",
        R"({"id":"a","year":2024,"month":5})",
        R"({"id":"a","year":"2024","month":5,"relPath":"2024/05/"})",
        R"({"id":"a","year":2024.5,"month":5,"relPath":"2024/05/"})",
        R"({"id":"a","year":4294967296,"month":5,"relPath":"2024/05/"})",
        R"({"id":null,"year":2024,"month":5,"relPath":"2024/05/"})",
        R"({"id":5,"year":2024,"month":5,"relPath":"2024/05/"})",
        "{" HEAD R"(,"variants":{"original":{"status":1}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"done","exportDate":7}}})",
        "{" HEAD R"(,"variants":{"original":{"filename":"a.jpg"}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"skipped"}}})",
        "{" HEAD R"(,"variants":{"pairedVideo":{"status":"skipped"}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"done","exportDate":"2024-05-01T10:00:00.5Z"}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"done","reason":5}}})",
        "{" HEAD R"(,"variants":{"pairedVideo":5}})",
        "{" HEAD R"(,"variants":[]})",
        "{" HEAD R"(,"status":"skipped"})",
        "[]",
        "7",
    };
    for (const char* record : records) {
        // The record becomes the value of one key, K/1, which differs from the ids inside. The
        // last case gives {"K/1":7}, a value that is no object.
        const QByteArray snapshot = QByteArray(R"({"K/1":)") + record + "}";
        EXPECT_EQ(streamedDecode(snapshot), treeDecode(snapshot)) << record;
    }
    // Whole snapshots: an empty one, an array where an object belongs, and a key given twice whose
    // second value, 5, is no record.
    for (const QByteArray& snapshot : {QByteArray("{}"), QByteArray("[]"), QByteArray(R"({"a":)" "{" HEAD "}," R"("a":5})")})
        EXPECT_EQ(streamedDecode(snapshot), treeDecode(snapshot)) << snapshot.toStdString();
}

// The snapshot as the timeline store's record file holds it on disk.
const QByteArray kSnapshot =
    R"({"A\/L0\/001":{"id":"A\/L0\/001","month":5,"relPath":"2024\/05\/","variants":{)"
    R"("edited":{"exportDate":"2024-05-01T10:00:00Z","filename":"IMG_0001.JPG","reason":null,"status":"done"},)"
    R"("original":{"exportDate":"2024-05-01T10:00:00Z","filename":"IMG_0001_orig.HEIC","reason":null,)"
    R"("status":"done","subfolder":"Originals"}},"year":2024},)"
    R"("B\/L0\/001":{"id":"B\/L0\/001","month":12,"relPath":"2023\/12\/","variants":{)"
    R"("original":{"filename":"IMG_0002.MOV","lastError":"Interrupted before completion",)"
    R"("reason":"interrupted","status":"failed"}},"year":2023}})";

TEST(ExportRecordSnapshotTest, ReadsAndWritesTheFileForm)
{
    // The absent subfolder and lastError have no key in kSnapshot, while the absent reason is
    // there as null.
    ExportVariantRecord edited;
    edited.filename = QStringLiteral("IMG_0001.JPG");
    edited.status = ExportStatus::done;
    edited.exportDate = Date::fromIso8601(u"2024-05-01T10:00:00Z");
    // A copy, so it shares the status and date of edited; just the filename and subfolder differ.
    ExportVariantRecord original = edited;
    original.filename = QStringLiteral("IMG_0001_orig.HEIC");
    original.subfolder = QStringLiteral("Originals");
    ExportVariantRecord interrupted;
    interrupted.filename = QStringLiteral("IMG_0002.MOV");
    interrupted.status = ExportStatus::failed;
    interrupted.lastError = QStringLiteral("Interrupted before completion");
    interrupted.reason = ExportVariantReason::interrupted();
    const ExportRecordSnapshot expected{{
        {QStringLiteral("A/L0/001"),
            ExportRecord{QStringLiteral("A/L0/001"), 2024, 5, QStringLiteral("2024/05/"),
                {{ExportVariant::edited, edited}, {ExportVariant::original, original}}}},
        {QStringLiteral("B/L0/001"),
            ExportRecord{QStringLiteral("B/L0/001"), 2023, 12, QStringLiteral("2023/12/"),
                {{ExportVariant::original, interrupted}}}},
    }};

    EXPECT_EQ(decodeSnapshot<ExportRecordSnapshot>(kSnapshot), expected);
    // Compares bytes, so key order and the escaped slashes count too. Records is a QHash, which
    // has no fixed order, yet A must come out before B on each run.
    EXPECT_EQ(encodeSnapshot(expected), kSnapshot);
    EXPECT_EQ(encodeSnapshot(ExportRecordSnapshot{}), "{}");
}

} // namespace
} // namespace lv
