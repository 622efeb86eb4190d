/*
 * Converts placements to and from JSON and recovers the year and month from a timeline id. Both
 * JSON directions take a DateCoding for createdAt, and reading needs the one used in writing. The
 * kind travels as text through the name table, which also serves the raw value functions at the
 * end.
 */
#include "model/records/exportplacement.h"

#include "model/coding/rawvaluenames.h"
#include "platform/core/json.h"

namespace lv {

namespace {

// Listed in the order of Kind's cases; keep the two in step when adding one.
constexpr RawValueNames<ExportPlacement::Kind, 4> kKinds({
    QLatin1String("timeline"),
    QLatin1String("favorites"),
    QLatin1String("album"),
    QLatin1String("sharedAlbum"),
});

// An optional sign followed by ASCII digits and nothing else.
std::optional<int> signedDecimal(QStringView text)
{
    // One sign at most is skipped for the check, so "+-5" fails in the loop and a lone "-" fails
    // as empty.
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.mid(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // Digits alone do not prove that the number fits: 2147483648 passes the loop but overflows
    // int, which clears ok.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<ExportPlacement::YearMonth> ExportPlacement::timelineYearMonth() const
{
    static constexpr QLatin1String kPrefix("timeline:");
    if (kind != Kind::timeline || !id.startsWith(kPrefix))
        return std::nullopt;
    const QStringView rest = QStringView(id).mid(kPrefix.size());
    // The first dash splits the text: "timeline:2024-5" leaves "2024-5", with the dash at 4, and
    // gives year 2024 and month 5. A year with a minus sign puts the dash at 0, so the year part
    // is empty and the result absent.
    const qsizetype dash = rest.indexOf(u'-');
    if (dash < 0)
        return std::nullopt;
    const std::optional<int> year = signedDecimal(rest.left(dash));
    const std::optional<int> month = signedDecimal(rest.mid(dash + 1));
    if (!year || !month)
        return std::nullopt;
    // The month is not limited to 1 to 12 here.
    return YearMonth{*year, *month};
}

QJsonValue ExportPlacement::toJson(DateCoding dates) const
{
    QJsonObject object;
    json::put(object, QStringLiteral("kind"), kind);
    json::put(object, QStringLiteral("id"), id);
    json::put(object, QStringLiteral("displayName"), displayName);
    json::putOptional(object, QStringLiteral("collectionLocalIdentifier"), collectionLocalIdentifier);
    json::put(object, QStringLiteral("relativePath"), relativePath);
    putDate(object, QStringLiteral("createdAt"), createdAt, dates);
    return object;
}

ExportPlacement ExportPlacement::fromJson(const QJsonValue& value, DateCoding dates)
{
    const QJsonObject object = json::asObject(value);
    ExportPlacement placement;
    placement.kind = json::required<Kind>(object, u"kind");
    placement.id = json::required<QString>(object, u"id");
    placement.displayName = json::required<QString>(object, u"displayName");
    // The one key that may be missing; the others are required.
    placement.collectionLocalIdentifier = json::optional<QString>(object, u"collectionLocalIdentifier");
    placement.relativePath = json::required<QString>(object, u"relativePath");
    placement.createdAt = requiredDate(object, u"createdAt", dates);
    return placement;
}

QString toRawValue(ExportPlacement::Kind kind)
{
    return kKinds.name(kind);
}

std::optional<ExportPlacement::Kind> fromRawValue(std::type_identity<ExportPlacement::Kind>, QStringView raw)
{
    return kKinds.value(raw);
}

} // namespace lv
