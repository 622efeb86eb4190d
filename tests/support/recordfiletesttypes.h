/*
 * Gives JSONLRecordFile something small to store in tests: a snapshot of entries keyed by id, and
 * an operation that puts in or takes out one entry. Each type turns itself into JSON and back, and
 * the snapshot can also be streamed under the same "entries" key. An operation that has been
 * decoded is passed to apply(), which changes the snapshot in place. The defaulted comparisons let
 * a test check a round trip field by field.
 */
#pragma once

#include "persistence/recordlog/jsonlrecordfile.h"
#include "platform/core/json.h"
#include "platform/core/jsonstreamreader.h"
#include "platform/core/jsonstreamwriter.h"

#include <QMap>

#include <cmath>

namespace lv::test {

// A small history: named entries with a date, upserted and removed by id.
struct TestEntry {
    QString name;
    Date date;
    double weight = 0;

    QJsonValue toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("name"), name);
        json::put(object, QStringLiteral("date"), date);
        json::put(object, QStringLiteral("weight"), weight);
        return object;
    }
    static TestEntry fromJson(const QJsonValue& value)
    {
        const QJsonObject object = json::asObject(value);
        // The braces fill the fields by position, so this order must follow the declarations
        // above. All three keys are required: the default weight of 0 does not stand in for a
        // missing one.
        return {json::required<QString>(object, u"name"), json::required<Date>(object, u"date"),
                json::required<double>(object, u"weight")};
    }
    friend bool operator==(const TestEntry&, const TestEntry&) = default;
};

struct TestSnapshot {
    QMap<QString, TestEntry> entries;

    QJsonValue toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("entries"), entries);
        return object;
    }
    static TestSnapshot fromJson(const QJsonValue& value)
    {
        return {json::required<QMap<QString, TestEntry>>(json::asObject(value), u"entries")};
    }
    static TestSnapshot fromJsonStream(json::StreamValue& value)
    {
        // Stays unset until the key turns up, which tells a missing key from an empty map: an
        // empty "entries" object gives a snapshot without entries, while an object without the key
        // ends in throwMissingKey.
        std::optional<QMap<QString, TestEntry>> entries;
        value.forEachMember([&entries](QByteArrayView key, json::StreamValue& member) {
            if (key == "entries")
                entries = json::decodeMember(member, u"entries", [](json::StreamValue& map) {
                    return json::decodeStreamedMap<QMap<QString, TestEntry>>(map);
                });
        });
        if (!entries)
            json::detail::throwMissingKey(u"entries");
        return {std::move(*entries)};
    }
    void toJsonStream(json::StreamWriter& writer) const
    {
        writer.beginObject();
        writer.key(QStringLiteral("entries"));
        json::writeStreamedMap(writer, entries);
        writer.endObject();
    }
    friend bool operator==(const TestSnapshot&, const TestSnapshot&) = default;
};

struct TestOp {
    QString id;
    std::optional<TestEntry> entry; // absent: remove

    static TestOp upsert(const QString& id, const QString& name, double weight = 1)
    {
        // The date is fixed, so two calls with equal arguments build operations that compare
        // equal.
        return {id, TestEntry{name, Date(7200), weight}};
    }
    static TestOp remove(const QString& id) { return {id, std::nullopt}; }

    QJsonValue toJson() const
    {
        QJsonObject payload;
        json::put(payload, QStringLiteral("id"), id);
        if (entry)
            json::put(payload, QStringLiteral("entry"), *entry);
        // The case name follows from whether entry is set, and a removal's payload has no "entry"
        // key; fromJson depends on the same pairing.
        return json::caseObject(entry ? QStringLiteral("upsert") : QStringLiteral("remove"), payload);
    }
    static TestOp fromJson(const QJsonValue& value)
    {
        const json::Case c = json::readCase(value);
        const QJsonObject payload = json::asObject(json::requiredPayload(c));
        if (c.name == u"upsert")
            return {json::required<QString>(payload, u"id"), json::required<TestEntry>(payload, u"entry")};
        if (c.name == u"remove")
            return {json::required<QString>(payload, u"id"), std::nullopt};
        throw json::DecodingError(QStringLiteral("unknown operation ") + c.name);
    }
    friend bool operator==(const TestOp&, const TestOp&) = default;
};

inline void apply(TestSnapshot& snapshot, const TestOp& op)
{
    // insert() replaces the entry of an id already present and remove() ignores an absent id, so
    // applying an operation twice in a row ends in the same snapshot as applying it once.
    if (op.entry)
        snapshot.entries.insert(op.id, *op.entry);
    else
        snapshot.entries.remove(op.id);
}

using TestRecordFile = JSONLRecordFile<TestSnapshot, TestOp>;

} // namespace lv::test
