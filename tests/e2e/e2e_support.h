#pragma once

#include "core/bitmap.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <optional>

// End-to-end tests drive the real photocaption binary on a private X server
// with the real mouse and keyboard (xdotool) and read the screen (ImageMagick).
namespace e2e {

// A private Xvfb for one test program, on a display number the server picks
// itself, so test programs can run side by side.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    QString display() const { return display_; }

private:
    // Starts one Xvfb; false (with the reason in `why`) when it did not come
    // up or no client can connect to it.
    bool start(QString& why);

    pid_t pid_ = -1;
    QString display_;
};

// Runs a command with DISPLAY set; returns its standard output. Throws on failure.
QString run(const QString& program, const QStringList& arguments, int timeoutMs = 10000);

// How a test starts the program.
struct Launch {
    QStringList arguments{};
    // "NAME=value" entries added to the test's own environment. Without
    // XDG_CONFIG_HOME the program gets an empty settings folder of its own.
    QStringList environment{};
    QString program = QStringLiteral(PC_PHOTOCAPTION_BINARY);
    // The main window's title once it is up: "Form1", or the path of a
    // picture it opens at start.
    QString title = QStringLiteral("Form1");
};

// The running program and the user's hands.
class App {
public:
    // Starts the binary and waits until its main window is shown.
    explicit App(const QStringList& environment = {});
    explicit App(const Launch& launch);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    QString windowId() const { return windowId_; }
    QString windowTitle() const;
    QRect windowGeometry() const;

    QImage screenshot() const;
    // Screen position of the picture's top-left pixel, found by matching the
    // start-up picture's first rows on the screen.
    QPoint pictureOrigin();
    QPoint screenPoint(int pictureX, int pictureY) { return pictureOrigin() + QPoint(pictureX, pictureY); }

    void mouseMove(QPoint screen) const;
    void mouseDown(int button = 1) const;
    void mouseUp(int button = 1) const;
    void click(QPoint screen, int button = 1) const;
    void doubleClick(QPoint screen) const;
    // Presses, moves in steps and releases, as a hand would, and waits until
    // the screen is still.
    void drag(QPoint from, QPoint to, int steps = 8) const;
    // The same gesture without waiting for the program to handle it.
    void sendDrag(QPoint from, QPoint to, int steps = 8) const;
    void key(const QString& keys) const;  // xdotool key syntax: "ctrl+o", "Return"
    void type(const QString& text) const;

    // Polls until `condition` holds or the time is up; returns the last result.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
    // Waits until the screen stops changing (the program has handled the input).
    void settle(int quietMs = 150) const;

    // The id of the program's visible window with exactly this title, once it shows.
    QString waitForWindow(const QString& title, int timeoutMs = 20000) const;
    // Gives a window the keyboard focus (without a window manager nothing else does).
    void focusWindow(const QString& window) const;
    // Presses keys on whatever window has the focus, as the hands do.
    static void pressKeys(const QString& keys);
    // Starts a command with its shortcut from the main window, types `path`
    // into the name field of its dialog titled `dialogTitle`, and presses Enter.
    void runDialogCommand(const QString& shortcut, const QString& dialogTitle, const QString& path) const;
    // The same, then success once the window's title shows `path` (within 10
    // seconds), as after an open or a save that went through.
    ::testing::AssertionResult runDialogCommandToTitle(const QString& shortcut, const QString& dialogTitle,
                                                       const QString& path) const;
    QStringList visibleWindows() const;
    // The process's resident memory in kilobytes.
    long residentKilobytes() const;

    // Closes the window as the user would and returns the process's exit code.
    int close();
    QProcess& process() { return process_; }
    const QProcess& process() const { return process_; }

private:
    // Before a press at `screen`: waits out the double-click time if the last
    // press was near enough to pair with it, then notes this press.
    void beforePress(QPoint screen) const;
    // The ids of the program's visible windows that meet xdotool search's
    // `conditions`, all of them.
    QStringList searchWindows(const QStringList& conditions) const;

    // The program's own settings folder when the launch names none: each run
    // starts as a first start and writes nothing into the user's settings.
    std::unique_ptr<QTemporaryDir> config_;
    QProcess process_;
    QString windowId_;
    std::optional<QPoint> origin_;
    mutable QElapsedTimer lastPressTimer_;
    mutable QPoint lastPress_;
};

// The display all App objects of this program use; started on first use.
XServer& server();

// The whole screen of `display`, read from the X server.
QImage grabScreen(const QString& display);

// The part of the picture that the window shows at its start-up size.
inline constexpr int kShownWidth = 687;
inline constexpr int kShownHeight = 370;

// The caption box's red frame as the screen shows it, in picture coordinates:
// the bounding box of the shown red pixels that `picture` (when given) does not
// have itself. Left and top are the box's edges, right and bottom its edges
// minus one.
std::optional<QRect> frameOnScreen(const QImage& shot, QPoint origin, const platform::Bitmap* picture = nullptr);

// The first of `windows` (ids in decimal) titled exactly `title` as the
// desktop shows it (_NET_WM_NAME, UTF-8: xdotool's own name search reads the
// legacy name, which a program in a locale the C library lacks garbles), left
// out popups and tool tips; empty when none is.
QString windowNamed(const QString& display, const QStringList& windows, const QString& title);

// Where `needle`'s first rows appear inside `area` of `haystack`.
std::optional<QPoint> findPicture(const QImage& haystack, const platform::Bitmap& needle, const QRect& area);

// The bounding box of the pixels of `area` that pass `test`.
template <typename Test>
std::optional<QRect> boundsOf(const QImage& image, const QRect& area, Test test)
{
    std::optional<QRect> found;
    const QRect within = area & image.rect();
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (test(image.pixel(x, y)))
                found = found ? found->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    return found;
}

}  // namespace e2e
