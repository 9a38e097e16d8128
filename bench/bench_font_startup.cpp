// Start-up time to the first shown window with many installed fonts against
// few. Each run is a fresh process (fontconfig and Qt read the fonts once per
// process): this program started again as a child, which builds the real
// window and reports the moment of its first paint.
//
// The faces are links to a few font files, each link given a family name of
// its own by fontconfig when it scans the folder, so that thousands of
// distinct faces need no copies of fonts. Both sets hold the fonts and
// preferences of a Traditional Chinese desktop, the program's users: without
// a Chinese font preferred for Chinese text, Qt searches its fallback fonts
// one by one for the window's Chinese texts, which says nothing about the font
// list.
#include "app/form1.h"
#include "platform/application.h"
#include "tests/support/test_fonts.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

const char* const kChildVariable = "PC_BENCH_STARTUP_CHILD";
constexpr int kFewFaces = 20;
constexpr int kManyFaces = 2000;

// Fonts of a Traditional Chinese desktop: two Chinese fonts (one face renamed
// to the second preferred face, as such a system has it), three Latin ones,
// and the user's and fontconfig's usual preferences for the generic families.
const char* const kSystemFonts[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",  // 2 faces
    "/usr/share/fonts/truetype/arphic/ukai.ttc",       // 4 faces
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
};
constexpr int kSystemFaces = 9;
const char* const kUserLocale = "zh_TW.UTF-8";

const char* const kPreferences = R"(
  <match target="scan">
    <test name="family"><string>AR PL UKai TW</string></test>
    <edit name="family" mode="assign_replace"><string>標楷體</string></edit>
  </match>
  <match target="pattern">
    <test qual="all" name="family" compare="not_eq"><string>sans-serif</string></test>
    <test qual="all" name="family" compare="not_eq"><string>serif</string></test>
    <test qual="all" name="family" compare="not_eq"><string>monospace</string></test>
    <edit name="family" mode="append_last"><string>sans-serif</string></edit>
  </match>
  <match target="pattern">
    <test name="lang" compare="contains"><string>zh</string></test>
    <test name="family"><string>sans-serif</string></test>
    <edit name="family" mode="prepend"><string>WenQuanYi Micro Hei</string></edit>
  </match>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias><family>serif</family><prefer><family>DejaVu Serif</family><family>AR PL UKai CN</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family><family>WenQuanYi Micro Hei Mono</family></prefer></alias>
)";

// The files that the extra faces link to.
const char* const kExtraSources[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",     "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
};

const char* const kNameWords[] = {"Alder",  "Birch",  "Cedar",   "Daphne", "Elm",    "Fern",  "Ginkgo",
                                  "Hazel",  "Iris",   "Juniper", "Kale",   "Laurel", "Maple", "Nettle",
                                  "Oak",    "Poplar", "Quince",  "Rowan",  "Sage",   "Thyme", "Umbel",
                                  "Violet", "Willow", "Yarrow",  "Zinnia"};

std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A folder with the system's fonts and links that make up `count` faces in
// all, and a configuration that lists only them, gives each link a family of
// its own when scanning, and keeps its own cache.
QString writeFaces(const QString& dir, int count)
{
    testing_support::FontConfig config;
    config.rules = QString::fromUtf8(kPreferences);
    for (const char* source : kSystemFonts)
        config.links.append({source, QFileInfo(source).fileName(), {}});
    for (int i = 0; i < count - kSystemFaces; ++i) {
        const QString family = QStringLiteral("%1 %2").arg(kNameWords[i % std::size(kNameWords)]).arg(i);
        config.links.append({kExtraSources[i % std::size(kExtraSources)],
                             QStringLiteral("face%1.ttf").arg(i, 4, 10, QLatin1Char('0')), family});
    }
    return testing_support::writeFontConfig(dir, config);
}

// The configurations live in a temporary folder, or in PC_BENCH_FONT_DIR when
// set (kept, to profile a child by hand).
struct FontSetup {
    QTemporaryDir temporary;
    QString root = qEnvironmentVariableIsSet("PC_BENCH_FONT_DIR") ? qEnvironmentVariable("PC_BENCH_FONT_DIR")
                                                                  : temporary.path();
    std::map<int, QString> configs;
};

FontSetup& fontSetup()
{
    static FontSetup setup;
    return setup;
}

struct Startup {
    double seconds = -1;     // from starting the child to its first paint
    double cpuSeconds = -1;  // processor time the child had used by then
};

// One start of the child; negative times when it failed or listed another
// number of faces.
Startup timeStartup(const QString& config, int faces)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(variable);
    environment.insert("LANG", kUserLocale);
    environment.insert("FONTCONFIG_FILE", config);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert(kChildVariable, "1");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const std::int64_t started = nowNanoseconds();
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {});
    if (!child.waitForFinished(120'000) || child.exitCode() != 0)
        return {};
    const QList<QByteArray> report = child.readAllStandardOutput().trimmed().split(' ');
    if (report.size() != 3 || report[2].toInt() != faces)
        return {};
    bool shownOk = false;
    bool cpuOk = false;
    const std::int64_t shown = report[0].toLongLong(&shownOk);
    const std::int64_t cpu = report[1].toLongLong(&cpuOk);
    if (!shownOk || !cpuOk)
        return {};
    return {double(shown - started) / 1e9, double(cpu) / 1e9};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Medians {
    double few = 0;
    double many = 0;
    double fewCpu = 0;
    double manyCpu = 0;
};
Medians measured;

// Each iteration starts the window with few faces and then with many, so that
// both meet the same load on the machine; the iteration's time is the start
// with many faces.
void BM_StartupToFirstShownWindow(benchmark::State& state)
{
    const FontSetup& setup = fontSetup();
    std::vector<double> few, many, fewCpu, manyCpu;
    for (auto _ : state) {
        const Startup withFew = timeStartup(setup.configs.at(kFewFaces), kFewFaces);
        const Startup withMany = timeStartup(setup.configs.at(kManyFaces), kManyFaces);
        if (withFew.seconds < 0 || withMany.seconds < 0) {
            state.SkipWithError("the window did not start");
            return;
        }
        state.SetIterationTime(withMany.seconds);
        few.push_back(withFew.seconds);
        many.push_back(withMany.seconds);
        fewCpu.push_back(withFew.cpuSeconds);
        manyCpu.push_back(withMany.cpuSeconds);
    }
    measured = {median(few), median(many), median(fewCpu), median(manyCpu)};
    state.counters["few_ms"] = measured.few * 1e3;
    state.counters["many_ms"] = measured.many * 1e3;
    state.counters["ratio"] = measured.many / measured.few;
    state.counters["cpu_ratio"] = measured.manyCpu / measured.fewCpu;
}
BENCHMARK(BM_StartupToFirstShownWindow)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

// The child: the program's own start-up, stopped once the window has been
// painted for the first time, all its controls included.
class FirstPaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // The controls are painted right after the window, in the same pass.
            QTimer::singleShot(0, [] { report(); });
        }
        return false;
    }

private:
    static void report()
    {
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        std::printf("%lld %lld %d\n", static_cast<long long>(nowNanoseconds()),
                    static_cast<long long>(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec, Form1->findChild<QComboBox*>(QStringLiteral("ComboBox1"))->count());
        std::fflush(stdout);
        std::_Exit(0);
    }

    bool painted_ = false;
};

int runChild(int argc, char** argv)
{
    platform::Application application(argc, argv);
    FirstPaintWatch watch;
    return platform::runProcessEntry([&] {
        application.Initialize();
        application.CreateForm(Form1);
        Form1->installEventFilter(&watch);
        application.Run();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);

    benchmark::Initialize(&argc, argv);
    QCoreApplication application(argc, argv);
    FontSetup& setup = fontSetup();
    for (int faces : {kFewFaces, kManyFaces}) {
        const QString dir = setup.root + "/" + QString::number(faces);
        setup.configs[faces] = writeFaces(dir, faces);
        // Untimed: fontconfig scans the folder once and caches what it found.
        if (timeStartup(setup.configs[faces], faces).seconds < 0) {
            std::fprintf(stderr, "the window did not start with %d faces\n", faces);
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (measured.few > 0)
        std::printf("start-up to the first shown window, %d faces against %d (medians): %.0f ms / %.0f ms = %.2f; "
                    "processor time: %.2f (goal: under 2)\n",
                    kManyFaces, kFewFaces, measured.many * 1e3, measured.few * 1e3, measured.many / measured.few,
                    measured.manyCpu / measured.fewCpu);
    return 0;
}
