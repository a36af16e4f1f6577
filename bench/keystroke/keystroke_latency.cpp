// Keystroke-to-screen latency of a terminal, seen from outside its process as a person sees it:
// types a letter through XTest, times until the pixels of a rectangle of the window change (the
// echo), then takes the letter back with BackSpace and waits for that to show too, so that every
// key starts from the same screen. Prints the percentiles of the letters' delays.
//
// A rectangle rather than the whole window: other terminals of the same window may be drawing all
// the time. Damage events on the window say when to look, so the X server is not kept busy by
// reading pixels between frames; a look every 10 ms stands in should a drawing path report none.
//
// Usage: keystroke_latency WINDOW X Y WIDTH HEIGHT [KEYS] [GAP_MS] [TIMEOUT_MS]
// (the rectangle in window coordinates; 200 keys, 40 ms between keys, 3000 ms before a key counts
// as unseen). The rectangle must hold still between keys: a blinking caret would be taken for an
// echo, so the terminal's caret should be steady.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void sleepMs(double ms)
{
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// The safety net's period when no damage arrives: coarse, as it only matters for a drawing path
// whose updates the server reports no damage for.
constexpr double kPollMs = 10;

struct Rect {
    int x, y, width, height;
    bool intersects(const XRectangle& r) const
    {
        return r.x < x + width && x < r.x + r.width && r.y < y + height && y < r.y + r.height;
    }
};

// The rectangle's pixels, read through shared memory: XGetImage of a tile takes the single-threaded
// X server tens of milliseconds, long enough to hold back the very frames being timed.
class RectangleWatch {
public:
    RectangleWatch(Display* display, Window window, Rect rect, int damageEvent)
        : m_display(display), m_window(window), m_rect(rect), m_damageEvent(damageEvent)
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        m_image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr, &m_segment,
                                  rect.width, rect.height);
        m_size = std::size_t(m_image->bytes_per_line) * m_image->height;
        m_segment.shmid = shmget(IPC_PRIVATE, m_size, IPC_CREAT | 0600);
        m_segment.shmaddr = m_image->data = static_cast<char*>(shmat(m_segment.shmid, nullptr, 0));
        m_segment.readOnly = False;
        XShmAttach(display, &m_segment);
        XSync(display, False);
        // Gone with the last detach, whichever way this process ends.
        shmctl(m_segment.shmid, IPC_RMID, nullptr);
    }

    ~RectangleWatch()
    {
        XShmDetach(m_display, &m_segment);
        XDestroyImage(m_image);
        shmdt(m_segment.shmaddr);
    }

    std::vector<char> pixels()
    {
        look();
        return {m_image->data, m_image->data + m_size};
    }

    // Milliseconds from `start` until the rectangle differs from `before`; nothing past the limit.
    // The time taken is when the look that saw the change began: the change was there by then.
    std::optional<double> waitForChange(const std::vector<char>& before, Clock::time_point start, double limitMs)
    {
        auto lastLook = Clock::now();
        for (;;) {
            bool touched = readDamage();
            if (touched || msSince(lastLook) >= kPollMs) {
                auto lookStart = Clock::now();
                look();
                lastLook = Clock::now();
                if (std::memcmp(m_image->data, before.data(), m_size) != 0) {
                    if (touched) m_seenByDamage++;
                    return std::chrono::duration<double, std::milli>(lookStart - start).count();
                }
            }
            double elapsed = msSince(start);
            if (elapsed >= limitMs) return std::nullopt;
            // Events read along with the look's reply are already queued: no need to wait for them.
            if (XPending(m_display)) continue;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            double wait = std::min(limitMs - elapsed, kPollMs - msSince(lastLook));
            poll(&fd, 1, std::max(1, int(std::ceil(wait))));
        }
    }

    // Waits until the rectangle has held still for `quietMs`, at most `limitMs`; whether it did.
    bool settle(double quietMs, double limitMs)
    {
        auto start = Clock::now();
        while (msSince(start) < limitMs) {
            auto still = pixels();
            if (!waitForChange(still, Clock::now(), quietMs)) return true;
        }
        return false;
    }

    // How many changes a damage event led to (the others a look of the safety net found first).
    int seenByDamage() const { return m_seenByDamage; }

private:
    void look() { XShmGetImage(m_display, m_window, m_image, m_rect.x, m_rect.y, AllPlanes); }

    // Takes every pending event; whether any damage touched the rectangle.
    bool readDamage()
    {
        bool touched = false;
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_damageEvent + XDamageNotify)
                touched = touched || m_rect.intersects(reinterpret_cast<XDamageNotifyEvent&>(event).area);
        }
        return touched;
    }

    Display* m_display;
    Window m_window;
    Rect m_rect;
    int m_damageEvent;
    XShmSegmentInfo m_segment{};
    XImage* m_image = nullptr;
    std::size_t m_size = 0;
    int m_seenByDamage = 0;
};

void press(Display* display, KeySym symbol)
{
    KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// Nearest rank: the smallest delay that at least `q` of all delays do not exceed.
double percentile(const std::vector<double>& sorted, double q)
{
    std::size_t rank = std::size_t(std::ceil(q * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s WINDOW X Y WIDTH HEIGHT [KEYS] [GAP_MS] [TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    Window window = std::strtoul(argv[1], nullptr, 0);
    Rect rect{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
    int keys = argc > 6 ? std::atoi(argv[6]) : 200;
    double gapMs = argc > 7 ? std::atof(argv[7]) : 40;
    double timeoutMs = argc > 8 ? std::atof(argv[8]) : 3000;

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "keystroke_latency: cannot open the display\n");
        return 1;
    }
    int damageEvent, damageError, xtestEvent, xtestError, major, minor;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XTestQueryExtension(display, &xtestEvent, &xtestError, &major, &minor) || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "keystroke_latency: the X server lacks DAMAGE, XTEST or MIT-SHM\n");
        return 1;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    rect.x = std::clamp(rect.x, 0, attributes.width - 1);
    rect.y = std::clamp(rect.y, 0, attributes.height - 1);
    rect.width = std::clamp(rect.width, 1, attributes.width - rect.x);
    rect.height = std::clamp(rect.height, 1, attributes.height - rect.y);
    // Raw rectangles: each drawing's own area, so that drawing elsewhere in the window wakes no look.
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);

    RectangleWatch watch(display, window, rect, damageEvent);
    const KeySym letters[] = {XK_a, XK_s, XK_d, XK_f, XK_j, XK_k, XK_l};
    constexpr int letterCount = sizeof letters / sizeof letters[0];
    // One letter and its BackSpace; the letter's delay, if it showed.
    auto type = [&](KeySym letter) -> std::optional<double> {
        auto before = watch.pixels();
        auto start = Clock::now();
        press(display, letter);
        auto delay = watch.waitForChange(before, start, timeoutMs);
        // A late echo must not be taken for the BackSpace's.
        if (!delay) watch.settle(200, timeoutMs);
        sleepMs(gapMs);
        before = watch.pixels();
        start = Clock::now();
        press(display, XK_BackSpace);
        if (!watch.waitForChange(before, start, timeoutMs)) watch.settle(200, timeoutMs);
        return delay;
    };

    if (!watch.settle(500, 5000)) {
        std::fprintf(stderr, "keystroke_latency: the rectangle does not hold still (a blinking caret?)\n");
        return 1;
    }
    // Each letter once unmeasured: the first drawing of a glyph also rasterises it.
    bool echoed = false;
    for (KeySym letter : letters) echoed = type(letter).has_value() || echoed;
    if (!echoed) {
        std::fprintf(stderr, "keystroke_latency: no echo in the rectangle; does the terminal have the keyboard?\n");
        return 1;
    }

    // The gaps vary by up to a frame, so that the keys do not fall in step with a frame timer.
    std::minstd_rand random(1);
    std::uniform_real_distribution<double> jitter(0, 17);
    std::vector<double> delays;
    int unseen = 0;
    for (int i = 0; i < keys; i++) {
        sleepMs(gapMs + jitter(random));
        if (auto delay = type(letters[i % letterCount])) delays.push_back(*delay);
        else unseen++;
    }
    if (delays.empty()) {
        std::fprintf(stderr, "keystroke_latency: none of %d keys showed within %.0f ms\n", keys, timeoutMs);
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    std::printf("%zu keys", delays.size());
    if (unseen) std::printf(" (%d more unseen after %.0f ms)", unseen, timeoutMs);
    std::printf(": p50 %.1f  p95 %.1f  p99 %.1f  max %.1f ms\n", percentile(delays, 0.50), percentile(delays, 0.95),
                percentile(delays, 0.99), delays.back());
    if (!watch.seenByDamage())
        std::printf("  the server reported no damage in the rectangle: the delays are only good to %.0f ms\n", kPollMs);
    return 0;
}
