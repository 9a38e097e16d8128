/*
 * Runs the program under test on a private X server and stands in for the user: xdotool sends
 * mouse and keyboard input, while Xlib reads the screen and the window titles. The server starts
 * on first use and puts its display into this process's environment, from which xdotool and the
 * program inherit it. Constructing an App launches the process and looks up its main window's id,
 * which the later calls rely on. Because the program gives no signal when it has handled input,
 * steps are paced by polling, either for a condition or for two equal screenshots.
 */
#include "tests/e2e/e2e_support.h"

#include "resources/builtin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTemporaryFile>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Xlib last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

// The check matters because kill() with -1 would signal every process this user may signal.
// Waiting afterwards reaps the child, so the server is really gone on return.
static void endServer(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

XServer::XServer()
{
    // A server that printed its display number but takes no connections is
    // replaced by another rather than failing every test of the program.
    // The failed one runs on until the next has started, so that the next
    // takes another display number.
    QString why;
    std::vector<pid_t> failed;
    const auto stopFailed = [&] {
        for (const pid_t pid : failed)
            endServer(pid);
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start(why)) {
            stopFailed();
            return;
        }
        // start() may leave its server running or may already have reaped it. Taking the pid out
        // sets pid_ back to -1 for the next attempt, and endServer() skips a -1 in the list.
        failed.push_back(std::exchange(pid_, -1));
    }
    // Must come before the throw: a constructor that throws gets no destructor call, so nothing
    // else would end these servers.
    stopFailed();
    throw std::runtime_error(("Xvfb did not start: " + why).toStdString());
}

XServer::~XServer()
{
    endServer(pid_);
}

// Standard error goes to a temporary log, and the display number comes back through a pipe. On
// false, pid_ may still name a running server, which the constructor then has to end.
bool XServer::start(QString& why)
{
    QTemporaryFile log;
    if (!log.open()) {
        why = "no log file";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        dup2(log.handle(), STDERR_FILENO);
        // The write end stays open across exec, so the server is told its descriptor number as
        // text: descriptor 7 becomes "-displayfd 7".
        const std::string fd = std::to_string(fds[1]);
        // -noreset: by default the server starts over whenever its last
        // client leaves, and a client connecting meanwhile is refused. The
        // tests' own short connections (window searches, screenshots) while
        // the program is still starting would otherwise race with it.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit() skips the exit handlers and static destructors
        // copied from the test program, and closes the pipe, so the parent reads no number.
        _exit(127);
    }
    // The parent's copy of the write end has to go, or the read below would never see end of file
    // when the server dies without printing a number.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    const auto reason = [&](const QString& what) {
        // The child wrote through a duplicate of this descriptor, which shares its file position,
        // so the log is rewound before it is read.
        log.seek(0);
        why = what + ": " + QString::fromLocal8Bit(log.readAll()).trimmed();
        return false;
    };
    if (number.empty())
        return reason("no display number (is the xvfb package installed?)");
    display_ = QString(":%1").arg(QString::fromStdString(number));
    // Ready means a client gets through, not only that a number was printed.
    QElapsedTimer waited;
    waited.start();
    while (true) {
        if (Display* connection = XOpenDisplay(display_.toLocal8Bit().constData())) {
            XCloseDisplay(connection);
            break;
        }
        // WNOHANG returns 0 while the server runs and its pid once it has ended. That call also
        // reaps it, so the pid is forgotten at once: the system may give the number to another
        // process.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return reason("display " + display_ + " ended at once");
        }
        if (waited.elapsed() > 10000)
            return reason("display " + display_ + " takes no connections");
        QThread::msleep(50);
    }
    // Set only after a client got through, so processes started later never inherit the display of
    // a failed attempt.
    qputenv("DISPLAY", display_.toLocal8Bit());
    return true;
}

XServer& server()
{
    // Built on the first call and destroyed at program exit, which ends Xvfb. If the constructor
    // throws, the next call tries again.
    static XServer instance;
    return instance;
}

namespace {

struct Finished {
    bool ok = false;  // ran to the end with exit code 0
    QString output;
    QString errors;
};

// `ok` is false alike for a program that did not start, crashed, ran out of time or returned
// non-zero; callers tell these apart by `errors`, if at all. A process still running after the
// timeout is killed when `process` is destroyed.
Finished runToEnd(const QString& program, const QStringList& arguments, int timeoutMs)
{
    server();
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(timeoutMs);
    return {ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed(),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

QString run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    const Finished finished = runToEnd(program, arguments, timeoutMs);
    if (!finished.ok)
        throw std::runtime_error((program + " " + arguments.join(' ') + " failed: " + finished.errors).toStdString());
    return finished.output;
}

App::App(const QStringList& environment) : App(Launch{.environment = environment})
{
}

App::App(const Launch& launch)
{
    // Has to precede the copy of the environment below, which would otherwise lack DISPLAY.
    server();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    config_ = std::make_unique<QTemporaryDir>();
    if (!config_->isValid())
        throw std::runtime_error("cannot create a settings folder");
    // Inserted before the launch's own entries, so an XDG_CONFIG_HOME among those replaces it.
    // That is how two runs can share one settings folder.
    env.insert("XDG_CONFIG_HOME", config_->path());
    for (const QString& entry : launch.environment) {
        // Splits at the first '=', so a value may contain more of them: "A=b=c" sets A to "b=c".
        const int equals = entry.indexOf('=');
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(launch.program, launch.arguments);
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("photocaption did not start");
    windowId_ = waitForWindow(launch.title);
    // Without a window manager keyboard input goes where the focus is set.
    run("xdotool", {"windowfocus", "--sync", windowId_});
    settle();
}

App::~App()
{
    // After close() the process has already ended and nothing is left to do. Otherwise it gets
    // five seconds to end on request before it is killed, and the last wait collects the killed
    // process.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(2000);
    }
}

QString App::windowTitle() const
{
    return run("xdotool", {"getwindowname", windowId_});
}

QRect App::windowGeometry() const
{
    const QStringList lines = run("xdotool", {"getwindowgeometry", "--shell", windowId_}).split('\n');
    // The moves keep the size and the size setters keep the corner, so the lines may come in any
    // order. Lines with other names are ignored.
    QRect rect;
    for (const QString& line : lines) {
        const QString value = line.section('=', 1);
        if (line.startsWith("X="))
            rect.moveLeft(value.toInt());
        else if (line.startsWith("Y="))
            rect.moveTop(value.toInt());
        else if (line.startsWith("WIDTH="))
            rect.setWidth(value.toInt());
        else if (line.startsWith("HEIGHT="))
            rect.setHeight(value.toInt());
    }
    return rect;
}

QImage App::screenshot() const
{
    return grabScreen(server().display());
}

// Compares only a block of 40 by 3 pixels, without alpha, and returns the first match from the
// top. `needle` must be at least that large. The area is clipped to the image, so no pixel outside
// it is read.
std::optional<QPoint> findPicture(const QImage& haystack, const platform::Bitmap& needle, const QRect& area)
{
    constexpr int kRows = 3;
    constexpr int kColumns = 40;
    const QRect search = area.intersected(haystack.rect());
    for (int y = search.top(); y <= search.bottom() - kRows; ++y)
        for (int x = search.left(); x <= search.right() - kColumns; ++x) {
            bool match = true;
            for (int row = 0; row < kRows && match; ++row)
                for (int column = 0; column < kColumns && match; ++column)
                    match = (haystack.pixel(x + column, y + row) & 0xFFFFFF) == needle.pixel(column, row);
            if (match)
                return QPoint(x, y);
        }
    return std::nullopt;
}

QPoint App::pictureOrigin()
{
    // Looked up once and then kept, so the first call has to come while the start-up picture's
    // corner is visible, and later calls do not notice a moved window. The 64 by 160 area finds an
    // origin up to 23 pixels right of the window's left edge.
    if (!origin_) {
        const QRect window = windowGeometry();
        origin_ = findPicture(screenshot(), resources::defaultPicture(),
                              QRect(window.left(), window.top(), 64, 160));
        if (!origin_)
            throw std::runtime_error("the start-up picture is not on the screen");
    }
    return *origin_;
}

void App::mouseMove(QPoint screen) const
{
    // "--sync" waits for the pointer to move, so it fails where it already is.
    const QString location = run("xdotool", {"getmouselocation", "--shell"});
    // The newline ends the number, so a wanted X=12 does not match a pointer at X=123.
    if (location.contains(QStringLiteral("X=%1\n").arg(screen.x()))
        && location.contains(QStringLiteral("Y=%1\n").arg(screen.y())))
        return;
    run("xdotool", {"mousemove", "--sync", QString::number(screen.x()), QString::number(screen.y())});
}

void App::mouseDown(int button) const
{
    run("xdotool", {"mousedown", QString::number(button)});
}

void App::mouseUp(int button) const
{
    run("xdotool", {"mouseup", QString::number(button)});
}

void App::beforePress(QPoint screen) const
{
    // These limits come from the test process's own Qt, not from the program.
    const QStyleHints* hints = QGuiApplication::styleHints();
    const QPoint apart = screen - lastPress_;
    const bool near = std::abs(apart.x()) <= hints->mouseDoubleClickDistance()
                      && std::abs(apart.y()) <= hints->mouseDoubleClickDistance();
    // A margin for the time the program takes to see the events.
    const qint64 pairing = hints->mouseDoubleClickInterval() + 100;
    if (near && lastPressTimer_.isValid() && lastPressTimer_.elapsed() < pairing)
        QThread::msleep(static_cast<unsigned long>(pairing - lastPressTimer_.elapsed()));
    lastPress_ = screen;
    lastPressTimer_.start();
}

void App::click(QPoint screen, int button) const
{
    mouseMove(screen);
    beforePress(screen);
    run("xdotool", {"click", QString::number(button)});
}

void App::doubleClick(QPoint screen) const
{
    mouseMove(screen);
    beforePress(screen);
    // One xdotool run sends both clicks 60 ms apart, so the time to start a process cannot stretch
    // the gap.
    run("xdotool", {"click", "--repeat", "2", "--delay", "60", "1"});
}

void App::drag(QPoint from, QPoint to, int steps) const
{
    sendDrag(from, to, steps);
    settle();
}

void App::sendDrag(QPoint from, QPoint to, int steps) const
{
    mouseMove(from);
    beforePress(from);
    // One xdotool run for the whole gesture: starting a process per step
    // would make long sessions slow.
    QStringList gesture{"mousedown", "1"};
    QPoint at = from;
    for (int i = 1; i <= steps; ++i) {
        // Each point is computed from the start, so rounding does not add up and the last step
        // lands exactly on `to`. From x 160 to 560 in 8 steps gives 210, 260 and so on up to 560.
        // A drag of 3 pixels in 8 steps repeats points, which are skipped.
        const QPoint next = from + (to - from) * i / steps;
        // "--sync" waits for the pointer to move, so a step that stays put hangs.
        if (next == at)
            continue;
        gesture << "mousemove" << "--sync" << QString::number(next.x()) << QString::number(next.y());
        at = next;
    }
    gesture << "mouseup" << "1";
    run("xdotool", gesture);
}

void App::key(const QString& keys) const
{
    // Naming the window makes xdotool send the events to the main window whatever has the focus;
    // pressKeys() reaches the focused window instead.
    run("xdotool", {"key", "--window", windowId_, "--clearmodifiers", keys});
}

void App::type(const QString& text) const
{
    run("xdotool", {"type", "--delay", "30", text});
}

bool App::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // One last look after the time is up, so a condition that came true during the final sleep
        // still counts. A slow condition can overrun the limit, which is checked only between
        // calls.
        if (timer.elapsed() > timeoutMs)
            return condition();
        QThread::msleep(50);
    }
    return true;
}

// Still means two whole screenshots in a row, `quietMs` apart, are equal. An unchanged first pair
// counts too, so `quietMs` must exceed the time the program needs to begin redrawing. After about
// five seconds it returns without an error, so callers cannot take stillness for granted.
void App::settle(int quietMs) const
{
    QImage last = screenshot();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QThread::msleep(quietMs);
        QImage next = screenshot();
        if (next == last)
            return;
        last = std::move(next);
    }
}

QStringList App::searchWindows(const QStringList& conditions) const
{
    // "--all": without it xdotool takes any window that meets one condition.
    const QStringList arguments =
        QStringList{"search", "--all", "--onlyvisible", "--pid", QString::number(process_.processId())} + conditions;
    // Ends in one of three ways: the ids found, an empty list when nothing matches, or an
    // exception after 20 searches that each hit an X error.
    for (int attempt = 1;; ++attempt) {
        const Finished search = runToEnd("xdotool", arguments, 10000);
        if (search.ok)
            return search.output.split('\n', Qt::SkipEmptyParts);
        // xdotool walks the window tree and stops with an X error when a
        // window goes away meanwhile (a dialog closing): then it is asked again.
        if (!search.errors.contains("X Error"))
            return {};  // nothing matches
        if (attempt == 20)
            throw std::runtime_error(("xdotool search failed: " + search.errors).toStdString());
        QThread::msleep(20);
    }
}

QString App::waitForWindow(const QString& title, int timeoutMs) const
{
    // Written by the condition on each try, so it holds the id that ended the wait.
    QString found;
    if (!waitUntil([&] { return !(found = windowNamed(server().display(), searchWindows({}), title)).isEmpty(); },
                   timeoutMs))
        throw std::runtime_error(("no window titled " + title + " showed").toStdString());
    return found;
}

void App::focusWindow(const QString& window) const
{
    run("xdotool", {"windowfocus", "--sync", window});
}

void App::pressKeys(const QString& keys)
{
    run("xdotool", {"key", "--clearmodifiers", keys});
}

void App::runDialogCommand(const QString& shortcut, const QString& dialogTitle, const QString& path) const
{
    // The shortcut goes to the focused window, which may still be another one after an earlier
    // dialog. The call returns right after Enter, without waiting for the dialog to close or the
    // command to finish.
    focusWindow(windowId_);
    pressKeys(shortcut);
    const QString dialog = waitForWindow(dialogTitle);
    // The dialog takes keys once it is mapped and has settled its focus.
    settle(80);
    focusWindow(dialog);
    run("xdotool", {"type", "--delay", "8", path});
    pressKeys("Return");
}

::testing::AssertionResult App::runDialogCommandToTitle(const QString& shortcut, const QString& dialogTitle,
                                                        const QString& path) const
{
    runDialogCommand(shortcut, dialogTitle, path);
    if (waitUntil([&] { return windowTitle() == path; }, 10000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window's title is " << windowTitle().toStdString();
}

QStringList App::visibleWindows() const
{
    return searchWindows({});
}

long App::residentKilobytes() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   12345 kB" loses its six-character label and gives 12345. The result
    // is -1 when the process has gone or the line is absent.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

std::optional<QRect> frameOnScreen(const QImage& shot, QPoint origin, const platform::Bitmap* picture)
{
    constexpr QRgb kFrameRed = 0xFF0000;
    std::optional<QRect> frame;
    for (int y = 0; y < kShownHeight; ++y)
        for (int x = 0; x < kShownWidth; ++x) {
            if ((shot.pixel(origin + QPoint(x, y)) & 0xFFFFFF) != kFrameRed)
                continue;
            // Red that belongs to the picture would widen the box. The size checks come first
            // because the picture may be smaller than the shown part. Screen and picture pixels
            // are matched one to one, so this holds only for an unzoomed, unscrolled picture.
            if (picture && x < picture->width() && y < picture->height() && picture->pixel(x, y) == kFrameRed)
                continue;
            // Red pixels at (10, 5) and (40, 20) alone give left 10, top 5, width 31 and height
            // 16.
            frame = frame ? frame->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
        }
    return frame;
}

QImage grabScreen(const QString& display)
{
    // Straight from the X server: much faster than a screenshot tool, which
    // matters when tests wait for the screen to settle.
    Display* connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection)
        throw std::runtime_error("cannot open the X display");
    const Window root = DefaultRootWindow(connection);
    XWindowAttributes attributes;
    XGetWindowAttributes(connection, root, &attributes);
    XImage* grabbed = XGetImage(connection, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                                ZPixmap);
    if (!grabbed) {
        XCloseDisplay(connection);
        throw std::runtime_error("cannot read the screen");
    }
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Format_RGB32 expects 0xFF in the top byte, so it is set here whatever the server left
        // there.
        for (int x = 0; x < attributes.width; ++x)
            line[x] = 0xFF000000u | (XGetPixel(grabbed, x, y) & 0xFFFFFFu);
    }
    XDestroyImage(grabbed);
    XCloseDisplay(connection);
    return image;
}

QString windowNamed(const QString& display, const QStringList& windows, const QString& title)
{
    Display* connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection)
        throw std::runtime_error("cannot open the X display");
    // A window may go away while it is looked at; Xlib then reports an error
    // that only means "not this one".
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Atom nameAtom = XInternAtom(connection, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(connection, "UTF8_STRING", False);
    QString found;
    for (const QString& id : windows) {
        const Window window = id.toULong();
        XWindowAttributes attributes;
        // Popups and tool tips are not windows a user gives the focus to.
        if (!XGetWindowAttributes(connection, window, &attributes) || attributes.override_redirect
            || attributes.map_state != IsViewable)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // The length 4096 counts 32-bit units, so up to 16384 bytes of title are read. Xlib
        // allocates `data`, which is freed before the comparison can leave the loop.
        if (XGetWindowProperty(connection, window, nameAtom, 0, 4096, False, utf8, &type, &format, &count, &remaining,
                               &data)
                == Success
            && data) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
            XFree(data);
            if (name == title) {
                found = id;
                break;
            }
        }
    }
    // Brings in any errors still on their way while the quiet handler is installed; restoring the
    // old one first could let a late error end the test program.
    XSync(connection, False);
    XSetErrorHandler(previous);
    XCloseDisplay(connection);
    return found;
}

static void sendCloseRequest(const QString& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection)
        throw std::runtime_error("cannot open the X display");
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(connection, window, False, NoEventMask, &event);
    XFlush(connection);
    XCloseDisplay(connection);
}

int App::close()
{
    // What the window's close button does: the window manager's delete request.
    sendCloseRequest(server().display(), windowId_.toULong());
    // Anything that keeps the program open for ten seconds after the request ends in the
    // exception. On success the destructor finds the process already ended.
    if (!process_.waitForFinished(10000))
        throw std::runtime_error("photocaption did not exit after its window was closed");
    return process_.exitCode();
}

}  // namespace e2e
