#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <map>

namespace lv::test {

// Every regular file under a folder, by its path below it, with its bytes.
using FileTree = std::map<QString, QByteArray>;

inline FileTree fileTree(const QString& folder)
{
    FileTree tree;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        tree[path.mid(folder.size() + 1)] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }
    return tree;
}

inline QStringList namesIn(const FileTree& tree)
{
    QStringList names;
    for (const auto& [path, bytes] : tree)
        names << path;
    return names;
}

} // namespace lv::test
