#include <QGuiApplication>

#include <benchmark/benchmark.h>

// The entry point of the benchmarks that need nothing before their runs: a Qt
// application (offscreen unless told otherwise) for event loops, timers and images.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
