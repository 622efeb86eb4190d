/*
 * Stores the notice and signals only when its value really changes.
 */
#include "destination/movefeedback.h"

namespace lv {

void MoveFeedback::setNotice(std::optional<QString> notice)
{
    if (notice == m_notice)
        return;
    m_notice = std::move(notice);
    emit noticeChanged();
}

} // namespace lv
