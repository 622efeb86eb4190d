/*
 * Anchors the interface's three polymorphic types here by defining their virtual destructors out
 * of line.
 */
#include "pipeline/exportqueuecoordinating.h"

namespace lv {

ExportQueueCoordinating::MeasurementJob::~MeasurementJob() = default;
ExportQueueCoordinating::MeasurementStage::~MeasurementStage() = default;
ExportQueueCoordinating::~ExportQueueCoordinating() = default;

} // namespace lv
