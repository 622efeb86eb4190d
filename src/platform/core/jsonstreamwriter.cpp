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

void StreamWriter::key(const QString& key)
{
    Q_ASSERT(!m_hasMembers.isEmpty() && !m_afterKey);
    if (m_hasMembers.last())
        m_out += ',';
    m_hasMembers.last() = true;
    m_out += encode(QJsonValue(key));
    m_out += ':';
    m_afterKey = true;
}

void StreamWriter::value(const QJsonValue& value)
{
    beginValue();
    m_out += encode(value);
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
