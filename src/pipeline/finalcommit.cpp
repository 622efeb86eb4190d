#include "pipeline/finalcommit.h"

namespace lv {

namespace {

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString FinalCommit::finalName() const
{
    if (const auto* move = std::get_if<Move>(&m_value))
        return lastComponent(move->to);
    if (const auto* adopt = std::get_if<Adopt>(&m_value))
        return adopt->storedName;
    return lastComponent(std::get<Interrupted>(m_value).path);
}

} // namespace lv
