/*
 * Declares the validation probe that answers from the live file system; its only state is the
 * fingerprint reader built from the volume information.
 */
#pragma once

#include "destination/destinationfingerprintreader.h"
#include "destination/destinationvalidationprobing.h"

namespace lv {

class ProductionDestinationValidationProbe : public DestinationValidationProbing {
public:
    explicit ProductionDestinationValidationProbe(std::shared_ptr<const VolumeInfo> volumes);

    DestinationValidationResult validate(const QString& folder) const override;

private:
    DestinationFingerprintReader m_fingerprints;
};

} // namespace lv
