/*
 * Encodes each kind of log op twice, once through the stream writer and once through its JSON
 * tree, and requires identical bytes. The tree side is the reference, so a change to an op's
 * fields has to reach both encoders.
 */
#include "records/collectionlogop.h"

#include "platform/core/json.h"
#include "platform/core/jsonstreamwriter.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Log lines are written without a tree: their bytes must stay those of the
// tree's encoding, which the load tests' hand-written lines pin down.
TEST(CollectionLogOpTest, StreamsTheBytesOfItsTree)
{
    ExportVariantRecord done;
    // The texts mix a non-ASCII letter, a slash, quotes and, in the display name, a character
    // outside the 16-bit range, so that escaping is compared too.
    done.filename = QStringLiteral("Caf\u00E9/\"1\".HEIC");
    done.status = ExportStatus::done;
    done.exportDate = Date::fromIso8601(u"2024-05-01T10:00:00Z");
    CollectionRecordBody body = CollectionRecordBody::fromVariantRecords({{ExportVariant::original, done}});
    // Inserted by string because fromVariantRecords() takes enum keys. The default record also
    // covers fields left unset.
    body.variants.insert(QStringLiteral("futureVariant"), ExportVariantRecord{});
    const ExportPlacement placement{ExportPlacement::Kind::album, QStringLiteral("collections:album:Trip"),
                                    QStringLiteral("Trip"), QStringLiteral("Trip \U0001F600"),
                                    QStringLiteral("Collections/Albums/Trip/"), Date(7.2e8)};

    const CollectionLogOp ops[] = {
        CollectionLogOp::upsertPlacement(QStringLiteral("collections:album:Trip"), placement),
        CollectionLogOp::upsertRecord(QStringLiteral("collections:album:Trip"), QStringLiteral("A/L0/001"), body),
        CollectionLogOp::upsertRecord(QStringLiteral("p"), QStringLiteral("B/L0/001"), CollectionRecordBody{}),
        CollectionLogOp::deleteRecord(QStringLiteral("collections:album:Trip"), QStringLiteral("A/L0/001")),
    };
    // A fresh writer per op keeps one line's bytes out of the next comparison.
    for (const CollectionLogOp& op : ops) {
        json::StreamWriter writer;
        writer.write(op);
        EXPECT_EQ(writer.take(), json::encode(op.toJson())) << toRawValue(op.kind).toStdString();
    }
}

} // namespace
} // namespace lv
