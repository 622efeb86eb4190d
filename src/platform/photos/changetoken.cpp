/*
 * Converts a change token to a JSON object and back, with a format marker to tell it from other
 * JSON.
 */
#include "platform/photos/changetoken.h"

#include "platform/core/json.h"

namespace lv {

namespace {

constexpr auto kFormat = "lumvale.photo-library.change-token";

} // namespace

QByteArray ChangeToken::archived() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("format"), QString::fromLatin1(kFormat));
    json::put(object, QStringLiteral("library"), libraryUuid);
    json::put(object, QStringLiteral("sequence"), sequence);
    return json::encode(object);
}

std::optional<ChangeToken> ChangeToken::fromArchive(const QByteArray& bytes)
{
    try {
        const QJsonValue value = json::decode(bytes);
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        // The marker is compared before the other fields are read, so an object of another format
        // is turned down whatever else it holds.
        if (json::required<QString>(object, u"format") != QLatin1String(kFormat))
            return std::nullopt;
        return ChangeToken{json::required<QUuid>(object, u"library"), json::required<qint64>(object, u"sequence")};
    } catch (const Error&) {
        // A decoding error and a missing field end the same way for the caller: no token.
        return std::nullopt;
    }
}

} // namespace lv
