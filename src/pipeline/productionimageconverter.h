#pragma once

#include "pipeline/imageconverter.h"

namespace lv {

// Converts on the shared pool at utility priority, keeping the source's colour
// profile and Exif; a source without a profile is encoded as Display P3.
class ProductionImageConverter : public ImageConverter {
public:
    Task<void> convertHEIC(QString source, QString destination, double quality) override;

    // Between 0 and 1; not a number gives 1.
    static double clampedQuality(double quality);
};

} // namespace lv
