#include "virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <stdexcept>
#include <vector>

namespace pelmox::test {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle open_display(const std::string& name)
{
    DisplayHandle display(XOpenDisplay(name.c_str()));
    if (!display) throw std::runtime_error("cannot open display " + name);
    return display;
}

std::string window_title(Display* display, Window window)
{
    // WM_NAME may be typed as UTF8_STRING, which XFetchName does not return.
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return {};
    std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return title;
}

}  // namespace

VirtualDisplay::VirtualDisplay()
{
    // A display number that no recent test used: each test process starts in a range of
    // its own and moves on past numbers that are taken. -noreset: an X server resets
    // whenever its last client leaves, and refuses clients that come while it does; the
    // probes below and find_window() come and go while the program is starting.
    static int next = 100 + static_cast<int>(::getpid() % 400) * 20;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = next++;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (::access(socket.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0) continue;
        name_ = ":" + std::to_string(number);
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                     "-noreset"});
        for (int tries = 0; tries < 500; ++tries) {
            if (DisplayHandle(XOpenDisplay(name_.c_str()))) return;
            if (server_->wait_for_exit(std::chrono::milliseconds(20))) break;  // taken after all
        }
        server_.reset();
    }
    throw std::runtime_error("no Xvfb display could be started");
}

std::optional<unsigned long> VirtualDisplay::find_window(const std::string& title) const
{
    const DisplayHandle display = open_display(name_);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<unsigned long> found;
    for (unsigned int i = 0; i < count && !found; ++i)
        if (window_title(display.get(), children[i]) == title) found = children[i];
    if (children) XFree(children);
    return found;
}

void VirtualDisplay::request_close(unsigned long window) const
{
    const DisplayHandle display = open_display(name_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
}

}  // namespace pelmox::test
