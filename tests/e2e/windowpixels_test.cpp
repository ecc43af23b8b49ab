// What a person sees of Vesko's windows on a plain X11 desktop, read from the root window's
// pixels, not from the accessibility tree: the idle pill at rest and open, the capsule of a
// dictation, the post-dictation panel collapsed, expanded and restyling, the voice-edit window,
// a link's confirmation handed over by xdg-open and the login window after it, first without a
// compositing manager, then with xcompmgr running, then without it again. No Vesko window may
// be more than a few per cent pure black in any look taken while a scene plays (the transparent
// pixels of a 32-bit window show black where nothing blends them), and xdg-open returns while
// the link's confirmation is on screen. The looks are saved as
// <build>/screenshots/e2e-window-pixels-<desktop>-<scene>.png.
#include "e2esupport.h"

#include "paths.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

using namespace vesko;
using namespace vesko::e2e;

namespace windowpixelsroad {

const QString kRestingPill = QStringLiteral("Vesko: наведи, чтобы начать диктовку или разговор");
/// More black than this in one window, in per cent, fails: a window's own black text stays far below.
constexpr double kMostBlack = 3.0;
constexpr unsigned kLeftAlt = 64; // X keycode of Alt_L

/// One mapped window of the application, where the root window shows it.
struct ShownWindow {
    QRect frame;
    bool unmanaged = false;
};

xcb_atom_t atomNamed(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

qint64 windowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t pidAtom)
{
    qint64 pid = -1;
    auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return pid;
}

/// The mapped windows below `parent` that belong to `pid`, managed ones inside their frames too.
void collectWindows(xcb_connection_t *c, xcb_window_t root, xcb_window_t parent, xcb_atom_t pidAtom, qint64 pid,
                    std::vector<ShownWindow> &found)
{
    auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (!attributes)
            continue;
        const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool unmanaged = attributes->override_redirect;
        free(attributes);
        if (!viewable)
            continue;
        if (windowPid(c, children[i], pidAtom) != pid) {
            collectWindows(c, root, children[i], pidAtom, pid, found);
            continue;
        }
        auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        auto *origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, children[i], root, 0, 0), nullptr);
        if (geometry && origin && geometry->width > 1 && geometry->height > 1)
            found.push_back({QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height), bool(unmanaged)});
        free(geometry);
        free(origin);
    }
    free(tree);
}

std::vector<ShownWindow> windowsOf(qint64 pid)
{
    std::vector<ShownWindow> found;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        collectWindows(c, root, root, atomNamed(c, "_NET_WM_PID"), pid, found);
    }
    xcb_disconnect(c);
    return found;
}

bool isBlack(QRgb pixel) { return qRed(pixel) <= 8 && qGreen(pixel) <= 8 && qBlue(pixel) <= 8; }

/// The share of `area` of `image` that is pure black, in per cent.
double blackShare(const QImage &image, const QRect &area)
{
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return 0;
    qint64 black = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            black += isBlack(line[x]);
    }
    return 100.0 * double(black) / (double(inside.width()) * inside.height());
}

/// Pixels of `area` where the backdrop shows through something translucent: the backdrop's
/// colour darkened evenly (a shadow), neither the backdrop itself nor a colour of its own.
int tintedBackdrop(const QImage &image, const QRect &area)
{
    const QRect inside = area.intersected(image.rect());
    int count = 0;
    const double r0 = Backdrop::colour.red(), g0 = Backdrop::colour.green(), b0 = Backdrop::colour.blue();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const double k = qBlue(line[x]) / b0;
            if (k > 0.5 && k < 0.97 && std::abs(qRed(line[x]) - k * r0) < 6 && std::abs(qGreen(line[x]) - k * g0) < 6)
                ++count;
        }
    }
    return count;
}

/// The dark hint standing in the band just above `button` (the button's own pill below it left
/// out): its horizontal span, or an empty rectangle where none stands or where more than one does.
QRect hintAbove(const QImage &image, const QRect &button)
{
    const QRect band = QRect(button.center().x() - 240, button.top() - 44, 480, 34).intersected(image.rect());
    std::vector<int> dark(size_t(std::max(0, band.width())), 0);
    for (int y = band.top(); y <= band.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = band.left(); x <= band.right(); ++x)
            dark[size_t(x - band.left())] += std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])}) < 100;
    }
    std::vector<QRect> runs;
    for (int i = 0; i < band.width();) {
        if (dark[size_t(i)] < 3) {
            ++i;
            continue;
        }
        const int from = i;
        while (i < band.width() && dark[size_t(i)] >= 3)
            ++i;
        if (i - from >= 12)
            runs.push_back(QRect(band.left() + from, band.top(), i - from, band.height()));
    }
    return runs.size() == 1 ? runs.front() : QRect();
}

/// One look at the screen: the root window's pixels and the application's windows on it.
struct Look {
    QImage root;
    std::vector<ShownWindow> windows;
    double worst = 0; ///< the blackest window's share, per cent
    QString summary;  ///< every window with its share
};

Look lookAt(qint64 pid)
{
    Look look;
    look.windows = windowsOf(pid);
    look.root = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QStringList parts;
    for (const ShownWindow &w : look.windows) {
        const double share = blackShare(look.root, w.frame);
        look.worst = std::max(look.worst, share);
        parts << QStringLiteral("%1x%2+%3+%4%5: %6% black")
                     .arg(w.frame.width())
                     .arg(w.frame.height())
                     .arg(w.frame.x())
                     .arg(w.frame.y())
                     .arg(w.unmanaged ? QStringLiteral(" unmanaged") : QString())
                     .arg(share, 0, 'f', 1);
    }
    look.summary = parts.join(QStringLiteral(", "));
    return look;
}

/// Looks at the screen again and again while a scene plays, and keeps the blackest look.
class Watch {
public:
    Watch(qint64 pid, QString desktop, QString scene)
        : m_pid(pid)
        , m_name(desktop + u'-' + scene)
    {
    }
    ~Watch()
    {
        std::printf("%s\n", report().c_str());
        save();
    }

    void lookOnce()
    {
        Look look = lookAt(m_pid);
        ++m_looks;
        for (const ShownWindow &w : look.windows)
            if (std::none_of(m_seen.begin(), m_seen.end(), [&](const ShownWindow &s) { return s.frame == w.frame; }))
                m_seen.push_back(w);
        if (!m_blackest || look.worst > m_blackest->worst)
            m_blackest = look;
        m_last = std::move(look);
    }
    /// `count` more looks, the event loop running between them.
    void lookTimes(int count)
    {
        for (int i = 0; i < count; ++i) {
            lookOnce();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    /// Looks until `done` holds (at least once), at most for `timeout`; whether it held.
    bool lookUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
    {
        return waitUntil(
            [&] {
                lookOnce();
                return done();
            },
            timeout);
    }
    /// Looks until a window of `size` has been seen, then `count` more times; whether it was.
    bool lookAtWindow(QSize size, int count, std::chrono::milliseconds timeout = 15s)
    {
        const bool seen = lookUntil([&] { return saw([&](const ShownWindow &w) { return w.frame.size() == size; }); }, timeout);
        lookTimes(count);
        return seen;
    }
    /// Whether a look found a window of the application that `matches`.
    bool saw(const std::function<bool(const ShownWindow &)> &matches) const
    {
        return std::any_of(m_seen.begin(), m_seen.end(), matches);
    }
    double worst() const { return m_blackest ? m_blackest->worst : 0; }
    /// Saves the last look's `area` under the scene's name and `suffix`, for a closer look.
    void keep(const QString &suffix, const QRect &area) const
    {
        if (!m_last)
            return;
        const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        m_last->root.copy(area.intersected(m_last->root.rect())).save(dir + QStringLiteral("/e2e-window-pixels-") + m_name + u'-' + suffix + QStringLiteral(".png"));
    }
    const Look &last() const { return *m_last; }
    std::string report() const
    {
        return QStringLiteral("%1: %2 looks, the blackest: %3")
            .arg(m_name)
            .arg(m_looks)
            .arg(m_blackest ? m_blackest->summary : QString())
            .toStdString();
    }

private:
    void save() const
    {
        // The blackest look when one was black, else the last, as the scene ended.
        const std::optional<Look> &shown = m_blackest && m_blackest->worst > kMostBlack ? m_blackest : m_last;
        if (!shown)
            return;
        const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        shown->root.save(dir + QStringLiteral("/e2e-window-pixels-") + m_name + QStringLiteral(".png"));
    }

    qint64 m_pid;
    QString m_name;
    int m_looks = 0;
    std::optional<Look> m_blackest;
    std::optional<Look> m_last;
    std::vector<ShownWindow> m_seen;
};

bool sized(const ShownWindow &w, QSize size) { return w.frame.size() == size; }

void movePointer(QPoint to)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(to.x()), QString::number(to.y())});
}

void movePointerAway() { movePointer({20, 20}); }

std::string textsOf(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

/// xdg-open as a browser runs it, finding Vesko through a desktop entry for vesko:// links.
class LinkOpener {
public:
    explicit LinkOpener(DictationDesktop &desktop)
        : m_environment(desktop.appEnvironment())
    {
        const QString applications = m_dir.filePath(QStringLiteral("share/applications"));
        QDir().mkpath(applications);
        const QString id = QString::fromLatin1(paths::applicationId) + QStringLiteral(".desktop");
        QFile entry(applications + u'/' + id);
        entry.open(QIODevice::WriteOnly);
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Vesko\nExec=%1 %u\nMimeType=x-scheme-handler/vesko;\n"
                                   "NoDisplay=true\n")
                        .arg(AppProcess::defaultProgram())
                        .toUtf8());
        entry.close();
        m_environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_dir.filePath(QStringLiteral("share")) + QStringLiteral(":/usr/share"));
        m_environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        m_environment.remove(QStringLiteral("BROWSER"));
        QProcess mime;
        mime.setProcessEnvironment(m_environment);
        mime.start(QStringLiteral("xdg-mime"), {QStringLiteral("default"), id, QStringLiteral("x-scheme-handler/vesko")});
        m_ready = mime.waitForFinished(30000) && mime.exitCode() == 0;
    }
    bool isReady() const { return m_ready; }

    /// Starts xdg-open with `link`; it runs on while the running Vesko has not taken it.
    void open(const QString &link)
    {
        m_process.setProcessEnvironment(m_environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Timed as it ends, not as the test next looks.
        QObject::connect(&m_process, &QProcess::finished, [this] { m_ranMs = m_started.elapsed(); });
        m_started.start();
        m_process.start(QStringLiteral("xdg-open"), {link});
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    /// Milliseconds from the start to the exit, once it has exited.
    qint64 runMs() const { return m_ranMs; }
    bool waitForExit(std::chrono::milliseconds timeout)
    {
        return waitUntil([&] { return !isRunning() && m_ranMs >= 0; }, timeout);
    }
    QString output() { return QString::fromUtf8(m_process.readAll()); }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QElapsedTimer m_started;
    qint64 m_ranMs = -1;
    bool m_ready = false;
};

/// The application's unmanaged windows (the overlay's) in a look, with some of what is around them.
QRect overlayArea(const Look &look)
{
    QRect area;
    for (const ShownWindow &w : look.windows)
        if (w.unmanaged)
            area |= w.frame;
    return area.isEmpty() ? look.root.rect() : area.adjusted(-60, -40, 60, 20);
}

/// The window of `windows` that holds `inside`, the smallest one (a question over the main window).
std::optional<QRect> windowHolding(const std::vector<ShownWindow> &windows, const QRect &inside)
{
    std::optional<QRect> found;
    for (const ShownWindow &w : windows)
        if (w.frame.contains(inside) && (!found || w.frame.width() * w.frame.height() < found->width() * found->height()))
            found = w.frame;
    return found;
}

class WindowPixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        movePointerAway();
        backdrop.show();
        QString error;
        ASSERT_TRUE(ready.open(error)) << error.toStdString();
        pid = desktop.app()->processId();
        desktop.service().setTranscript(QStringLiteral("Как дела"), QStringLiteral("как дела"));
        desktop.service().addRoute([](const test::RecordedRequest &r) -> std::optional<test::FakeResponse> {
            if (r.path != u"/v1/stylization" || r.method != "POST")
                return std::nullopt;
            nlohmann::json answer{{"text", restyled.toStdString()}};
            auto reply = test::FakeResponse::json(200, QByteArray::fromStdString(answer.dump()));
            reply.delay = 2s; // long enough to look at the capsule while it restyles
            return reply;
        });
    }

    /// The idle pill at rest and, with `hints`, opened under the pointer, which then rests on
    /// each of those buttons in turn.
    void idlePill(const QString &mode, const QStringList &hints = {})
    {
        movePointerAway();
        ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, kRestingPill).has_value(); }, 30s)) << textsOf(pid);
        {
            Watch watch(pid, mode, QStringLiteral("idle-pill"));
            EXPECT_TRUE(watch.lookAtWindow(QSize(560, 100), 12)) << watch.report();
            EXPECT_LE(watch.worst(), kMostBlack) << watch.report();
            const bool composited = mode == QLatin1String("composited");
            for (const ShownWindow &w : watch.last().windows) {
                if (composited && sized(w, QSize(560, 100))) { // the surface's shadow over the backdrop
                    EXPECT_GT(tintedBackdrop(watch.last().root, w.frame), 20) << "the pill blends with nothing behind it";
                }
            }
        }
        if (hints.isEmpty())
            return;
        // Opened under the pointer, its buttons' hints one after the other, and left again.
        Watch watch(pid, mode, QStringLiteral("idle-pill-open"));
        movePointer(accessibleExtents(pid, kRestingPill)->center());
        ASSERT_TRUE(watch.lookUntil([&] { return accessibleExtents(pid, QStringLiteral("Открыть Vesko")).has_value(); }, 10s))
            << textsOf(pid);
        int hint = 0;
        for (const QString &button : hints) {
            std::optional<QRect> at;
            // Where the button stands once the pill has stopped growing.
            std::optional<QRect> before;
            ASSERT_TRUE(watch.lookUntil(
                [&] {
                    before = std::exchange(at, accessibleExtents(pid, button));
                    return at && at->width() >= 30 && before == at;
                },
                10s));
            movePointer(at->center());
            // After 0.6 s of hover its hint shows above it, centred on it and alone: the hint of
            // the button before has gone, so that the two never stand over each other.
            QRect shown;
            EXPECT_TRUE(watch.lookUntil(
                [&] {
                    shown = hintAbove(watch.last().root, *at);
                    return shown.width() >= 60 && std::abs(shown.center().x() - at->center().x()) <= 6;
                },
                10s))
                << button.toStdString() << ": the dark band above it spans " << shown.x() << ".." << shown.right()
                << ", the button's centre is at " << at->center().x() << "; on screen: " << textsOf(pid);
            watch.lookTimes(5);
            shown = hintAbove(watch.last().root, *at);
            EXPECT_LE(std::abs(shown.center().x() - at->center().x()), 6) << button.toStdString() << ": the hint did not stay";
            watch.keep(QStringLiteral("hint-%1").arg(++hint), at->adjusted(-200, -90, 200, 20));
        }
        movePointerAway();
        watch.lookUntil([&] { return accessibleExtents(pid, kRestingPill).has_value(); }, 10s);
        watch.lookTimes(8);
        EXPECT_LE(watch.worst(), kMostBlack) << watch.report();
    }

    /// A dictation, its capsule while recording, then the post-dictation panel, expanded and
    /// (with `restyle`) restyling the text.
    void dictation(const QString &mode, bool restyle)
    {
        AppProcess &app = *desktop.app();
        const QRegularExpression panelShown(QStringLiteral("Post-dictation panel shown collapsed"));
        const QRegularExpression panelHidden(QStringLiteral("Post-dictation panel hidden by its timer"));
        QElapsedTimer found;
        // The collapsed panel goes by itself 9 s after it shows, and a loaded machine's looks
        // and walks can outlast that: when it went before it was found or pressed, a new
        // dictation shows it again (up to twice), and it is pressed at once.
        bool expanded = false;
        bool lookedAtPanel = false;
        for (int attempt = 0; attempt < 3 && !expanded; ++attempt) {
            ready.field->send(QStringLiteral("set "));
            ASSERT_TRUE(ready.field->waitForValue(QString(), 10s));
            // The capsule is looked at while the first dictation records.
            auto recording = attempt == 0 ? std::make_unique<Watch>(pid, mode, QStringLiteral("recording")) : nullptr;
            bool capsule = false;
            if (recording)
                desktop.duringRecording = [&] { capsule = recording->lookAtWindow(QSize(460, 130), 15, 8s); };
            const auto run = desktop.dictate(*ready.field, speechWav(), QStringLiteral("Как дела"));
            desktop.duringRecording = nullptr;
            ASSERT_TRUE(run.delivered) << run.failure.toStdString();
            if (recording) {
                EXPECT_TRUE(capsule) << recording->report();
                EXPECT_LE(recording->worst(), kMostBlack) << recording->report();
                recording.reset();
            }
            const qsizetype since = run.firstLine;
            const auto shown = app.waitForLine(panelShown, 20s, since);
            ASSERT_TRUE(shown) << "no post-dictation panel\n" << app.transcript(60).toStdString();
            // This dictation's panel: the one before went before it started.
            const auto gone = [&] { return app.findLine(panelHidden, since).has_value(); };
            // Waited for without a look between reads: a look can take seconds on a busy machine.
            if (!waitUntil([&] { return gone() || overlayExtents(pid, QStringLiteral("Стиль и перевод")).has_value(); }, 15s) || gone()) {
                std::printf("the panel went before it was found; dictating again\n");
                continue;
            }
            found.start();
            if (!lookedAtPanel) {
                lookedAtPanel = true;
                Watch watch(pid, mode, QStringLiteral("panel"));
                // The looks end 1 s after it was found, so the press below still finds it.
                int looks = 0;
                while (looks < 10 && (looks == 0 || found.elapsed() < 1000)) {
                    watch.lookTimes(1);
                    ++looks;
                }
                EXPECT_LE(watch.worst(), kMostBlack) << watch.report();
            }
            expanded = pressOverlay(pid, QStringLiteral("Стиль и перевод"));
            if (!expanded)
                std::printf("the panel went %lld ms after it was found; dictating again\n", found.elapsed());
        }
        ASSERT_TRUE(expanded) << textsOf(pid) << "\n" << app.transcript(60).toStdString();
        {
            Watch watch(pid, mode, QStringLiteral("panel-expanded"));
            ASSERT_TRUE(watch.lookUntil([&] { return accessibleExtents(pid, QStringLiteral("Применить к тексту")).has_value(); }, 10s))
                << textsOf(pid);
            EXPECT_TRUE(watch.lookAtWindow(QSize(500, 500), 10)) << watch.report();
            EXPECT_LE(watch.worst(), kMostBlack) << watch.report();
        }
        if (restyle) {
            // "Стилизуем…" while the service answers, then the restyled text in the field.
            Watch watch(pid, mode, QStringLiteral("panel-restyling"));
            ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Стиль")); }, 10s));
            ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Коротко")); }, 10s));
            ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Применить к тексту")); }, 10s));
            EXPECT_TRUE(watch.lookUntil([&] { return accessibleExtents(pid, QStringLiteral("Стилизуем…")).has_value(); }, 10s))
                << textsOf(pid);
            watch.lookTimes(3);
            watch.keep(QStringLiteral("stylizing"), overlayArea(watch.last()));
            EXPECT_TRUE(watch.lookUntil([&] { return ready.field->value().trimmed() == restyled; }, 20s)) << ready.field->value().toStdString();
            watch.lookUntil([&] { return accessibleExtents(pid, QStringLiteral("Вернуть оригинал")).has_value(); }, 10s);
            watch.lookTimes(10);
            EXPECT_LE(watch.worst(), kMostBlack) << watch.report();
        } else {
            ASSERT_TRUE(clickAccessible(pid, QStringLiteral("Отмена")));
        }
        ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 20s));
    }

    void voiceEdit(const QString &mode)
    {
        auto field = TextFieldWindow::gtkField(QStringLiteral("Встреча завтра"));
        ASSERT_TRUE(field->waitUntilFocused()) << "the GTK field never took the focus";
        ASSERT_TRUE(field->bringToFront());
        field->send(QStringLiteral("select 8 6"));
        ASSERT_TRUE(waitUntil([&] { return field->lines().contains(QStringLiteral("selected")); }, 10s));
        desktop.service().setTranscript(QStringLiteral("Замени завтра на сегодня."));
        Keyboard keys;
        ASSERT_TRUE(keys.isAvailable());
        const qsizetype from = desktop.app()->lineCount();
        keys.press(kLeftAlt);
        keys.press(Keyboard::rightControl);
        const bool recording = desktop.app()->waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 10s, from).has_value();
        const bool played = recording && Speaker::play(speechWav());
        keys.release(Keyboard::rightControl);
        keys.release(kLeftAlt);
        ASSERT_TRUE(recording && played) << desktop.app()->transcript().toStdString();
        {
            Watch watch(pid, mode, QStringLiteral("voice-edit"));
            ASSERT_TRUE(watch.lookUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Проверь голосовую правку")); }, 30s))
                << textsOf(pid);
            EXPECT_TRUE(watch.lookAtWindow(QSize(600, 480), 15)) << watch.report();
            EXPECT_LE(watch.worst(), kMostBlack) << watch.report();
        }
        desktop.service().setTranscript(QStringLiteral("Как дела"), QStringLiteral("как дела"));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Закрыть")); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return !accessibleExtents(pid, QStringLiteral("Заменить выделенное")); }, 10s));
    }

    /// A sign-in link handed over by xdg-open while signed in: xdg-open has returned while the
    /// question is still on screen; `open` answers it with "Открыть", and the signed-in window
    /// stays, saying that the link is not for a sign-in here.
    void link(const QString &mode, bool open)
    {
        LinkOpener opener(desktop);
        ASSERT_TRUE(opener.isReady()) << "xdg-mime did not take the entry";
        const QString question = QStringLiteral("Открыть ссылку входа?");
        Watch watch(pid, mode, QStringLiteral("link-confirmation"));
        opener.open(QStringLiteral("vesko://auth/callback?code=from-the-browser"));
        ASSERT_TRUE(watch.lookUntil([&] { return accessibleTextsContain(pid, question); }, 30s)) << textsOf(pid);
        EXPECT_TRUE(opener.waitForExit(20s)) << "xdg-open waits for the question to be answered";
        EXPECT_EQ(opener.exitCode(), 0) << opener.output().toStdString();
        EXPECT_TRUE(accessibleTextsContain(pid, question)) << "the question went before xdg-open returned";
        std::printf("%s: xdg-open returned after %lld ms, the question still on screen\n", qPrintable(mode), opener.runMs());
        watch.lookTimes(12);
        EXPECT_LE(watch.worst(), kMostBlack) << watch.report();
        // The sheet stands whole in its window, with the window's margin and its own padding
        // around it: neither its heading nor its buttons touch the window's edges.
        // The sheet itself is called by its heading too: the heading is the smaller of the two.
        std::optional<QRect> heading;
        for (const QRect &named : accessibleExtentsOfAll(pid, question))
            if (!heading || qint64(named.width()) * named.height() < qint64(heading->width()) * heading->height())
                heading = named;
        const auto action = accessibleExtents(pid, QStringLiteral("Открыть"));
        ASSERT_TRUE(heading && action) << textsOf(pid);
        const auto frame = windowHolding(watch.last().windows, *heading);
        ASSERT_TRUE(frame) << watch.report();
        EXPECT_GE(heading->top() - frame->top(), 40) << "the sheet is cut at the top of its window";
        EXPECT_GE(frame->bottom() - action->bottom(), 40) << "the sheet is cut at the bottom of its window";
        watch.keep(QStringLiteral("sheet"), frame->adjusted(-10, -30, 10, 10));
        if (!open) {
            ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Отмена")));
            EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, question); }, 10s));
            return;
        }
        const qsizetype before = desktop.app()->lineCount();
        ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Открыть")));
        ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("auth link received: /callback")), 10s, before));
        // No sign-in of this computer waits for the link: the signed-in window stays, and says
        // why nothing else happened; no welcome page comes over it.
        EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("auth link left alone")), 10s, before))
            << desktop.app()->transcript(40).toStdString();
        const QString notForThisSignIn =
            QStringLiteral("Эта ссылка не для входа на этом компьютере: здесь вход не начинали. Ты остаёшься в своём аккаунте.");
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, notForThisSignIn); }, 10s)) << textsOf(pid);
        EXPECT_FALSE(accessibleExtents(pid, QStringLiteral("Войти"))) << "a sign-in page came up: " << textsOf(pid);
        EXPECT_TRUE(waitUntil([&] { return desktop.app()->saveScreenshot(QStringLiteral("e2e-link-not-for-this-sign-in-") + mode); }, 5s));
        Watch main(pid, mode, QStringLiteral("main-after-link"));
        main.lookTimes(6);
        EXPECT_LE(main.worst(), kMostBlack) << main.report();
    }

    static inline const QString restyled = QStringLiteral("Созвон завтра в 10 — обсудим релиз.");
    Backdrop backdrop;
    ReadyDesktop ready;
    DictationDesktop &desktop = *ready.desktop;
    qint64 pid = 0;
};

TEST_F(WindowPixels, NoWindowShowsBlackWithoutACompositingManagerWithOneAndAfterItGoes)
{
    const QString plain = QStringLiteral("plain");
    idlePill(plain, {QStringLiteral("Стиль и перевод")});
    dictation(plain, true);
    voiceEdit(plain);
    link(plain, false);

    // A compositing manager starts under the running application.
    QProcess compositor;
    const qsizetype before = desktop.app()->lineCount();
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted(10000)) << "xcompmgr did not start";
    ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Compositing manager running")), 20s, before))
        << desktop.app()->transcript().toStdString();
    const QString composited = QStringLiteral("composited");
    idlePill(composited);
    dictation(composited, false);
    voiceEdit(composited);
    link(composited, false);

    // And goes again.
    const qsizetype running = desktop.app()->lineCount();
    compositor.terminate();
    ASSERT_TRUE(compositor.waitForFinished(10000));
    ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Compositing manager absent")), 20s, running))
        << desktop.app()->transcript().toStdString();
    const QString after = QStringLiteral("after-compositor");
    idlePill(after);
    link(after, true);
}

// The side buttons grow out of the pill under a still pointer: each still shows its own hint
// once the pointer moves onto it, and only its own.
TEST_F(WindowPixels, EachButtonOfTheOpenIdlePillShowsItsOwnHintAlone)
{
    idlePill(QStringLiteral("plain"), {QStringLiteral("Стиль и перевод"), QStringLiteral("Записать разговор (Ctrl+Alt+R)"),
                                       QStringLiteral("Открыть Vesko")});
}

} // namespace windowpixelsroad
