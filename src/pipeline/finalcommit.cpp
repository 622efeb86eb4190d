/*
 * Picks the recorded name by the alternative held; only an adopted file brings a stored name
 * besides its path.
 */
#include "pipeline/finalcommit.h"

#include "platform/core/pathnames.h"

namespace lv {

QString FinalCommit::finalName() const
{
    if (const auto* move = std::get_if<Move>(&m_value))
        return lastPathComponent(move->to);
    if (const auto* adopt = std::get_if<Adopt>(&m_value))
        return adopt->storedName;
    return lastPathComponent(std::get<Interrupted>(m_value).path);
}

} // namespace lv
