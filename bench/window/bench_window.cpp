// What the window costs the program: showing one decoded answer (every counter, total and field
// fitted to its control) and building the window at start, on the offscreen platform unless a
// display is given. Run by hand: build/bin/bench_window.
#include "support/pty_pair.h"
#include "window/form2.h"
#include "window/presenter.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// One answer after another, the counts growing as on a busy day, so that each is shown anew.
void BM_ShowAnswer(benchmark::State& state) {
    QTemporaryDir dir;
    Terminal terminal(dir.path());
    WindowModel model;
    Form2 form(model);
    Presenter presenter(terminal, model);
    form.show();
    int n = 0;
    for (auto _ : state) {
        ++n;
        const int cars = n % 65536;
        const QList<int> counts{cars, cars / 2, cars / 3, cars / 5, cars / 7, 65535 - cars};
        const QByteArray answer = pollAnswer({26, 3, 14, 0, 0, 15, 10, 20}, counts, counts);
        terminal.state().takeReply(*ControllerReply::decode(answer),
                                   QDateTime(QDate(2026, 3, 14), QTime(17, 42)));
        terminal.state().setLastAnswer(answer);
    }
}
BENCHMARK(BM_ShowAnswer)->Unit(benchmark::kMicrosecond);

// The window built and fitted, as at every start.
void BM_BuildWindow(benchmark::State& state) {
    for (auto _ : state) {
        WindowModel model;
        Form2 form(model);
        benchmark::DoNotOptimize(form.control(Ctl::posts(0)));
    }
}
BENCHMARK(BM_BuildWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
