#include "persistence/files/sanitizedpathcomponent.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace lv {

namespace {

constexpr qsizetype kMaximumComponentBytes = 255;
constexpr std::array<char16_t, 9> kReservedCharacters = {u'/', u'\\', u'<', u'>', u':', u'"', u'|', u'?', u'*'};

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (const char32_t scalar : text.toUcs4())
        bytes += scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
    return bytes;
}

bool splitsASurrogatePair(const QString& text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
}

// Cuts at the last character boundary that keeps the text within the byte
// limit. The boundary finder can report a break inside a surrogate pair after
// some scripts, so such a break is never taken.
QString cappedToByteLimit(const QString& text, qsizetype limit = kMaximumComponentBytes)
{
    if (utf8Length(text) <= limit)
        return text;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype next = boundaries.toNextBoundary(); next > 0; next = boundaries.toNextBoundary()) {
        if (splitsASurrogatePair(text, next))
            continue;
        if (utf8Length(QStringView(text).left(next)) > limit)
            break;
        end = next;
    }
    return text.left(end);
}

// Trimming and dot removal take turns until neither changes the text, so that
// "Trip ." loses its blank as well as its dot.
QString withoutTrailingDotsAndBlanks(QString text)
{
    for (;;) {
        const QString trimmed = text.trimmed();
        qsizetype end = trimmed.size();
        while (end > 0 && trimmed.at(end - 1) == QLatin1Char('.'))
            --end;
        if (end == text.size() && trimmed.size() == text.size())
            return text;
        text = trimmed.left(end);
    }
}

bool isReplaced(char16_t unit)
{
    return unit < 32 || unit == 127
        || std::find(kReservedCharacters.begin(), kReservedCharacters.end(), unit) != kReservedCharacters.end();
}

} // namespace

// Every replaced character is a single UTF-16 unit, so the text is changed in
// place; a round trip through UCS-4 would drop a leading U+FEFF as a byte-order mark.
QString sanitizedPathComponent(QStringView text)
{
    QString cleaned = withoutTrailingDotsAndBlanks(cappedToByteLimit(text.toString().normalized(QString::NormalizationForm_C)));
    if (cleaned.isEmpty())
        return QStringLiteral("_");
    for (QChar& unit : cleaned) {
        if (isReplaced(unit.unicode()))
            unit = QLatin1Char('_');
    }
    return cleaned;
}

QString suffixedPathComponent(QStringView component, QStringView suffix)
{
    return cappedToByteLimit(component.toString(), kMaximumComponentBytes - utf8Length(suffix)) + suffix.toString();
}

} // namespace lv
