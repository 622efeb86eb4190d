#include "platform/media/mediaformat.h"

#include "platform/media/mediaerror.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lv {

namespace {

bool startsWith(QByteArrayView data, QByteArrayView prefix, qsizetype at = 0)
{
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
    if (startsWith(header, QByteArrayView("II*\0", 4)) || startsWith(header, QByteArrayView("MM\0*", 4)))
        return MediaFormat::tiff;
    if (startsWith(header, "RIFF") && startsWith(header, "WEBP", 8))
        return MediaFormat::webp;
    if (startsWith(header, "ftyp", 4) && header.size() >= 12)
        return isoFormatOfBrand(header.sliced(8, 4));
    // QuickTime files may start with any top-level atom instead of ftyp.
    for (const char* atom : {"moov", "mdat", "wide", "free", "skip", "pnot"}) {
        if (startsWith(header, atom, 4))
            return MediaFormat::isoMovie;
    }
    return MediaFormat::unknown;
}

MediaFormat detectMediaFormat(const QString& path)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    const int fd = ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw MediaError::io(MediaError::unreadable, errno, QStringLiteral("The file cannot be opened."), path);
    std::array<char, 32> buffer {};
    ssize_t count = 0;
    do {
        count = ::pread(fd, buffer.data(), buffer.size(), 0);
    } while (count < 0 && errno == EINTR);
    const int readErrno = errno;
    ::close(fd);
    if (count < 0)
        throw MediaError::io(MediaError::unreadable, readErrno, QStringLiteral("The file cannot be read."), path);
    if (count == 0)
        throw MediaError(MediaError::corrupt, QStringLiteral("The file is empty."), path);
    return mediaFormatOfHeader(QByteArrayView(buffer.data(), count));
}

bool isStillImageFormat(MediaFormat format)
{
    return format != MediaFormat::unknown && format != MediaFormat::isoMovie;
}

} // namespace lv
