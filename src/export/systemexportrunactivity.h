#pragma once

#include "export/exportrunactivity.h"
#include "platform/core/logger.h"

namespace lv {

// The run activity of the process. The activity allows idle sleep, so on this
// system there is nothing to inhibit: it is only logged.
class SystemExportRunActivity : public ExportRunActivity {
public:
    static constexpr auto kReason = "Exporting photos";

    void begin() override;
    void end() override;

private:
    Logger m_logger{QStringLiteral("Export")};
    bool m_holdsActivity = false;
};

} // namespace lv
