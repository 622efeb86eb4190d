/*
 * Expands a printf-like format into a message while hiding private arguments. format() walks the
 * bytes once, copying literal text and handing what follows each '%' to parseSpecifier(), which
 * fills a Specifier. render() then turns the next argument into text, pads it and decides whether
 * to replace it with a hash. Arguments are taken strictly in order, one for each well-formed
 * specifier. The hash mixes in a salt created on first use and shared by the whole process.
 */
#include "platform/core/logformatter.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cmath>

namespace lv {

namespace {

enum class Privacy { unspecified, publicValue, privateValue };

QByteArray makeSalt()
{
    QByteArray salt(16, Qt::Uninitialized);
    // The 16 bytes are filled as four 32-bit words, so the size must stay a multiple of four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return salt;
}

const QByteArray& processSalt()
{
    static const QByteArray salt = makeSalt();
    return salt;
}

bool isConversion(char c)
{
    // A letter not listed here, such as 'n', makes the specifier malformed, and format() then
    // prints it as literal text.
    return QByteArrayView("diuxXofFeEgGaAs@cCSp").contains(c);
}

bool isLengthModifier(char c)
{
    return QByteArrayView("hlqjztL").contains(c);
}

QString textOf(const LogArgument& argument, char conversion, int precision, bool boolAsWord)
{
    // The stored type picks the branch and the conversion only shapes the output, so a specifier
    // of another kind still prints the value: the integer 3 under "%.1f" gives 3.0, and the double
    // 2.9 under "%d" gives 2.
    return std::visit(
        [&](const auto& value) -> QString {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, QString>) {
                return value;
            } else if constexpr (std::is_same_v<V, bool>) {
                if (boolAsWord || conversion == 's' || conversion == '@')
                    return value ? QStringLiteral("true") : QStringLiteral("false");
                return value ? QStringLiteral("1") : QStringLiteral("0");
            } else if constexpr (std::is_same_v<V, double>) {
                if (QByteArrayView("fFeEgGaA").contains(conversion))
                    return QString::number(value, conversion == 'F' ? 'f' : conversion, precision < 0 ? 6 : precision);
                if (QByteArrayView("diuxXoc").contains(conversion))
                    return QString::number(static_cast<qint64>(std::trunc(value)));
                // Under "%s" or "%@" a double gets the fewest digits that still read back as the
                // same value.
                return QString::number(value, 'g', QLocale::FloatingPointShortest);
            } else {
                if (conversion == 'x' || conversion == 'X' || conversion == 'p') {
                    const QString hex = QString::number(value, 16);
                    return conversion == 'X' ? hex.toUpper() : hex;
                }
                if (conversion == 'o')
                    return QString::number(value, 8);
                if (QByteArrayView("fFeEgG").contains(conversion))
                    return QString::number(static_cast<double>(value), conversion == 'F' ? 'f' : conversion,
                                           precision < 0 ? 6 : precision);
                return QString::number(value);
            }
        },
        argument.value());
}

struct Specifier {
    Privacy privacy = Privacy::unspecified;
    bool boolAsWord = false;
    bool leftJustify = false;
    bool zeroPad = false;
    int width = 0;
    // -1 means not given, which becomes 6 digits for floating-point output; a bare '.' gives 0.
    int precision = -1;
    char conversion = 's';
};

// Reads "{...}", flags, width, precision, length and the conversion after a '%'.
// Returns the index after the specifier, or -1 when it is malformed.
qsizetype parseSpecifier(QByteArrayView format, qsizetype i, Specifier& spec)
{
    if (i < format.size() && format[i] == '{') {
        const qsizetype close = format.indexOf('}', i);
        if (close < 0)
            return -1;
        // Words that match nothing are ignored, and the last privacy word wins.
        for (const QByteArray& token : format.sliced(i + 1, close - i - 1).toByteArray().split(',')) {
            const QByteArray word = token.trimmed();
            if (word == "public")
                spec.privacy = Privacy::publicValue;
            else if (word == "private" || word == "sensitive" || word.startsWith("mask."))
                spec.privacy = Privacy::privateValue;
            else if (word == "bool" || word == "BOOL")
                spec.boolAsWord = true;
        }
        i = close + 1;
    }
    // In "08.3f" the 0 is taken here as a flag, leaving 8 as the width and 3 as the precision; in
    // "10d" the 1 ends this loop at once, so the 0 belongs to the width. '+', ' ' and '#' are
    // accepted without effect.
    for (; i < format.size() && QByteArrayView("-+ #0").contains(format[i]); ++i) {
        spec.leftJustify = spec.leftJustify || format[i] == '-';
        spec.zeroPad = spec.zeroPad || format[i] == '0';
    }
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
        spec.width = spec.width * 10 + (format[i] - '0');
    if (i < format.size() && format[i] == '.') {
        spec.precision = 0;
        for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
            spec.precision = spec.precision * 10 + (format[i] - '0');
    }
    // Length modifiers carry no information here, because LogArgument already widened integers to
    // 64 bits.
    while (i < format.size() && isLengthModifier(format[i]))
        ++i;
    if (i >= format.size() || !isConversion(format[i]))
        return -1;
    spec.conversion = format[i];
    return i + 1;
}

QString render(const Specifier& spec, const LogArgument& argument, bool revealPrivate)
{
    QString text = textOf(argument, spec.conversion, spec.precision, spec.boolAsWord);
    if (text.size() < spec.width) {
        const bool numeric = !argument.isText() && spec.zeroPad && !spec.leftJustify;
        const bool negative = numeric && text.startsWith(QLatin1Char('-'));
        if (spec.leftJustify)
            text = text.leftJustified(spec.width);
        else if (negative)
            text = QLatin1Char('-') + text.mid(1).rightJustified(spec.width - 1, QLatin1Char('0'));
        else
            text = text.rightJustified(spec.width, numeric ? QLatin1Char('0') : QLatin1Char(' '));
    }
    // isText() also holds for UUIDs and dates, since LogArgument stores them as strings, so they
    // are hidden unless marked public.
    const bool isPrivate = spec.privacy == Privacy::privateValue
        || (spec.privacy == Privacy::unspecified && argument.isText());
    return isPrivate && !revealPrivate ? LogFormatter::maskHash(text) : text;
}

} // namespace

QString LogFormatter::format(const char* format, std::initializer_list<LogArgument> arguments) const
{
    const QByteArrayView text(format);
    const LogArgument* argument = arguments.begin();
    QString out;
    qsizetype literalStart = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        // Cutting at '%', an ASCII byte, cannot split a UTF-8 sequence.
        out += QString::fromUtf8(text.sliced(literalStart, i - literalStart));
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += QLatin1Char('%');
            i += 2;
            literalStart = i;
            continue;
        }
        Specifier spec;
        const qsizetype end = parseSpecifier(text, i + 1, spec);
        if (end < 0) {
            // Restarting the literal at the '%' keeps a malformed specifier in the output: in
            // "50%, ok" a comma follows the sign, so the text is printed as it stands. A lone '%'
            // at the end takes the same path.
            literalStart = i;
            ++i;
            continue;
        }
        // Too few arguments leave a marker and parsing goes on; surplus arguments are ignored.
        if (argument == arguments.end())
            out += QStringLiteral("<missing>");
        else
            out += render(spec, *argument++, m_revealPrivate);
        i = end;
        literalStart = i;
    }
    out += QString::fromUtf8(text.sliced(literalStart));
    return out;
}

QString LogFormatter::maskHash(const QString& text)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(processSalt());
    hash.addData(text.toUtf8());
    // Half of the 32-byte digest is kept, which Base64 turns into 24 characters.
    const QByteArray digest = hash.result().left(16).toBase64();
    return QStringLiteral("<mask.hash: '%1'>").arg(QString::fromLatin1(digest));
}

} // namespace lv
