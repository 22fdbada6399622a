/*
 * Measures client start-up with a binary that relaunches itself. With --probe it mounts the
 * client's root window and reports its first frame. Without it, it alternately launches itself and
 * kovra-startup-floor, which sits beside it, offscreen, for a number of rounds. Each probe prints
 * one line from probe_clock.h. Time is the probe's CLOCK_MONOTONIC reading at its first frame
 * minus the parent's reading just before the start, and the program prints the medians of time and
 * peak memory and their ratios.
 */
#include "app_entry.h"
#include "probe_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Start-up of the client: from process start to the first frame of the
// window, and the peak memory, measured in the same run against a bare Qt
// Quick window of the same size (the floor). Offscreen, so it runs anywhere.

namespace {

// Reports exactly as the floor does, so the two differ only in what is loaded. Returns 1 if
// mountRoot yields no window.
int runAppProbe(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    QQuickWindow *window = kovra::mountRoot(engine);
    if (!window)
        return 1;
    window->resize(1280, 800);
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [] {
        reportFirstFrame();
        QCoreApplication::exit(0);
    });
    window->show();
    return app.exec();
}

struct Sample
{
    double ms = 0;
    long rssKib = 0;
};

// Succeeds only if the probe exits with 0 within 60 s and prints a line in exactly the probe's
// format. The start reading comes before process start, so creating the process counts.
bool measure(const QString &program, const QStringList &arguments, Sample &sample)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    const qint64 started = monotonicNs();
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return false;
    const QByteArray line = process.readAllStandardOutput().trimmed();
    long long frameNs = 0;
    long rss = 0;
    if (std::sscanf(line.constData(), "first-frame-ns %lld peak-rss-kib %ld", &frameNs, &rss) != 2)
        return false;
    sample.ms = double(frameNs - started) / 1e6;
    sample.rssKib = rss;
    return true;
}

// The time and memory medians are chosen separately, so the result may combine two runs. With an
// even count the upper middle is taken: 4 samples give index 2.
Sample median(std::vector<Sample> samples)
{
    std::sort(samples.begin(), samples.end(), [](auto a, auto b) { return a.ms < b.ms; });
    Sample m = samples[samples.size() / 2];
    std::sort(samples.begin(), samples.end(), [](auto a, auto b) { return a.rssKib < b.rssKib; });
    m.rssKib = samples[samples.size() / 2].rssKib;
    return m;
}

}

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0)
        return runAppProbe(argc, argv);

    // The first argument sets the number of rounds; atoi gives 0 for text, which is clamped to 1.
    int rounds = 7;
    if (argc > 1)
        rounds = std::max(1, std::atoi(argv[1]));

    // Created only after the probe check, so the parent process sets up no GUI.
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString floor = QFileInfo(self).dir().filePath(QStringLiteral("kovra-startup-floor"));

    std::vector<Sample> appSamples;
    std::vector<Sample> floorSamples;
    // Alternate the two so that a busy moment of the machine hits both alike.
    for (int i = 0; i < rounds; ++i) {
        Sample a, f;
        if (!measure(self, {QStringLiteral("--probe")}, a) || !measure(floor, {}, f)) {
            std::fprintf(stderr, "a probe failed to start or to draw its first frame\n");
            return 1;
        }
        appSamples.push_back(a);
        floorSamples.push_back(f);
    }
    const Sample a = median(appSamples);
    const Sample f = median(floorSamples);
    std::printf("start-up to first frame, median of %d runs (offscreen)\n", rounds);
    std::printf("  kovra root   %8.1f ms   peak RSS %7.1f MiB\n", a.ms, a.rssKib / 1024.0);
    std::printf("  bare window  %8.1f ms   peak RSS %7.1f MiB\n", f.ms, f.rssKib / 1024.0);
    std::printf("  ratio        %8.2f x    memory   %7.2f x   (goal: time within 1.3 x the floor)\n", a.ms / f.ms,
                double(a.rssKib) / double(f.rssKib));
    return 0;
}
