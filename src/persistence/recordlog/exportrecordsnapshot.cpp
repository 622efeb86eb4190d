/*
 * Decodes a JSON object of export records straight from a stream reader, several runs of members
 * at once. fromJsonStream lists the members first, each part then decodes its own run into fixed
 * slots of one vector, and the hash is filled afterwards in a single pass. A record passes through
 * exportRecord, which hands its variants to storedVariants and variantRecord. Keys of the flat
 * layout are set aside on the way and help decide at the end whether the record is rebuilt through
 * ExportRecord::fromJson.
 */
#include "persistence/recordlog/exportrecordsnapshot.h"

#include "platform/core/parallelparts.h"

#include <QJsonObject>
#include <QSet>

#include <optional>
#include <vector>

namespace lv {

namespace {

using json::decodeMember;
using json::StreamValue;

// Each decodes a contiguous run of records with a parser of its own.
constexpr int kDecodingThreads = 4;

// Keys of the earlier layout that kept one variant directly on the record.
bool isFlatKey(QByteArrayView key)
{
    return key == "filename" || key == "status" || key == "exportDate" || key == "lastError";
}

ExportVariantRecord variantRecord(StreamValue& value)
{
    ExportVariantRecord record;
    std::optional<ExportStatus> status;
    // The outer optional tells whether the key was present: a stored reason without a value is
    // kept as it is, while a missing key lets a failed record derive its reason from lastError.
    std::optional<std::optional<ExportVariantReason>> storedReason;
    value.forEachMember([&](QByteArrayView key, StreamValue& member) {
        if (key == "filename")
            record.filename = decodeMember<std::optional<QString>>(member, u"filename");
        else if (key == "status")
            status = decodeMember<ExportStatus>(member, u"status");
        else if (key == "exportDate")
            record.exportDate = decodeMember<std::optional<Date>>(member, u"exportDate");
        else if (key == "lastError")
            record.lastError = decodeMember<std::optional<QString>>(member, u"lastError");
        else if (key == "subfolder")
            record.subfolder = decodeMember<std::optional<QString>>(member, u"subfolder");
        else if (key == "reason")
            storedReason = decodeMember<std::optional<ExportVariantReason>>(member, u"reason");
    });
    // The one key a variant record cannot do without; the others keep their defaults when missing.
    if (!status)
        json::detail::throwMissingKey(u"status");
    record.status = *status;
    if (storedReason)
        record.reason = *storedReason;
    else if (record.status == ExportStatus::failed)
        record.reason = ExportVariantReason::fromLegacyLabel(record.lastError);
    return record;
}

// Every entry must decode; only those named after a variant are kept.
struct StoredVariants {
    QMap<ExportVariant, ExportVariantRecord> known;
    // Counts unknown names too, so a record whose variants are all unknown is still not taken for
    // the earlier layout.
    qsizetype entries = 0;
};

StoredVariants storedVariants(StreamValue& value)
{
    StoredVariants stored;
    value.forEachMember([&stored](QByteArrayView utf8Key, StreamValue& member) {
        const QString key = QString::fromUtf8(utf8Key);
        ExportVariantRecord record = decodeMember(member, key, variantRecord);
        ++stored.entries;
        if (const std::optional<ExportVariant> variant = fromRawValue(std::type_identity<ExportVariant>(), key))
            stored.known.insert(*variant, std::move(record));
    });
    return stored;
}

// Equal texts decoded as one shared string: a record's id is its key, and a
// few hundred folders serve all records.
class SharedTexts {
public:
    QString shared(const QString& text)
    {
        // A hit returns the stored QString, which shares its data, so the caller's own copy of the
        // text can be freed.
        const auto found = m_texts.constFind(text);
        if (found != m_texts.constEnd())
            return *found;
        m_texts.insert(text);
        return text;
    }

private:
    QSet<QString> m_texts;
};

ExportRecord exportRecord(StreamValue& value, const QString& key, SharedTexts& folders)
{
    std::optional<QString> id;
    std::optional<int> year;
    std::optional<int> month;
    std::optional<QString> relPath;
    std::optional<StoredVariants> variants;
    QJsonObject flatKeys;
    value.forEachMember([&](QByteArrayView key, StreamValue& member) {
        if (key == "id")
            id = decodeMember<QString>(member, u"id");
        else if (key == "year")
            year = decodeMember<int>(member, u"year");
        else if (key == "month")
            month = decodeMember<int>(member, u"month");
        else if (key == "relPath")
            relPath = decodeMember<QString>(member, u"relPath");
        else if (key == "variants")
            variants = member.isNull() ? std::nullopt : std::optional(decodeMember(member, u"variants", storedVariants));
        else if (isFlatKey(key))
            flatKeys.insert(QString::fromUtf8(key), member.toJsonValue());
    });
    // Checked in this order: a record that lacks both year and relPath reports year.
    for (const auto& [present, key] : {std::pair{id.has_value(), u"id"}, {year.has_value(), u"year"},
                                       {month.has_value(), u"month"}, {relPath.has_value(), u"relPath"}}) {
        if (!present)
            json::detail::throwMissingKey(key);
    }
    // Here key is the record's map key again, not the member key of the lambda above. An id that
    // differs from it is kept as stored.
    if (*id == key)
        id = key;
    relPath = folders.shared(*relPath);
    // An empty variants object counts only when there are no flat keys: {} alone gives a record
    // with no variants, while {} beside a flat status goes on to the earlier layout. A single
    // entry is enough for the flat keys to be ignored.
    if (variants && (variants->entries > 0 || flatKeys.isEmpty()))
        return ExportRecord{*id, *year, *month, *relPath, std::move(variants->known)};
    QJsonObject earlier = flatKeys;
    earlier.insert(QStringLiteral("id"), *id);
    earlier.insert(QStringLiteral("year"), *year);
    earlier.insert(QStringLiteral("month"), *month);
    earlier.insert(QStringLiteral("relPath"), *relPath);
    return ExportRecord::fromJson(earlier);
}

} // namespace

ExportVariantRecord decodeStreamedVariantRecord(json::StreamValue& value)
{
    return variantRecord(value);
}

ExportRecordSnapshot ExportRecordSnapshot::fromJsonStream(json::StreamValue& value)
{
    const json::StreamMembers members = value.members();
    // Sized before the threads start and not resized while they run, so each part can write its
    // own slots without a lock.
    std::vector<std::pair<QString, ExportRecord>> decoded(size_t(members.size()));
    runPartsInParallel(kDecodingThreads, [&](int part) {
        // One set per part needs no lock; a folder that occurs in all four parts is stored at most
        // four times.
        SharedTexts folders;
        // The end of one part is the start of the next, so the runs meet without a gap or an
        // overlap.
        const qsizetype end = partStart(members.size(), part + 1, kDecodingThreads);
        for (qsizetype index = partStart(members.size(), part, kDecodingThreads); index < end; ++index) {
            auto& [key, record] = decoded[size_t(index)];
            key = QString::fromUtf8(members.key(index));
            members.visit(index, [&](StreamValue& member) {
                record = decodeMember(member, key, [&](StreamValue& recordValue) {
                    return exportRecord(recordValue, key, folders);
                });
            });
        }
    });
    // Comes after the decoding, because an error in a member already listed lies earlier in the
    // document and has to win.
    members.throwListingError();
    ExportRecordSnapshot snapshot;
    snapshot.records.reserve(members.size());
    // Follows the document's order, and emplace replaces the value of a key already present, so
    // the later of two equal keys would win.
    for (auto& [key, record] : decoded)
        snapshot.records.emplace(std::move(key), std::move(record));
    return snapshot;
}

void ExportRecordSnapshot::toJsonStream(json::StreamWriter& writer) const
{
    json::writeStreamedMap(writer, records);
}

} // namespace lv
