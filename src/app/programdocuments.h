#pragma once

#include <QString>

#include <optional>

namespace lv {

// The user guide and licence that came with the program: installed beside it, or,
// for a program that lies in the folder it was built in, the source tree's.
class ProgramDocuments {
public:
    enum class Document { userGuide, licence };

    struct Layout {
        // The installed documents' folder, relative to the program's folder.
        QString documentsFromProgram;
        QString buildFolder;
        QString sourceFolder;
    };

    ProgramDocuments(QString program, Layout layout);

    // The running program with this build's layout.
    static const ProgramDocuments& running();
    static Layout buildLayout();

    // Whether the program lies in the folder it was built in.
    bool isInBuildFolder() const;
    // The document's file; none when it is not there.
    std::optional<QString> path(Document document) const;

private:
    QString m_program;
    Layout m_layout;
};

} // namespace lv
