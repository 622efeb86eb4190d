/*
 * Finds the user guide or licence that belongs to a program path. The choice between source tree
 * and installed folder rests on isInBuildFolder, and path then checks the chosen file. The layout
 * is fixed at build time through macros.
 */
#include "app/programdocuments.h"

#include "app/buildinfo.h"
#include "platform/system/pathcontainment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lv {

namespace {

QString installedName(ProgramDocuments::Document document)
{
    return document == ProgramDocuments::Document::userGuide ? QStringLiteral("user-guide.md")
                                                             : QStringLiteral("LICENSE");
}

QString sourceTreeName(ProgramDocuments::Document document)
{
    return document == ProgramDocuments::Document::userGuide ? QStringLiteral("docs/user-guide.md")
                                                             : QStringLiteral("LICENSE");
}

} // namespace

ProgramDocuments::ProgramDocuments(QString program, Layout layout)
    : m_program(QDir::cleanPath(program))
    , m_layout(std::move(layout))
{
}

// The first call fixes the program path for the rest of the process, so the QCoreApplication must
// exist by then.
const ProgramDocuments& ProgramDocuments::running()
{
    static const ProgramDocuments documents(QCoreApplication::applicationFilePath(), buildLayout());
    return documents;
}

ProgramDocuments::Layout ProgramDocuments::buildLayout()
{
    return {QString::fromUtf8(LUMVALE_BUNDLE_DOCUMENTS_FROM_PROGRAM), QString::fromUtf8(LUMVALE_BUNDLE_BUILD_FOLDER),
            QString::fromUtf8(LUMVALE_BUNDLE_SOURCE_FOLDER)};
}

bool ProgramDocuments::isInBuildFolder() const
{
    // An empty build folder means that the installed layout applies.
    return !m_layout.buildFolder.isEmpty() && isPathInside(m_program, QDir::cleanPath(m_layout.buildFolder));
}

std::optional<QString> ProgramDocuments::path(Document document) const
{
    // For example, /opt/lv/bin/lumvale with "../share/doc" gives /opt/lv/share/doc/LICENSE once
    // cleanPath has resolved the "..".
    const QString file = isInBuildFolder()
        ? QDir(m_layout.sourceFolder).filePath(sourceTreeName(document))
        : QDir::cleanPath(QFileInfo(m_program).path() + u'/' + m_layout.documentsFromProgram + u'/'
                          + installedName(document));
    // A folder of that name counts as absent too.
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

} // namespace lv
