#pragma once

#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"

#include <QSize>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace lv::test {

// A real photo library in a temporary folder, filled through LibraryWriter.
class LibraryBuilder {
public:
    struct AssetSpec {
        AssetMediaType mediaType = AssetMediaType::image;
        std::optional<Date> creationDate = Date();
        bool favorite = false;
        bool hidden = false;
        bool edited = false;
        bool livePhoto = false;
        AssetSourceType source = AssetSourceType::user;
        ResourceAvailability availability = ResourceAvailability::local;
        QSize size{8, 6};
        // The base name of the asset's resources.
        QString stem = QStringLiteral("IMG_0001");
    };

    LibraryBuilder();

    const QString& folder() const { return m_folder; }
    LibraryWriter& writer() { return m_writer; }
    // A scratch folder beside the library, for fixtures and export targets.
    QString scratchPath(const QString& name) const;

    QString add(const AssetSpec& spec);
    QStringList addAll(const QList<AssetSpec>& specs);
    std::shared_ptr<PhotoLibrary> open() const;

    // A small JPEG made with QImage (cached per size), and a file of given bytes.
    QString jpegFile(QSize size);
    QString fileWithBytes(const QString& name, const QByteArray& bytes) const;

private:
    NewAsset newAsset(const AssetSpec& spec);

    QTemporaryDir m_root;
    QString m_folder;
    LibraryWriter m_writer;
};

} // namespace lv::test
