/*
 * Keeps a set of records together with the month counters and file name claims derived from them.
 * fromRecords derives everything anew, while apply takes one mutation and adjusts only what the
 * old and the new record contribute. Both go through addContribution, where +1 adds a record and
 * -1 takes out exactly what the same record added before. replay works on bare records, so its
 * result still has to pass through fromRecords to gain counters and claims.
 */
#include "records/timelinehistory.h"

#include "platform/core/parallelparts.h"

#include <array>

namespace lv {

namespace {

// Counters and claims of different months never meet, so a large history's
// months are split among a few threads and their parts joined after.
constexpr int kDerivingThreads = 4;

int partOf(const ExportRecord& record)
{
    // Records of one month always get the same part: 2024-05 gives 24293 % 4 = 1 and 2024-06 gives
    // 2. The unsigned arithmetic keeps the index from being negative.
    return int((unsigned(record.year) * 12u + unsigned(record.month)) % kDerivingThreads);
}

} // namespace

TimelineHistory TimelineHistory::fromRecords(Records records)
{
    TimelineHistory history;
    history.records = std::move(records);
    std::array<TimelineHistory, kDerivingThreads> parts;
    // Each part walks all records but writes only to its own element of parts, so the threads
    // share nothing they change. as_const keeps the walk from detaching the shared hash.
    const auto derive = [&history, &parts](int part) {
        for (const ExportRecord& record : std::as_const(history.records)) {
            if (partOf(record) == part)
                parts[part].addContribution(record, +1);
        }
    };
    runPartsInParallel(kDerivingThreads, derive);
    // No month occurs in two parts, so inserting one part's counters can't overwrite another's.
    for (TimelineHistory& part : parts) {
        history.monthCounters.insert(part.monthCounters);
        history.claims.takeFolders(std::move(part.claims));
    }
    return history;
}

bool TimelineHistory::apply(const ExportRecordMutation& mutation)
{
    if (mutation.op == ExportRecordMutation::Operation::upsert && !mutation.record)
        return false;
    // The old record is copied before the hash changes, because its own values are needed to take
    // its contribution out again.
    const std::optional<ExportRecord> old = records.contains(mutation.id)
        ? std::optional<ExportRecord>(records.value(mutation.id))
        : std::nullopt;
    if (mutation.op == ExportRecordMutation::Operation::remove)
        records.remove(mutation.id);
    else
        records.insert(mutation.id, *mutation.record);
    // Old out, then new in, also within one month. A record moved from May to June lowers May and
    // raises June; removing an unknown id has no old record and changes no counts.
    if (old)
        addContribution(*old, -1);
    if (mutation.record && mutation.op == ExportRecordMutation::Operation::upsert)
        addContribution(*mutation.record, +1);
    return true;
}

const TimelineMonthCounters& TimelineHistory::counters(int year, int month) const
{
    // A lookup never creates a month. The reference points into the hash or at the shared empty
    // value, so it should not be kept across an apply.
    const auto it = monthCounters.constFind(TimelineMonthKey{year, month});
    return it == monthCounters.cend() ? TimelineMonthCounters::empty() : *it;
}

TimelineHistory::Records TimelineHistory::replay(std::optional<Records> snapshot,
                                                 const QList<ExportRecordMutation>& mutations)
{
    Records replayed = snapshot ? std::move(*snapshot) : Records{};
    for (const ExportRecordMutation& mutation : mutations) {
        if (mutation.op == ExportRecordMutation::Operation::remove)
            replayed.remove(mutation.id);
        else if (mutation.record)
            replayed.insert(mutation.id, *mutation.record);
    }
    // This has to follow the whole log: a variant logged as in progress and later as done must end
    // as done, and only one with no later outcome is failed.
    markInterruptedVariants(replayed);
    return replayed;
}

void TimelineHistory::markInterruptedVariants(Records& records)
{
    for (auto record = records.begin(); record != records.end(); ++record) {
        // The const scan comes first because the loop below iterates mutably and would detach the
        // variants of every record, even those with nothing to change.
        const bool interrupted = std::any_of(record->variants.cbegin(), record->variants.cend(),
                                             [](const ExportVariantRecord& v) { return v.status == ExportStatus::inProgress; });
        if (!interrupted)
            continue;
        for (ExportVariantRecord& variant : record->variants) {
            if (variant.status != ExportStatus::inProgress)
                continue;
            variant.status = ExportStatus::failed;
            variant.lastError = QStringLiteral("Interrupted before completion");
            variant.reason = ExportVariantReason::interrupted();
        }
    }
}

void TimelineHistory::addContribution(const ExportRecord& record, int delta)
{
    const TimelineMonthKey key{record.year, record.month};
    TimelineMonthCounters& month = monthCounters[key];
    month.addContribution(record, delta);
    // Dropping an emptied month leaves no trace of records that are gone. month refers to the
    // removed entry afterwards and must not be used below.
    if (delta < 0 && month == TimelineMonthCounters::empty())
        monthCounters.remove(key);
    changeClaims(claims, record, delta);
}

void TimelineHistory::changeClaims(FilenameClaims<TimelineClaimFolder>& claims, const ExportRecord& record, int delta)
{
    for (const ExportVariantRecord& variant : record.variants) {
        // A variant without a subfolder counts for the month folder itself. Claim and release must
        // build the same folder and name, which is why the old record has to be passed for a
        // release.
        const TimelineClaimFolder folder{record.year, record.month, variant.subfolder.value_or(QString())};
        if (delta > 0)
            claims.claim(variant.filename, folder);
        else
            claims.release(variant.filename, folder);
    }
}

} // namespace lv
