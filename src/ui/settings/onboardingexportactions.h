#pragma once

#include "persistence/recordstore/recordstorestate.h"

#include <QString>

#include <functional>

namespace lv {

class ExportDestinationManager;
class ExportManager;

// "Skip" and the primary button of the onboarding page: its title, whether it may
// be pressed and why not, and what pressing it does. A plain value rebuilt on
// every refresh of the page.
struct OnboardingExportActions {
    static constexpr auto kLoadingHistory = "Loading export history…";
    static constexpr auto kHistoryUnavailable
        = "Export history isn’t available. Resolve the export history alert to export.";

    bool destinationCanExport = false;
    bool hasDestination = false;
    RecordStoreState historyState = RecordStoreState::unconfigured;
    bool exportAll = true;
    bool includeOriginals = false;
    bool convertHEICToJPEG = false;
    // The destination's status sentence, shown while it cannot be exported to.
    QString destinationStatus;

    static OnboardingExportActions of(const ExportDestinationManager& destination, RecordStoreState historyState,
                                      bool exportAll, bool includeOriginals, bool convertHEICToJPEG);

    QString primaryTitle() const;
    // "Start Export" may be pressed only when the export can start.
    bool isPrimaryEnabled() const;
    // Why "Start Export" cannot start; empty when it can or another title shows.
    QString blockedReason() const;

    // Writes both export options, starts the full export when it can start now,
    // then ends onboarding.
    void pressPrimary(ExportManager& exports, const ExportDestinationManager& destination,
                      const std::function<void()>& onSkip) const;
};

} // namespace lv
