#include "autoexport/autosyncretrystatecodec.h"

#include "platform/core/json.h"
#include "platform/core/jsonstreamreader.h"
#include "platform/core/jsonstreamwriter.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace lv {

namespace {

const QString kEntriesByPlacement = QStringLiteral("entriesByPlacement");
constexpr QByteArrayView kEntriesByPlacementUtf8 = "entriesByPlacement";

// The entry's members, as RetryEntry::toJson names them; all but the last are required.
constexpr std::array<const char*, 6> kEntryKeys{"attemptCount",  "category",     "errorSignature",
                                                "firstFailedAt", "lastFailedAt", "nextEligibleAt"};

const QString& entryKey(std::size_t index)
{
    static const std::array<QString, kEntryKeys.size()> names = [] {
        std::array<QString, kEntryKeys.size()> made;
        for (std::size_t at = 0; at < made.size(); ++at)
            made[at] = QString::fromLatin1(kEntryKeys[at]);
        return made;
    }();
    return names[index];
}

// The members toJson gives, in the codec's key order, without an object per entry.
void writeEntry(json::StreamWriter& writer, const RetryEntry& entry)
{
    writer.beginObject();
    writer.member(entryKey(0), entry.attemptCount);
    writer.member(entryKey(1), entry.category);
    writer.member(entryKey(2), entry.errorSignature);
    writer.member(entryKey(3), json::ReferenceDate{entry.firstFailedAt});
    writer.member(entryKey(4), json::ReferenceDate{entry.lastFailedAt});
    if (entry.nextEligibleAt)
        writer.member(entryKey(5), json::ReferenceDate{*entry.nextEligibleAt});
    writer.endObject();
}

// About what one entry takes in the file, with its asset and variant keys.
constexpr qsizetype kBytesPerEntry = 320;

qsizetype entryCount(const AutoSyncRetryState& state)
{
    qsizetype count = 0;
    for (const AutoSyncRetryState::AssetEntries& assets : state.entriesByPlacement) {
        for (const AutoSyncRetryState::VariantEntries& variants : assets)
            count += variants.size();
    }
    return count;
}

// One map level in the codec's key order, each value by writeValue.
template <class Map, class WriteValue>
void writeLevel(json::StreamWriter& writer, const Map& map, WriteValue writeValue)
{
    writer.beginObject();
    // Most assets have one failed variant: nothing to sort.
    if (map.size() == 1) {
        writer.key(map.cbegin().key());
        writeValue(map.cbegin().value());
    } else {
        for (const QString& key : json::sortedKeys(map.keys())) {
            writer.key(key);
            writeValue(*map.constFind(key));
        }
    }
    writer.endObject();
}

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
        const QString& name = entryKey(index);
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
            json::detail::throwMissingKey(entryKey(index));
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
    json::StreamWriter writer(json::Style::prettySorted);
    writer.reserve(kBytesPerEntry * entryCount(state));
    writer.beginObject();
    writer.key(kEntriesByPlacement);
    writeLevel(writer, state.entriesByPlacement, [&writer](const AssetEntries& assets) {
        writeLevel(writer, assets, [&writer](const VariantEntries& variants) {
            writeLevel(writer, variants, [&writer](const RetryEntry& entry) { writeEntry(writer, entry); });
        });
    });
    writer.endObject();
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
