#include <QGuiApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

// The entry point of the benchmarks that need nothing before their runs: a Qt
// application (offscreen unless told otherwise) for event loops, timers and images.
// Debug lines are off, as in a user's run: timed work must not pay for writing them.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.lumvale.app.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
