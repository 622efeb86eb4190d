/*
 * Writes and reads one date member of a JSON object in the form the caller names; reading must use
 * the coding the value was written with.
 */
#include "model/coding/datecoding.h"

#include "platform/core/json.h"

namespace lv {

void putDate(QJsonObject& object, const QString& key, Date date, DateCoding coding)
{
    if (coding == DateCoding::iso8601)
        json::put(object, key, json::IsoDate{date});
    else
        json::put(object, key, json::ReferenceDate{date});
}

Date requiredDate(const QJsonObject& object, QStringView key, DateCoding coding)
{
    if (coding == DateCoding::iso8601)
        return json::required<json::IsoDate>(object, key).date;
    return json::required<json::ReferenceDate>(object, key).date;
}

} // namespace lv
