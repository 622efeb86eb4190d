/*
 * Takes apart and builds file names made of a stem, an "_orig" marker, a collision suffix such as
 * " (2)" and an extension. Reading goes from the end inwards: the extension comes off first, then
 * the suffix, and only then does the marker stand at the end where it can be tested. Nothing is
 * kept between calls apart from one shared pattern.
 */
#include "model/records/originalcompanionnames.h"

#include <QRegularExpression>

namespace lv {

namespace {

// Where the extension's dot sits, or -1.
qsizetype extensionDot(QStringView name)
{
    // Without a slash, lastIndexOf gives -1 and the component starts at 0.
    const qsizetype componentStart = name.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Also rejects a dot in a folder name: "a.b/c" has its dot at 1 and its last component at 4.
    if (dot <= componentStart || dot == name.size() - 1)
        return -1;
    return dot;
}

// `\d` matches any Unicode decimal digit, as in the names other platforms write.
const QRegularExpression& collisionSuffixPattern()
{
    static const QRegularExpression pattern(QStringLiteral(" \\((\\d+)\\)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

std::optional<qint64> parseAsciiDecimal(QStringView digits)
{
    // The pattern lets the digits of other scripts through, so they are turned away here.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QString pathExtension(QStringView name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1).toString();
}

QString deletingPathExtension(QStringView name)
{
    const qsizetype dot = extensionDot(name);
    return (dot < 0 ? name : name.left(dot)).toString();
}

CollisionSuffixSplit splitCollisionSuffix(QStringView stem)
{
    const QRegularExpressionMatch match = collisionSuffixPattern().match(stem);
    if (!match.hasMatch())
        return {stem.toString(), std::nullopt};
    // "IMG (1) (2)" gives the base "IMG (1)" and the index 2.
    QString base = stem.left(match.capturedStart()).toString();
    const QStringView digits = match.capturedView(1);
    if (digits.isEmpty())
        return {std::move(base), std::nullopt};
    return {std::move(base), parseAsciiDecimal(digits)};
}

bool hasOrigStem(QStringView fileName)
{
    const QString base = splitCollisionSuffix(deletingPathExtension(fileName)).base;
    // The size test turns away a bare "_orig.JPG".
    return base.endsWith(kOriginalMarker) && base.size() > kOriginalMarker.size();
}

QString origFileName(QStringView stem, bool isOriginal, QStringView extension)
{
    QString name = stem.toString();
    if (isOriginal)
        name += kOriginalMarker;
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension.toString();
    return name;
}

QString appendingPathExtension(QStringView name, QStringView otherFileName)
{
    const QString extension = pathExtension(otherFileName);
    if (extension.isEmpty())
        return name.toString();
    return name.toString() + QLatin1Char('.') + extension;
}

} // namespace lv
