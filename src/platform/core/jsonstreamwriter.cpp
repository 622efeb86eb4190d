/*
 * Appends JSON text straight to m_out, keeping just enough state to place commas and line breaks.
 * m_levels holds one entry per open container, and m_afterKey says that a key still waits for its
 * value. Inside an object key() writes the comma, inside an array beginValue() does, and the
 * functions that write a value call beginValue() first. Begin and end calls have to nest;
 * assertions check this in debug builds only.
 */
#include "platform/core/jsonstreamwriter.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <utility>

namespace lv::json {

StreamWriter::StreamWriter(Style style)
    : m_pretty(style == Style::prettySorted)
{
}

void StreamWriter::beginObject()
{
    open('{', false);
}

void StreamWriter::endObject()
{
    Q_ASSERT(!m_levels.isEmpty() && !m_levels.last().isArray && !m_afterKey);
    close('}');
}

void StreamWriter::beginArray()
{
    open('[', true);
}

void StreamWriter::endArray()
{
    Q_ASSERT(!m_levels.isEmpty() && m_levels.last().isArray);
    close(']');
}

void StreamWriter::key(QStringView key)
{
    Q_ASSERT(!m_levels.isEmpty() && !m_levels.last().isArray && !m_afterKey);
    if (std::exchange(m_levels.last().hasItems, true))
        m_out += ',';
    newline(m_levels.size());
    detail::appendString(m_out, key);
    m_out += m_pretty ? " : " : ":";
    m_afterKey = true;
}

void StreamWriter::value(const QJsonValue& value)
{
    beginValue();
    encodeInto(m_out, value, m_pretty ? Style::prettySorted : Style::compact, int(m_levels.size()));
}

void StreamWriter::string(QStringView text)
{
    beginValue();
    detail::appendString(m_out, text);
}

namespace {

// Doubles up to here hold every integer exactly; QJsonValue keeps such integral ones as integers.
constexpr double kTwoToThe53 = 9007199254740992.0;

void appendInteger(QByteArray& out, qint64 number)
{
    char text[24];
    // The longest qint64, -9223372036854775808, takes 20 characters, so the conversion cannot
    // fail.
    const auto end = std::to_chars(std::begin(text), std::end(text), number).ptr;
    out.append(text, end - text);
}

} // namespace

void StreamWriter::integer(qint64 number)
{
    beginValue();
    appendInteger(m_out, number);
}

void StreamWriter::number(double number)
{
    // Checked before beginValue(), so a refused number adds no comma.
    if (!std::isfinite(number))
        throw EncodingError(QStringLiteral("JSON cannot hold the number %1").arg(number));
    beginValue();
    const double magnitude = std::fabs(number);
    // 3.0 comes out as 3 and -0.0 as 0.
    if (magnitude <= kTwoToThe53 && std::trunc(number) == number) {
        appendInteger(m_out, qint64(number));
    } else if (magnitude < kTwoToThe53) {
        // Below 2^53 the shortest round-trip text is the tree's 'g' text, without a QString.
        char text[32];
        const auto end = std::to_chars(std::begin(text), std::end(text), number).ptr;
        m_out.append(text, end - text);
    } else {
        m_out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
    }
}

void StreamWriter::boolean(bool flag)
{
    beginValue();
    m_out += flag ? "true" : "false";
}

void StreamWriter::null()
{
    beginValue();
    m_out += "null";
}

QByteArray StreamWriter::take()
{
    m_levels.clear();
    m_afterKey = false;
    // The move empties the writer; a copy would leave the bytes in front of the next document.
    return std::move(m_out);
}

void StreamWriter::open(char bracket, bool isArray)
{
    // Comes before the new level is added, as the comma and indentation belong to the parent.
    beginValue();
    m_out += bracket;
    m_levels.append({isArray, false});
}

void StreamWriter::close(char bracket)
{
    // Removed first, so that the bracket is indented to the parent's depth. An empty container
    // closes on the same line, as {}.
    const Level level = m_levels.takeLast();
    if (level.hasItems)
        newline(m_levels.size());
    m_out += bracket;
}

void StreamWriter::beginValue()
{
    Q_ASSERT(m_afterKey || m_levels.isEmpty() || m_levels.last().isArray);
    // key() has already written the comma, the line break and the colon.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.isEmpty())
        return;
    if (std::exchange(m_levels.last().hasItems, true))
        m_out += ',';
    newline(m_levels.size());
}

void StreamWriter::newline(qsizetype depth)
{
    if (!m_pretty)
        return;
    m_out += '\n';
    m_out.append(depth * 2, ' ');
}

} // namespace lv::json
