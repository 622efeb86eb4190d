/*
 * Classifies a file by comparing its first 32 bytes with known signatures. Fixed image signatures
 * are tried first, then the ISO container's, whose brand separates HEIF from movies. An empty file
 * is an error, but unrecognized content is only `unknown`.
 */
#include "platform/media/mediaformat.h"

#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"

#include <array>

namespace lv {

namespace {

bool startsWith(QByteArrayView data, QByteArrayView prefix, qsizetype at = 0)
{
    // The size test must come first, because sliced() may not reach past the end; a header that is
    // too short just fails to match.
    return data.size() >= at + prefix.size() && data.sliced(at, prefix.size()) == prefix;
}

MediaFormat isoFormatOfBrand(QByteArrayView brand)
{
    static constexpr std::array<const char*, 9> heifBrands {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1",
                                                            "msf1", "avif"};
    for (const char* heifBrand : heifBrands) {
        if (brand == QByteArrayView(heifBrand, 4))
            return MediaFormat::heif;
    }
    return MediaFormat::isoMovie;
}

} // namespace

MediaFormat mediaFormatOfHeader(QByteArrayView header)
{
    if (startsWith(header, "\xFF\xD8\xFF"))
        return MediaFormat::jpeg;
    if (startsWith(header, "\x89PNG\r\n\x1A\n"))
        return MediaFormat::png;
    // The explicit length keeps the zero byte in the signature; a view made from the bare literal
    // would end before it.
    if (startsWith(header, QByteArrayView("II*\0", 4)) || startsWith(header, QByteArrayView("MM\0*", 4)))
        return MediaFormat::tiff;
    if (startsWith(header, "RIFF") && startsWith(header, "WEBP", 8))
        return MediaFormat::webp;
    // The type sits at bytes 4 to 7 and the brand at 8 to 11, hence at least 12 bytes.
    if (startsWith(header, "ftyp", 4) && header.size() >= 12)
        return isoFormatOfBrand(header.sliced(8, 4));
    // QuickTime files may start with any top-level atom instead of ftyp.
    for (const char* atom : {"moov", "mdat", "wide", "free", "skip", "pnot"}) {
        if (startsWith(header, atom, 4))
            return MediaFormat::isoMovie;
    }
    return MediaFormat::unknown;
}

MediaFormat detectMediaFormat(const MediaFile& file)
{
    const QByteArray header = file.header(32);
    if (header.isEmpty())
        throw MediaError(MediaError::corrupt, QStringLiteral("The file is empty."), file.path());
    return mediaFormatOfHeader(header);
}

bool isStillImageFormat(MediaFormat format)
{
    return format != MediaFormat::unknown && format != MediaFormat::isoMovie;
}

} // namespace lv
