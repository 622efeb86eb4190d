#pragma once

namespace lv {

class Logger;

// The exporter's log category, shared by the pieces it is built from.
Logger& variantExporterLogger();

} // namespace lv
