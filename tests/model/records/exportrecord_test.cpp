/*
 * Tests how export records and their mutations are read, written and streamed. Reading accepts two
 * layouts, a "variants" map and an older flat one whose keys describe a single variant, and both
 * end up in the same map keyed by variant. Writing has two routes, through a JSON tree and
 * straight to bytes, which must agree exactly. The last test covers a single variant, where the
 * presence of the "reason" key decides whether a reason is inferred from the error text.
 */
#include "model/records/exportrecord.h"
#include "model/records/exportrecordmutation.h"

#include "platform/core/json.h"
#include "platform/core/jsonstreamwriter.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using V = ExportVariant;
using S = ExportStatus;

// Parses and converts in one step, so a json::DecodingError from either stage reaches the caller.
ExportRecord decode(const char* text)
{
    return ExportRecord::fromJson(json::decode(QByteArray(text)));
}

// File name, export date and subfolder stay unset, so a test that expects them has to assign them
// itself.
ExportVariantRecord variantRecord(
    S status, std::optional<QString> lastError = std::nullopt, std::optional<ExportVariantReason> reason = std::nullopt)
{
    ExportVariantRecord record;
    record.status = status;
    record.lastError = std::move(lastError);
    record.reason = std::move(reason);
    return record;
}

// A macro rather than a constant, because the rows rely on joining adjacent literals. It holds no
// braces and no trailing comma: each row supplies "{" and starts its own keys with a comma.
#define HEAD R"("id":"A/L0/001","year":2024,"month":5,"relPath":"2024/05/")"

TEST(ExportRecordTest, DecodesCurrentAndFlatLayouts)
{
    ExportVariantRecord doneEdited = variantRecord(S::done);
    doneEdited.filename = QStringLiteral("IMG_1.JPG");
    doneEdited.exportDate = Date::fromIso8601(u"2024-05-01T10:00:00Z");
    doneEdited.subfolder = QStringLiteral("videos");

    ExportVariantRecord flatDone = variantRecord(S::done);
    flatDone.filename = QStringLiteral("IMG_1.HEIC");
    flatDone.exportDate = Date::fromIso8601(u"2024-05-01T10:00:00Z");

    const struct {
        const char* name;
        const char* json;
        // A flat record lands under original. Flat "inProgress" turns into failed with the
        // interrupted text and reason, replacing "Disk full"; flat "failed" keeps its text and
        // gets a reason only if the text is a known label; flat "pending" keeps its text without a
        // reason.
        QMap<ExportVariant, ExportVariantRecord> expected;
    } cases[] = {
        {"current",
            "{" HEAD R"(,"variants":{"edited":{"status":"done","filename":"IMG_1.JPG",)"
            R"("exportDate":"2024-05-01T10:00:00Z","subfolder":"videos","reason":null}},"extra":[1]})",
            {{V::edited, doneEdited}}},
        {"unknown variant key dropped",
            "{" HEAD R"(,"variants":{"original":{"status":"pending"},)"
            R"("pairedVideo":{"status":"done"}}})",
            {{V::original, variantRecord(S::pending)}}},
        {"only unknown variant keys", "{" HEAD R"(,"variants":{"pairedVideo":{"status":"done"}}})", {}},
        {"current ignores flat keys", "{" HEAD R"(,"status":"done","variants":{"edited":{"status":"failed"}}})",
            {{V::edited, variantRecord(S::failed)}}},
        {"empty map stays empty", "{" HEAD R"(,"variants":{}})", {}},
        {"no variants", "{" HEAD "}", {{V::original, variantRecord(S::pending)}}},
        {"null variants", "{" HEAD R"(,"variants":null})", {{V::original, variantRecord(S::pending)}}},
        {"flat done", "{" HEAD R"(,"status":"done","filename":"IMG_1.HEIC","exportDate":"2024-05-01T10:00:00Z"})",
            {{V::original, flatDone}}},
        {"flat keys beside an empty map",
            "{" HEAD R"(,"variants":{},"status":"done","filename":"IMG_1.HEIC",)"
            R"("exportDate":"2024-05-01T10:00:00Z"})",
            {{V::original, flatDone}}},
        {"flat in progress becomes interrupted", "{" HEAD R"(,"status":"inProgress","lastError":"Disk full"})",
            {{V::original,
                variantRecord(
                    S::failed, QStringLiteral("Interrupted before completion"), ExportVariantReason::interrupted())}}},
        {"flat failed with known label", "{" HEAD R"(,"status":"failed","lastError":"Edited resource unavailable"})",
            {{V::original,
                variantRecord(S::failed, QStringLiteral("Edited resource unavailable"),
                    ExportVariantReason::editedResourceUnavailable())}}},
        {"flat failed with other text", "{" HEAD R"(,"status":"failed","lastError":"Disk full"})",
            {{V::original, variantRecord(S::failed, QStringLiteral("Disk full"))}}},
        {"flat pending keeps its error", "{" HEAD R"(,"status":"pending","lastError":"Interrupted before completion"})",
            {{V::original, variantRecord(S::pending, QStringLiteral("Interrupted before completion"))}}},
    };
    // The map wins if it has entries, so flat "done" is ignored beside a failed edited variant. An
    // empty map gives way to flat keys if a status is there, and stays empty if not. A missing or
    // null map without a status yields a pending original.
    for (const auto& c : cases) {
        const ExportRecord record = decode(c.json);
        EXPECT_EQ(record.id, QStringLiteral("A/L0/001")) << c.name;
        EXPECT_EQ(record.year, 2024) << c.name;
        EXPECT_EQ(record.month, 5) << c.name;
        EXPECT_EQ(record.relPath, QStringLiteral("2024/05/")) << c.name;
        EXPECT_EQ(record.variants, c.expected) << c.name;
    }
}

TEST(ExportRecordTest, RejectsMalformedRecordsAndMutations)
{
    // Unknown variant keys are dropped, yet their values must still decode: "pairedVideo" with
    // status "skipped" or with the value 5 throws, although the same key with "done" is accepted
    // above. A fractional year such as 2024.5 is refused rather than rounded.
    const char* records[] = {
        R"({"year":2024,"month":5,"relPath":"2024/05/"})",
        R"({"id":"a","month":5,"relPath":"2024/05/"})",
        R"({"id":"a","year":2024,"relPath":"2024/05/"})",
        R"({"id":"a","year":2024,"month":5})",
        R"({"id":"a","year":"2024","month":5,"relPath":"2024/05/"})",
        R"({"id":"a","year":2024.5,"month":5,"relPath":"2024/05/"})",
        "{" HEAD R"(,"variants":{"original":{"filename":"a.jpg"}}})",
        "{" HEAD R"(,"variants":{"original":{"status":"skipped"}}})",
        "{" HEAD R"(,"variants":{"pairedVideo":{"status":"skipped"}}})",
        "{" HEAD R"(,"variants":{"pairedVideo":5}})",
        "{" HEAD R"(,"variants":[]})",
        "{" HEAD R"(,"status":"skipped"})",
        "[]",
    };
    for (const char* text : records)
        EXPECT_THROW(decode(text), json::DecodingError) << text;

    // The last row has a valid operation and id, but its nested record lacks required fields, so
    // the inner failure must reach the caller.
    const char* mutations[] = {
        R"({"op":"insert","id":"a"})",
        R"({"id":"a"})",
        R"({"op":"delete"})",
        R"({"op":"upsert","id":"a","record":{"id":"a"}})",
    };
    for (const char* text : mutations)
        EXPECT_THROW(ExportRecordMutation::fromJson(json::decode(QByteArray(text))), json::DecodingError) << text;
}

TEST(ExportRecordTest, RoundTripsThroughItsJson)
{
    ExportVariantRecord done = variantRecord(S::done);
    done.filename = QStringLiteral("IMG_1.JPG");
    done.exportDate = Date::fromIso8601(u"2024-05-01T10:00:00Z");
    const ExportVariantRecord failed
        = variantRecord(S::failed, QStringLiteral("Something"), ExportVariantReason{QStringLiteral("futureReason")});

    // The first record has no variants. Its empty map has to be written out, because a record
    // without that key would read back with a pending original and no longer compare equal.
    const ExportRecord records[] = {
        {QStringLiteral("A"), 2024, 5, QStringLiteral("2024/05/"), {}},
        {QStringLiteral("B"), 1999, 12, QStringLiteral("1999/12/"),
            {{V::edited, done}, {V::original, failed}, {V::editedPairedVideo, variantRecord(S::inProgress)}}},
    };
    for (const ExportRecord& record : records) {
        const QByteArray line = json::encode(record.toJson());
        EXPECT_EQ(ExportRecord::fromJson(json::decode(line)), record) << line.constData();
        const ExportRecordMutation upsert = ExportRecordMutation::upsert(record);
        EXPECT_EQ(ExportRecordMutation::fromJson(json::decode(json::encode(upsert.toJson()))), upsert);
    }
    // A deletion carries only the id and the operation, with no record key.
    EXPECT_EQ(json::encode(ExportRecordMutation::remove(QStringLiteral("A/L0/001")).toJson()),
        QByteArray(R"({"id":"A\/L0\/001","op":"delete"})"));
}

// A template, so that records and mutations share it; take() hands over the bytes once the value
// is complete.
template <class T>
QByteArray streamed(const T& value)
{
    json::StreamWriter writer;
    writer.write(value);
    return writer.take();
}

// Log lines and snapshots are written without a tree: their bytes must stay
// those of the tree's encoding, which the stored-document tests pin down.
TEST(ExportRecordTest, StreamsTheBytesOfItsTree)
{
    // Quotes, a newline and a tab need escapes, and each writer has to choose the same form for
    // them.
    ExportVariantRecord everything = variantRecord(S::failed, QStringLiteral("Disk \"full\"\n\tagain"),
                                                   ExportVariantReason{QStringLiteral("futureReason")});
    // Combines a two-byte letter, a slash, an emoji stored as a surrogate pair in UTF-16 and a
    // control character. The dot after \x01 also ends the hex escape, which would otherwise
    // swallow any hex digits that follow.
    everything.filename = QStringLiteral("Caf\u00E9 /\U0001F600\x01.HEIC");
    everything.exportDate = Date::fromIso8601(u"1999-12-31T23:59:59Z");
    everything.subfolder = QStringLiteral("Originals/\u00FCber");
    ExportVariantRecord loneSurrogate = variantRecord(S::done);
    // 0xDC80 is half of a surrogate pair and has no valid UTF-8 form, so it is joined in as a
    // QChar instead of being part of a literal. Both writers must treat it alike.
    loneSurrogate.filename = QStringLiteral("IMG_") + QChar(0xDC80) + QStringLiteral("\u65E5.JPG");
    ExportVariantRecord interrupted = variantRecord(S::failed, QStringLiteral("Interrupted before completion"),
                                                    ExportVariantReason::interrupted());

    // Covers a negative year, an empty path and several variants at once. QMap sorts by enum value
    // while the tree sorts keys by text, so the streamed variants must come out in the tree's
    // order.
    const ExportRecord records[] = {
        {QStringLiteral("A/L0/001"), 2024, 5, QStringLiteral("2024/05/"), {}},
        {QStringLiteral("B/L0/001"), -3, 12, QString(),
            {{V::originalPairedVideo, variantRecord(S::inProgress)}, {V::edited, everything},
                {V::original, interrupted}, {V::editedPairedVideo, loneSurrogate}}},
    };
    for (const ExportRecord& record : records) {
        EXPECT_EQ(streamed(record), json::encode(record.toJson())) << record.id.toStdString();
        const ExportRecordMutation upsert = ExportRecordMutation::upsert(record);
        EXPECT_EQ(streamed(upsert), json::encode(upsert.toJson())) << record.id.toStdString();
        const ExportRecordMutation remove = ExportRecordMutation::remove(record.id);
        EXPECT_EQ(streamed(remove), json::encode(remove.toJson())) << record.id.toStdString();
    }
}

TEST(ExportVariantRecordTest, ReasonKeyDecidesLegacyLookup)
{
    // What counts is whether the key exists, not its value: without "reason" a failed record gets
    // one from its text, while an explicit null turns the lookup off. The status matters too, as
    // the same text on a done record gives nothing. A reason that is given is taken as it stands,
    // even "anything" on a pending record.
    const struct {
        const char* json;
        std::optional<ExportVariantReason> expected;
    } cases[] = {
        {R"({"status":"failed","lastError":"Interrupted before completion"})", ExportVariantReason::interrupted()},
        {R"({"status":"failed","lastError":"Interrupted before completion","reason":null})", std::nullopt},
        {R"({"status":"done","lastError":"Interrupted before completion"})", std::nullopt},
        {R"({"status":"failed","lastError":"Other","reason":"pairedVideoUnavailable"})",
            ExportVariantReason::pairedVideoUnavailable()},
        {R"({"status":"pending","reason":"anything"})", ExportVariantReason{QStringLiteral("anything")}},
        {R"({"status":"failed","lastError":null})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportVariantRecord::fromJson(json::decode(QByteArray(c.json))).reason, c.expected) << c.json;

    // The null reason is written out although an absent lastError is not. This keeps a failed
    // record that has no reason from gaining one through its text when read back.
    EXPECT_EQ(json::encode(variantRecord(S::pending).toJson()), QByteArray(R"({"reason":null,"status":"pending"})"));
    EXPECT_THROW(ExportVariantRecord::fromJson(json::decode(QByteArray(R"({"status":"done","reason":3})"))),
        json::DecodingError);
}

} // namespace
} // namespace lv
