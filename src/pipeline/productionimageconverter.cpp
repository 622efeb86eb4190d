/*
 * Converts a photo to JPEG on a background task, after forcing the quality into the range the
 * encoder is given. Failures are sorted on the way out: an unusable source becomes an export error
 * naming the file, and other media errors are logged and passed on unchanged.
 */
#include "pipeline/productionimageconverter.h"

#include "pipeline/exporterror.h"
#include "platform/async/detached.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/media/jpegconverter.h"
#include "platform/media/mediaerror.h"

#include <QColorSpace>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("ImageConverter"));
    return instance;
}

// Failures that say the source is not a usable image, as opposed to a failed write.
bool isUndecodable(const MediaError& error)
{
    // Codes not listed count as failures of the conversion itself, so a new code for a bad source
    // must be added here.
    switch (error.code()) {
    case MediaError::unreadable:
    case MediaError::unsupportedFormat:
    case MediaError::corrupt:
    case MediaError::tooLarge:
        return true;
    default:
        return false;
    }
}

void convert(const QString& source, const QString& destination, double quality)
{
    const QString sourceName = QFileInfo(source).fileName();
    try {
        const JpegConverter::Result result
            = JpegConverter::convert(source, destination, quality, QColorSpace(QColorSpace::DisplayP3));
        if (!result.sourceHadColorSpace)
            logger().debug("Source colorspace nil for %{private,mask.hash}s; using Display P3 fallback", sourceName);
    } catch (const MediaError& error) {
        if (isUndecodable(error))
            throw ExportError::couldNotDecodeImage(sourceName);
        logger().error("HEIC→JPEG conversion failed for %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                       sourceName, error.description(), errorSignature(error));
        // Rethrows the original object, so the caller still sees its exact type and code.
        throw;
    }
}

} // namespace

Task<void> ProductionImageConverter::convertHEIC(QString source, QString destination, double quality)
{
    auto work = [source, destination, quality = clampedQuality(quality)] { convert(source, destination, quality); };
    Task<void> converting = detached(TaskPriority::utility, std::move(work));
    co_await std::move(converting);
}

double ProductionImageConverter::clampedQuality(double quality)
{
    // Without this test the clamp below would turn NaN into 0, since every comparison with it is
    // false: min(NaN, 1.0) gives NaN, then max(0.0, NaN) gives 0.0.
    if (std::isnan(quality))
        return 1;
    // 1.7 becomes 1, and -0.2 becomes 0.
    return std::max(0.0, std::min(quality, 1.0));
}

} // namespace lv
