// A day of line noise at 9600 baud (about 83 MB) pushed through a pseudo-terminal into the frame
// channel while nothing is awaited, and the resident memory it costs. Goal: under 2 MiB of growth.
#include "bench_brief.h"
#include "link/frame_channel.h"
#include "support/pty_pair.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

qint64 residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// Pushes `bytes` of noise through the line and waits until the channel has taken all of it.
void pushNoise(PtyPair& pty, FrameChannel& channel, qint64 bytes) {
    // Small enough for the pty's buffer; each chunk ends in a marker that differs from the last one's,
    // so the channel is seen to have read it before the next goes.
    QByteArray chunk(1024, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131 + 7) & 0x7F);
    char marker = char(0xEE);
    for (qint64 sent = 0; sent < bytes; sent += chunk.size()) {
        marker = marker == char(0xEE) ? char(0xEF) : char(0xEE);
        chunk[chunk.size() - 1] = marker;
        pty.reply(chunk);
        while (!channel.buffered().endsWith(marker))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_DayOfNoise(benchmark::State& state) {
    // A day; the brief run pushes a hundredth of it.
    const qint64 day = fullOrBrief<qint64>(9600 / 10 * 86400, 9600 / 10 * 864);
    for (auto _ : state) {
        PtyPair pty;
        FrameChannel channel;
        channel.setDevice(&pty.port());
        pushNoise(pty, channel, 1 << 20); // warm: buffers and allocator at their working size
        const qint64 before = residentKiB();
        pushNoise(pty, channel, day);
        const qint64 after = residentKiB();
        state.counters["rss_growth_KiB"] = double(after - before);
        state.counters["buffered_bytes"] = double(channel.buffered().size());
    }
}
BENCHMARK(BM_DayOfNoise)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
