/*
 * Turns text into a file or folder name in fixed steps: compose it, cap its bytes, strip its ends,
 * then replace forbidden characters. The cap comes before the stripping because a cut can leave a
 * new dot or blank at the end. The replacement comes last and puts a one-byte underscore in place
 * of a character, so it can't push the result over the limit again.
 */
#include "persistence/sanitizedpathcomponent.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace lv {

namespace {

constexpr qsizetype kMaximumComponentBytes = 255;
constexpr std::array<char32_t, 9> kReservedCharacters = {U'/', U'\\', U'<', U'>', U':', U'"', U'|', U'?', U'*'};

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (const char32_t scalar : text.toUcs4())
        bytes += scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
    return bytes;
}

// Cuts at the last character boundary that keeps the text within the byte limit.
QString cappedToByteLimit(const QString& text)
{
    if (utf8Length(text) <= kMaximumComponentBytes)
        return text;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // The cut falls between grapheme clusters, so an accent stays with its base letter. Of 100
    // three-byte characters (300 bytes) the first 85 remain, exactly 255 bytes. If the first
    // cluster alone is too long, `end` stays 0 and the result is empty.
    for (qsizetype next = boundaries.toNextBoundary(); next > 0; next = boundaries.toNextBoundary()) {
        if (utf8Length(QStringView(text).left(next)) > kMaximumComponentBytes)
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

bool isReplaced(char32_t scalar)
{
    return scalar < 32 || scalar == 127
        || std::find(kReservedCharacters.begin(), kReservedCharacters.end(), scalar) != kReservedCharacters.end();
}

} // namespace

QString sanitizedPathComponent(QStringView text)
{
    const QString cleaned = withoutTrailingDotsAndBlanks(cappedToByteLimit(text.toString().normalized(QString::NormalizationForm_C)));
    // Input such as ".." or nothing but blanks has been stripped to an empty text by now.
    if (cleaned.isEmpty())
        return QStringLiteral("_");
    QList<uint> scalars = cleaned.toUcs4();
    for (uint& scalar : scalars) {
        if (isReplaced(scalar))
            scalar = U'_';
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
}

} // namespace lv
