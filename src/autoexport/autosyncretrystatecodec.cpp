#include "autoexport/autosyncretrystatecodec.h"

#include "platform/core/json.h"
#include "platform/core/jsonstreamreader.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace lv {

namespace {

const QString kEntriesByPlacement = QStringLiteral("entriesByPlacement");
constexpr QByteArrayView kEntriesByPlacementUtf8 = "entriesByPlacement";
// Each level of the pretty form is indented by two more spaces.
constexpr int kIndent = 2;

// The entry's members, as RetryEntry::toJson names them; all but the last are required.
constexpr std::array<const char*, 6> kEntryKeys{"attemptCount",  "category",     "errorSignature",
                                                "firstFailedAt", "lastFailedAt", "nextEligibleAt"};

// Writes the levels and entries member by member, values through the codec, so
// that the bytes equal those of the whole tree.
class PrettyWriter {
public:
    QByteArray take() { return std::move(m_out); }

    template <class Map, class WriteValue>
    void writeMap(const Map& map, int depth, WriteValue writeValue)
    {
        if (map.isEmpty()) {
            m_out += "{}";
            return;
        }
        m_out += '{';
        bool first = true;
        for (const QString& key : json::sortedKeys(map.keys())) {
            if (!std::exchange(first, false))
                m_out += ',';
            newline(depth + 1);
            m_out += json::encode(QJsonValue(key));
            m_out += " : ";
            writeValue(map.value(key), depth + 1);
        }
        newline(depth);
        m_out += '}';
    }

    // The members toJson gives, in the codec's key order, without an object per entry.
    void writeEntry(const RetryEntry& entry, int depth)
    {
        m_out += '{';
        writeMember(depth + 1, kEntryKeys[0], json::toJson(entry.attemptCount), true);
        writeMember(depth + 1, kEntryKeys[1], json::toJson(entry.category));
        writeMember(depth + 1, kEntryKeys[2], json::toJson(entry.errorSignature));
        writeMember(depth + 1, kEntryKeys[3], json::toJson(json::ReferenceDate{entry.firstFailedAt}));
        writeMember(depth + 1, kEntryKeys[4], json::toJson(json::ReferenceDate{entry.lastFailedAt}));
        if (entry.nextEligibleAt)
            writeMember(depth + 1, kEntryKeys[5], json::toJson(json::ReferenceDate{*entry.nextEligibleAt}));
        newline(depth);
        m_out += '}';
    }

private:
    void writeMember(int depth, const char* key, const QJsonValue& value, bool first = false)
    {
        if (!first)
            m_out += ',';
        newline(depth);
        m_out += '"';
        m_out += key;
        m_out += "\" : ";
        m_out += json::encode(value);
    }

    void newline(int depth)
    {
        m_out += '\n';
        m_out += QByteArray(depth * kIndent, ' ');
    }

    QByteArray m_out;
};

// The entry as RetryEntry::fromJson reads it, without a tree per entry.
RetryEntry decodeEntry(json::StreamValue& value)
{
    RetryEntry entry;
    std::bitset<kEntryKeys.size()> seen;
    value.forEachMember([&entry, &seen](QByteArrayView key, json::StreamValue& member) {
        const auto known = std::find_if(kEntryKeys.begin(), kEntryKeys.end(),
                                        [key](const char* name) { return QByteArrayView(name) == key; });
        if (known == kEntryKeys.end())
            return;
        const auto index = std::size_t(known - kEntryKeys.begin());
        const QString name = QString::fromLatin1(*known);
        seen.set(index);
        switch (index) {
        case 0:
            entry.attemptCount = json::decodeMember<qint64>(member, name);
            break;
        case 1:
            entry.category = json::decodeMember<AutoSyncFailureCategory>(member, name);
            break;
        case 2:
            entry.errorSignature = json::decodeMember<QString>(member, name);
            break;
        case 3:
            entry.firstFailedAt = json::decodeMember<json::ReferenceDate>(member, name).date;
            break;
        case 4:
            entry.lastFailedAt = json::decodeMember<json::ReferenceDate>(member, name).date;
            break;
        default:
            entry.nextEligibleAt = member.isNull()
                ? std::nullopt
                : std::optional(json::decodeMember<json::ReferenceDate>(member, name).date);
        }
    });
    for (std::size_t index = 0; index + 1 < kEntryKeys.size(); ++index) {
        if (!seen.test(index))
            json::detail::throwMissingKey(QString::fromLatin1(kEntryKeys[index]));
    }
    return entry;
}

AutoSyncRetryState::VariantEntries decodeVariants(json::StreamValue& value)
{
    return json::decodeStreamedMap<AutoSyncRetryState::VariantEntries>(value, decodeEntry);
}

AutoSyncRetryState::AssetEntries decodeAssets(json::StreamValue& value)
{
    return json::decodeStreamedMap<AutoSyncRetryState::AssetEntries>(value, decodeVariants);
}

} // namespace

QByteArray AutoSyncRetryStateCodec::encode(const AutoSyncRetryState& state)
{
    using VariantEntries = AutoSyncRetryState::VariantEntries;
    using AssetEntries = AutoSyncRetryState::AssetEntries;
    PrettyWriter writer;
    const QHash<QString, QHash<QString, AssetEntries>> root{{kEntriesByPlacement, state.entriesByPlacement}};
    writer.writeMap(root, 0, [&writer](const QHash<QString, AssetEntries>& scopes, int depth) {
        writer.writeMap(scopes, depth, [&writer](const AssetEntries& assets, int assetDepth) {
            writer.writeMap(assets, assetDepth, [&writer](const VariantEntries& variants, int variantDepth) {
                writer.writeMap(variants, variantDepth,
                                [&writer](const RetryEntry& entry, int entryDepth) { writer.writeEntry(entry, entryDepth); });
            });
        });
    });
    return writer.take();
}

AutoSyncRetryState AutoSyncRetryStateCodec::decode(const QByteArray& bytes)
{
    std::optional<AutoSyncRetryState> state;
    json::readStream(bytes, [&state](json::StreamValue& root) {
        root.forEachMember([&state](QByteArrayView key, json::StreamValue& member) {
            if (key != kEntriesByPlacementUtf8)
                return;
            state = AutoSyncRetryState{json::decodeMember(member, kEntriesByPlacement, [](json::StreamValue& value) {
                return json::decodeStreamedMap<QHash<QString, AutoSyncRetryState::AssetEntries>>(value, decodeAssets);
            })};
        });
    });
    if (!state)
        json::detail::throwMissingKey(kEntriesByPlacement);
    return *state;
}

} // namespace lv
