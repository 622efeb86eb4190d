#include "ui/export/manualtoolbarpresentation.h"

#include <benchmark/benchmark.h>

namespace {

// What the toolbar computes on each refresh with 1,000 sidebar items selected: 40
// years and 960 of their neighbours' months, in the timeline section.
lv::ManualToolbarPresentation thousandSelected()
{
    lv::ManualToolbarPresentation presentation;
    for (int year = 1900; year < 1940; ++year)
        presentation.selectionSet.insert(lv::LibrarySelection::timelineYear(year));
    for (int year = 1940; year < 2020; ++year) {
        for (int month = 1; month <= 12; ++month)
            presentation.selectionSet.insert(lv::LibrarySelection::timelineMonth(year, month));
    }
    return presentation;
}

void toolbarPresentation(benchmark::State& state)
{
    const lv::ManualToolbarPresentation presentation = thousandSelected();
    for (auto _ : state) {
        benchmark::DoNotOptimize(presentation.mode());
        benchmark::DoNotOptimize(presentation.title());
        benchmark::DoNotOptimize(presentation.help());
        benchmark::DoNotOptimize(presentation.canRun());
    }
    state.counters["selected"] = double(presentation.selectionSet.size());
}
BENCHMARK(toolbarPresentation)->Unit(benchmark::kMicrosecond);

// What each refresh of the toolbar reads; the mode is built only when the button is pressed.
void toolbarRefresh(benchmark::State& state)
{
    const lv::ManualToolbarPresentation presentation = thousandSelected();
    for (auto _ : state) {
        benchmark::DoNotOptimize(presentation.title());
        benchmark::DoNotOptimize(presentation.help());
        benchmark::DoNotOptimize(presentation.canRun());
    }
}
BENCHMARK(toolbarRefresh)->Unit(benchmark::kMicrosecond);

} // namespace
