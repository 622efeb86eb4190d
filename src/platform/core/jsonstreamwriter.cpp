#include "platform/core/jsonstreamwriter.h"

namespace lv::json {

void StreamWriter::beginObject()
{
    beginValue();
    m_out += '{';
    m_hasMembers.append(false);
}

void StreamWriter::endObject()
{
    Q_ASSERT(!m_hasMembers.isEmpty() && !m_afterKey);
    m_hasMembers.removeLast();
    m_out += '}';
}

void StreamWriter::key(QStringView key)
{
    Q_ASSERT(!m_hasMembers.isEmpty() && !m_afterKey);
    if (m_hasMembers.last())
        m_out += ',';
    m_hasMembers.last() = true;
    detail::appendString(m_out, key);
    m_out += ':';
    m_afterKey = true;
}

void StreamWriter::value(const QJsonValue& value)
{
    beginValue();
    m_out += encode(value);
}

void StreamWriter::string(QStringView text)
{
    beginValue();
    detail::appendString(m_out, text);
}

void StreamWriter::integer(qint64 number)
{
    beginValue();
    m_out += QByteArray::number(number);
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
    m_hasMembers.clear();
    m_afterKey = false;
    return std::move(m_out);
}

void StreamWriter::beginValue()
{
    Q_ASSERT(m_afterKey || m_hasMembers.isEmpty());
    m_afterKey = false;
}

} // namespace lv::json
