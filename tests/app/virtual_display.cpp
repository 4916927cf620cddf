#include "virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <memory>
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
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Xvfb picks a free display number and writes it to the given descriptor.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, std::string{}, -1);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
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
