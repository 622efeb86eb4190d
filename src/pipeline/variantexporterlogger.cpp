/*
 * Builds one logger on first use and shares it by reference.
 */
#include "pipeline/variantexporterlogger.h"

#include "platform/core/logger.h"

namespace lv {

Logger& variantExporterLogger()
{
    static Logger logger(QStringLiteral("VariantExporter"));
    return logger;
}

} // namespace lv
