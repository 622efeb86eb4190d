#pragma once

#include "platform/core/logger.h"
#include "platform/core/signposter.h"

namespace lv {

// Writes signposts as debug lines of its category (a second end as an error line).
class LoggingSignposter : public Signposter {
public:
    explicit LoggingSignposter(QString category);

    bool isEnabled() const override;

protected:
    void emitSignpost(const Signpost& signpost) override;

private:
    Logger m_logger;
};

} // namespace lv
