#pragma once

#include "persistence/files/fileitemidentity.h"
#include "pipeline/finalnameplanner.h"

#include <QString>

#include <variant>

namespace lv {

// What a final commit does with a staged version.
class FinalCommit {
public:
    // Renames the staging file `from` to `to`, never replacing anything.
    struct Move {
        QString from;
        QString to;
        friend bool operator==(const Move&, const Move&) = default;
    };
    // Keeps the identical file the planner found, as long as it is still what was compared.
    using Adopt = FinalNamePlanner::Plan::Adopt;
    // Takes over the file an interrupted earlier commit left at `path`.
    struct Interrupted {
        QString path;
        friend bool operator==(const Interrupted&, const Interrupted&) = default;
    };

    static FinalCommit move(QString from, QString to) { return FinalCommit(Move {std::move(from), std::move(to)}); }
    static FinalCommit adopt(QString path, QString storedName, FileItemIdentity identity)
    {
        return FinalCommit(Adopt {std::move(path), std::move(storedName), identity});
    }
    static FinalCommit interrupted(QString path) { return FinalCommit(Interrupted {std::move(path)}); }

    const std::variant<Move, Adopt, Interrupted>& value() const { return m_value; }
    // The name the version is recorded under: the target's, the stored one, or the taken-over file's.
    QString finalName() const;
    friend bool operator==(const FinalCommit&, const FinalCommit&) = default;

private:
    explicit FinalCommit(std::variant<Move, Adopt, Interrupted> value) : m_value(std::move(value)) {}

    std::variant<Move, Adopt, Interrupted> m_value;
};

} // namespace lv
