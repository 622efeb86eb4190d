/*
 * Opens a HEIF file with libheif, enforces the size limits, and delivers the primary image as a
 * scaled QImage or as raw 4:2:0 planes, along with its colour space and Exif. decode() uses the
 * embedded thumbnail when that is good enough and otherwise the primary image. decodeJpegPlanes()
 * takes the picture directly from the HEVC plugin, while libheif turns just a small marker image
 * that shows how the planes have to be turned. The methods share the context and primary handle
 * that the constructor sets up, and decodeJpegPlanes() changes the context's thread count while it
 * decodes.
 */
#include "platform/media/heiffile.h"

#include "platform/media/hevcdecoderplugin.h"
#include "platform/media/medialimits.h"
#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"

#include <QPoint>
#include <QThread>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>

namespace lv {

namespace {

[[noreturn]] void raise(const heif_error& error, const QString& path)
{
    const QString detail = QString::fromUtf8(error.message ? error.message : "");
    switch (error.code) {
    case heif_error_Input_does_not_exist:
        throw MediaError(MediaError::unreadable, QStringLiteral("The HEIF file cannot be read: %1").arg(detail), path);
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
        throw MediaError(MediaError::unsupportedFormat,
                         QStringLiteral("The HEIF file uses an unsupported feature: %1").arg(detail), path);
    case heif_error_Memory_allocation_error:
        // libheif reports an exceeded limit as an allocation error, so the subcode is what tells
        // an image that is too large from other failures.
        if (error.subcode == heif_suberror_Security_limit_exceeded)
            throw MediaError(MediaError::tooLarge, QStringLiteral("The HEIF image is too large: %1").arg(detail), path);
        [[fallthrough]];
    default:
        throw MediaError(MediaError::corrupt, QStringLiteral("The HEIF file is damaged: %1").arg(detail), path);
    }
}

void check(const heif_error& error, const QString& path)
{
    if (error.code != heif_error_Ok)
        raise(error, path);
}

// Camera HEIFs pair these primaries with the sRGB curve.
QColorSpace colorSpaceOf(uint16_t nclxPrimaries)
{
    constexpr auto srgbCurve = QColorSpace::TransferFunction::SRgb;
    switch (nclxPrimaries) {
    case heif_color_primaries_SMPTE_EG_432_1:
        return QColorSpace(QColorSpace::Primaries::DciP3D65, srgbCurve);
    case heif_color_primaries_ITU_R_BT_2020_2_and_2100_0:
        // The points are the D65 white point, then the red, green and blue primaries. They are
        // given by hand and combined with the sRGB curve.
        return QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.708, 0.292), QPointF(0.170, 0.797),
                           QPointF(0.131, 0.046), srgbCurve);
    // Primaries without a case of their own, unspecified ones included, are treated as sRGB.
    default:
        return QColorSpace(QColorSpace::Primaries::SRgb, srgbCurve);
    }
}

// Both code points stand for the same coefficients, the ones JPEG uses for its YCbCr, so planes
// with either can be stored without conversion.
bool isBt601(uint16_t matrix)
{
    return matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
        || matrix == heif_matrix_coefficients_ITU_R_BT_601_6;
}

struct Nclx {
    uint16_t matrix;
    bool fullRange;
};

// Copies the two needed fields so that libheif's profile can be freed right here. Nothing when the
// image has no nclx description.
std::optional<Nclx> nclxOf(const heif_image_handle* handle)
{
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
        return std::nullopt;
    const Nclx result {uint16_t(nclx->matrix_coefficients), nclx->full_range_flag != 0};
    heif_nclx_color_profile_free(nclx);
    return result;
}

// Where an output pixel comes from: stored = corner * (size - 1) + u * across + v * down.
struct Turn {
    // A clockwise quarter turn has corner (0, 1), across (0, -1) and down (1, 0). For a stored 4x3
    // picture, output pixel u = 2, v = 3 then comes from (0, 2) + (0, -2) + (3, 0) = (3, 0), the
    // stored top right.
    QPoint corner;
    QPoint across;
    QPoint down;

    bool isIdentity() const { return corner == QPoint() && across == QPoint(1, 0) && down == QPoint(0, 1); }
    // If a step to the right in the output moves along a stored column, width and height change
    // places.
    bool swapsSides() const { return across.x() == 0; }
};

// Reads the turn back from the 2x2 marker libheif turned and mirrored.
std::optional<Turn> turnOf(const heif_image* marker)
{
    if (heif_image_get_colorspace(marker) != heif_colorspace_monochrome
        || heif_image_get_width(marker, heif_channel_Y) != 2 || heif_image_get_height(marker, heif_channel_Y) != 2)
        return std::nullopt;
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(marker, heif_channel_Y, &stride);
    if (!plane)
        return std::nullopt;
    QPoint corners[2][2];
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            // The value names the stored corner that ended up here, x in the low bit and y above
            // it: 2 gives (0, 1), the bottom left.
            const int value = plane[y * stride + x];
            if (value > HevcDecoderPlugin::markerValue(1, 1))
                return std::nullopt;
            corners[y][x] = QPoint(value % 2, value / 2);
        }
    }
    // Marker rows 2 0 and 3 1 give origin (0, 1), across (0, -1) and down (1, 0), the clockwise
    // quarter turn.
    const QPoint origin = corners[0][0];
    const Turn turn {origin, corners[0][1] - origin, corners[1][0] - origin};
    // Unit steps at right angles that also lead to the fourth corner leave just the eight
    // combinations of quarter turns and mirroring. Repeated or scrambled values are refused, so
    // turnPlane() can rely on staying inside the plane.
    const bool unitSteps = turn.across.manhattanLength() == 1 && turn.down.manhattanLength() == 1
        && QPoint::dotProduct(turn.across, turn.down) == 0;
    if (!unitSteps || corners[1][1] != origin + turn.across + turn.down)
        return std::nullopt;
    return turn;
}

// Copies `source` turned, in tiles, so that reads down columns stay in cache
// and within few pages.
void turnPlane(const uint8_t* source, int stride, QSize stored, const Turn& turn, uint8_t* target, QSize shown)
{
    constexpr int kTile = 32;
    // Turns the steps into byte distances in the stored plane: with a stride of 64, across (0, -1)
    // becomes -64 and down (1, 0) becomes 1.
    const qsizetype stepAcross = turn.across.x() + qsizetype(turn.across.y()) * stride;
    const qsizetype stepDown = turn.down.x() + qsizetype(turn.down.y()) * stride;
    // The stored pixel shown at the top left. Corner (0, 1) of a plane with three rows selects the
    // first byte of row 2.
    const uint8_t* origin = source + turn.corner.x() * (stored.width() - 1)
        + qsizetype(turn.corner.y()) * (stored.height() - 1) * stride;
    for (int top = 0; top < shown.height(); top += kTile) {
        for (int left = 0; left < shown.width(); left += kTile) {
            const int right = std::min(left + kTile, shown.width());
            for (int v = top; v < std::min(top + kTile, shown.height()); ++v) {
                const uint8_t* from = origin + v * stepDown + left * stepAcross;
                // The target rows are packed without padding, which is why turned() gives the
                // shown width as the stride.
                uint8_t* to = target + qsizetype(v) * shown.width();
                for (int u = left; u < right; ++u, from += stepAcross)
                    to[u] = *from;
            }
        }
    }
}

// Null when the image has none or it cannot be read.
std::shared_ptr<heif_image_handle> firstThumbnail(heif_image_handle* primary)
{
    // There is room for one ID, so further thumbnails in the file are ignored.
    heif_item_id thumbnailId = 0;
    if (heif_image_handle_get_list_of_thumbnail_IDs(primary, &thumbnailId, 1) < 1)
        return nullptr;
    heif_image_handle* thumbnail = nullptr;
    if (heif_image_handle_get_thumbnail(primary, thumbnailId, &thumbnail).code != heif_error_Ok)
        return nullptr;
    return std::shared_ptr<heif_image_handle>(thumbnail, heif_image_handle_release);
}

// Owns the buffers that a turned view points into. They live until the last copy of the owner
// pointer is gone, and the decoder's picture is held just as long.
struct TurnedPlanes {
    std::shared_ptr<const void> picture;
    std::unique_ptr<uint8_t[]> planes[3];
};

HeifFile::Planes turned(HevcDecoderPlugin::Picture picture, const Turn& turn)
{
    // With nothing to turn, the decoder's planes are passed on without a copy, and its owner keeps
    // them alive.
    if (turn.isIdentity())
        return {std::move(picture.owner), picture.view};
    auto owner = std::make_shared<TurnedPlanes>();
    owner->picture = std::move(picture.owner);
    const YCbCr420& stored = picture.view;
    // Starting from a copy keeps the fields that a turn leaves alone, such as fullRange.
    YCbCr420 view = stored;
    view.size = turn.swapsSides() ? stored.size.transposed() : stored.size;
    // 4:2:0 chroma has half the sides, rounded up: a 5x3 picture has 3x2 chroma planes.
    const QSize storedChroma((stored.size.width() + 1) / 2, (stored.size.height() + 1) / 2);
    for (int i = 0; i < 3; ++i) {
        const QSize from = i == 0 ? stored.size : storedChroma;
        const QSize to = turn.swapsSides() ? from.transposed() : from;
        // Every byte is written by the turn.
        owner->planes[i].reset(new uint8_t[size_t(to.width()) * size_t(to.height())]);
        turnPlane(stored.planes[i], stored.strides[i], from, turn, owner->planes[i].get(), to);
        view.planes[i] = owner->planes[i].get();
        view.strides[i] = to.width();
    }
    return {std::move(owner), view};
}

} // namespace

HeifFile::HeifFile(const MediaFile& file)
    : m_path(file.path())
    , m_context(heif_context_alloc(), heif_context_free)
{
    const QString& path = m_path;
    // The result doesn't matter here, since opening the file does not depend on it.
    // decodeJpegPlanes() asks again because it does.
    HevcDecoderPlugin::ensureRegistered();
    // Set before the file is read, so that the limit already holds when libheif meets the sizes
    // the file declares.
    heif_context_set_maximum_image_size_limit(m_context.get(), kMaximumImageSide);
    heif_context_set_max_decoding_threads(m_context.get(), QThread::idealThreadCount());
    check(heif_context_read_from_file(m_context.get(), file.accessPath().constData(), nullptr), path);
    heif_image_handle* handle = nullptr;
    check(heif_context_get_primary_image_handle(m_context.get(), &handle), path);
    // The handle is now released even if a check below throws. Being declared after m_context, it
    // is also destroyed before it.
    m_handle.reset(handle, heif_image_handle_release);
    const QSize size = storedSize();
    if (size.isEmpty())
        throw MediaError(MediaError::corrupt, QStringLiteral("The HEIF image has no size."), path);
    // The limit above bounds each side alone, this one their product. It is computed in 64 bits so
    // that two large sides cannot overflow an int.
    if (qint64(size.width()) * size.height() > kMaximumPixelCount)
        throw MediaError(MediaError::tooLarge, QStringLiteral("The HEIF image is too large."), path);
}

HeifFile::~HeifFile() = default;

QSize HeifFile::storedSize() const
{
    // The ispe property holds the size before rotation and cropping, whereas
    // heif_image_handle_get_width() and its height counterpart give the size as displayed.
    return QSize(heif_image_handle_get_ispe_width(m_handle.get()), heif_image_handle_get_ispe_height(m_handle.get()));
}

bool HeifFile::hasThumbnail() const
{
    return heif_image_handle_get_number_of_thumbnails(m_handle.get()) > 0;
}

QImage HeifFile::decode(const ImageTarget& target) const
{
    // A thumbnail that is turned another way or fails to decode gives nothing, and the primary
    // image is decoded instead. A MediaError therefore reaches the caller from the primary image,
    // not from the thumbnail.
    if (servesFromThumbnail(target)) {
        if (std::optional<QImage> thumbnail = decodeThumbnail(target))
            return *std::move(thumbnail);
    }
    return decodeHandle(m_handle.get(), target);
}

bool HeifFile::servesFromThumbnail(const ImageTarget& target) const
{
    if (!hasThumbnail())
        return false;
    // A fast target accepts the thumbnail whatever its size.
    if (target.fast)
        return true;
    // A full decode of a camera picture takes tens of megabytes and is scaled
    // down at once: a thumbnail at least as large as the result shows the same.
    if (target.size.isEmpty())
        return false;
    const QSize shown(heif_image_handle_get_width(m_handle.get()), heif_image_handle_get_height(m_handle.get()));
    const QSize wanted = target.scaledSize(shown);
    const QSize thumbnail = thumbnailSize();
    // If the target works out at 400x300, a 512x384 thumbnail will do and a 320x240 one won't. An
    // unreadable thumbnail has the size -1x-1 and fails as well.
    return thumbnail.width() >= wanted.width() && thumbnail.height() >= wanted.height();
}

QSize HeifFile::thumbnailSize() const
{
    const std::shared_ptr<heif_image_handle> thumbnail = firstThumbnail(m_handle.get());
    if (!thumbnail)
        return {};
    return QSize(heif_image_handle_get_width(thumbnail.get()), heif_image_handle_get_height(thumbnail.get()));
}

qint64 HeifFile::decodedPixels(const ImageTarget& target) const
{
    // Applies the same test as decode(), but to the sizes the file declares, so nothing is decoded
    // for the answer.
    const QSize size = servesFromThumbnail(target) ? thumbnailSize() : storedSize();
    return qint64(size.width()) * size.height();
}

std::optional<QImage> HeifFile::decodeThumbnail(const ImageTarget& target) const
{
    const std::shared_ptr<heif_image_handle> owner = firstThumbnail(m_handle.get());
    if (!owner)
        return std::nullopt;
    heif_image_handle* thumbnail = owner.get();
    // Sizes are as displayed, after each item's own rotation: a thumbnail
    // turned another way than the primary has the other shape.
    const bool primaryLandscape = heif_image_handle_get_width(m_handle.get()) >= heif_image_handle_get_height(m_handle.get());
    const bool thumbnailLandscape = heif_image_handle_get_width(thumbnail) >= heif_image_handle_get_height(thumbnail);
    // A 4032x3024 primary image with a 240x320 thumbnail is refused. A square counts as landscape
    // on either side.
    if (primaryLandscape != thumbnailLandscape)
        return std::nullopt;
    try {
        return decodeHandle(thumbnail, target);
    } catch (const MediaError&) {
        // A damaged thumbnail is no reason to fail, because decode() still has the primary image
        // to turn to.
        return std::nullopt;
    }
}

QImage HeifFile::decodeHandle(heif_image_handle* handle, const ImageTarget& target) const
{
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    heif_image* raw = nullptr;
    check(heif_decode_image(handle, &raw, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr),
          m_path);
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, heif_image_release);
    const int width = heif_image_get_width(raw, heif_channel_interleaved);
    const int height = heif_image_get_height(raw, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        throw MediaError(MediaError::corrupt, QStringLiteral("The HEIF image decoded to nothing."), m_path);
    // The wrapper does not own the pixels; copy() detaches before libheif frees them.
    const QImage view(pixels, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const QSize scaled = target.scaledSize(view.size());
    // For an unchanged size scaled() would return a shallow copy that still points into libheif's
    // buffer, hence the explicit copy().
    QImage result = scaled == view.size() ? view.copy()
                                          : view.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Taken from the primary image even when `handle` is a thumbnail. The pixels are tagged with
    // it, not converted.
    const QColorSpace space = colorSpace();
    if (space.isValid())
        result.setColorSpace(space);
    return result;
}

std::optional<HeifFile::Planes> HeifFile::decodeJpegPlanes() const
{
    const QSize stored = storedSize();
    // Turning can at most swap the two sides, so any other difference means a crop: a stored
    // 4032x3024 may be shown as 3024x4032, but not as 4000x3000.
    const QSize shown(heif_image_handle_get_width(m_handle.get()), heif_image_handle_get_height(m_handle.get()));
    // Only our decoder can hand its picture over.
    if (!HevcDecoderPlugin::ensureRegistered() || heif_image_handle_has_alpha_channel(m_handle.get())
        || heif_image_handle_get_luma_bits_per_pixel(m_handle.get()) != 8
        || heif_image_handle_get_chroma_bits_per_pixel(m_handle.get()) != 8
        || (shown != stored && shown != stored.transposed()))
        return std::nullopt;
    // A matrix named by the file can rule the picture out before the costly decode. Without one,
    // the decision waits for the matrix that the decoder reports.
    const std::optional<Nclx> described = nclxOf(m_handle.get());
    if (described && !isBt601(described->matrix))
        return std::nullopt;
    std::optional<HevcDecoderPlugin::Picture> picture;
    std::optional<Turn> turn;
    {
        // Tiles decode on this thread, where the capture refuses them.
        heif_context_set_max_decoding_threads(m_context.get(), 0);
        // Has to exist before the decode starts, and gives up its picture in take() before the
        // scope ends.
        HevcDecoderPlugin::Capture capture(shown);
        heif_image* raw = nullptr;
        // Undefined colour space and chroma ask libheif for no conversion, so the marker values
        // arrive as they were written.
        const heif_error error = heif_decode_image(m_handle.get(), &raw, heif_colorspace_undefined, heif_chroma_undefined, nullptr);
        // Restored before the error is looked at, so that the early return also leaves the thread
        // count as the constructor set it.
        heif_context_set_max_decoding_threads(m_context.get(), QThread::idealThreadCount());
        if (error.code != heif_error_Ok)
            return std::nullopt;
        const std::unique_ptr<heif_image, decltype(&heif_image_release)> marker(raw, heif_image_release);
        picture = capture.take();
        turn = turnOf(raw);
    }
    // A picture of another size than shown was cropped (or is a tile).
    if (!picture || !turn || shown != (turn->swapsSides() ? picture->view.size.transposed() : picture->view.size)
        || !isBt601(described ? described->matrix : picture->matrix))
        return std::nullopt;
    // The range named in the file takes precedence over the one the decoder reported.
    if (described)
        picture->view.fullRange = described->fullRange;
    return turned(*std::move(picture), *turn);
}

QColorSpace HeifFile::colorSpace() const
{
    // An ICC profile comes first. One that cannot be read, or that Qt cannot turn into a valid
    // colour space, falls through to the nclx description.
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(m_handle.get());
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(m_handle.get())), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(m_handle.get(), icc.data()).code == heif_error_Ok) {
            const QColorSpace space = QColorSpace::fromIccProfile(icc);
            if (space.isValid())
                return space;
        }
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(m_handle.get(), &nclx).code != heif_error_Ok || !nclx)
        return {};
    const uint16_t primaries = nclx->color_primaries;
    heif_nclx_color_profile_free(nclx);
    return colorSpaceOf(primaries);
}

QByteArray HeifFile::exif() const
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(m_handle.get(), "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(m_handle.get(), id);
    // The size comes from the file, so it is bounded before memory is allocated for it.
    if (size > size_t(kMaximumMetadataSize))
        throw MediaError(MediaError::tooLarge, QStringLiteral("The Exif data is too large."), m_path);
    const auto damaged = [this] { return MediaError(MediaError::corrupt, QStringLiteral("The Exif data is damaged."), m_path); };
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (size < 4 || heif_image_handle_get_metadata(m_handle.get(), id, data.data()).code != heif_error_Ok)
        throw damaged();
    // The block starts with the big-endian offset of the TIFF header.
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint32 offset = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3];
    // The size is at least 4 here, so the subtraction cannot wrap. In a 100-byte block an offset
    // of 6 starts the TIFF data at byte 10, while one above 96 would start past the end.
    if (offset > size - 4)
        throw damaged();
    return data.mid(qsizetype(4 + offset));
}

} // namespace lv
