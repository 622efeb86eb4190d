#pragma once

#include <QString>

#include <exception>

namespace lv {

// How a final commit task ended. The task never throws: a failure is a value too.
struct CommitOutcome {
    enum class Kind {
        // The version is recorded as done under `filename`.
        committed,
        // Another file holds the name; `error` is "Export" 2 and the name may be planned again.
        collision,
        // `error` ended the commit; the record is unchanged.
        failed,
    };

    static CommitOutcome committed(QString filename) { return {Kind::committed, std::move(filename), nullptr}; }
    static CommitOutcome collision(std::exception_ptr error) { return {Kind::collision, {}, std::move(error)}; }
    static CommitOutcome failed(std::exception_ptr error) { return {Kind::failed, {}, std::move(error)}; }

    Kind kind = Kind::failed;
    QString filename;
    std::exception_ptr error;
};

} // namespace lv
