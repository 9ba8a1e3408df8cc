#pragma once

// The X server's copy of the program's windows, read over a connection of the test's
// own, as a window manager or task bar reads them: a window's properties (its title in
// UTF-8, its size hints, the protocols it takes part in), the windows that carry a
// title, which one has the keyboard focus, and the pixels on the screen. Loaded at run
// time, as the framework loads the X libraries itself.

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/x_display_open.h"

namespace velmora::tests {

class X11PropertyReader {
public:
    X11PropertyReader()
    {
        library = dlopen("libX11.so.6", RTLD_LAZY);
        if (library == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay>(dlsym(library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(library, "XCloseDisplay"));
        internAtom = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
        getProperty = reinterpret_cast<GetWindowProperty>(dlsym(library, "XGetWindowProperty"));
        release = reinterpret_cast<Free>(dlsym(library, "XFree"));
        rootWindow = reinterpret_cast<RootWindow>(dlsym(library, "XDefaultRootWindow"));
        queryTree = reinterpret_cast<QueryTree>(dlsym(library, "XQueryTree"));
        getInputFocus = reinterpret_cast<GetInputFocus>(dlsym(library, "XGetInputFocus"));
        setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(library, "XSetErrorHandler"));
        atomName = reinterpret_cast<AtomName>(dlsym(library, "XGetAtomName"));
        getImage = reinterpret_cast<GetImage>(dlsym(library, "XGetImage"));
        getPixel = reinterpret_cast<GetPixel>(dlsym(library, "XGetPixel"));
        destroyImage = reinterpret_cast<DestroyImage>(dlsym(library, "XDestroyImage"));
        getAttributes = reinterpret_cast<GetAttributes>(dlsym(library, "XGetWindowAttributes"));
        if (!(openDisplay && closeDisplay && internAtom && getProperty && release && rootWindow && queryTree
              && getInputFocus && setErrorHandler && atomName && getImage && getPixel && destroyImage && getAttributes))
            return;
        display = openDisplayOnceAccepted(openDisplay);
    }
    ~X11PropertyReader()
    {
        if (display != nullptr)
            closeDisplay(display);
        if (library != nullptr)
            dlclose(library);
    }
    X11PropertyReader(const X11PropertyReader&) = delete;
    X11PropertyReader& operator=(const X11PropertyReader&) = delete;

    bool ready() const { return display != nullptr; }
    // The property's bytes and whether its type is UTF8_STRING; empty when absent.
    std::pair<std::string, bool> read(void* window, const char* name) const { return read(idOf(window), name); }
    std::pair<std::string, bool> read(unsigned long window, const char* name) const
    {
        if (!ready())
            return {};
        const Property property = fetch(window, name);
        return {std::string(property.bytes.begin(), property.bytes.end()),
                property.type == internAtom(display, "UTF8_STRING", 0)};
    }
    // A property of 32-bit items (the library hands them over as longs); empty when absent.
    std::vector<long> numbers(void* window, const char* name) const
    {
        const Property property = fetch(idOf(window), name);
        if (property.format != 32)
            return {};
        std::vector<long> values(property.items);
        std::memcpy(values.data(), property.bytes.data(), values.size() * sizeof(long));
        return values;
    }
    // The names of the atoms a property of 32-bit atoms holds (WM_PROTOCOLS, say); empty
    // when absent.
    std::vector<std::string> atomNames(unsigned long window, const char* name) const
    {
        const Property property = fetch(window, name);
        std::vector<std::string> names;
        if (property.format != 32)
            return names;
        std::vector<long> atoms(property.items);
        std::memcpy(atoms.data(), property.bytes.data(), atoms.size() * sizeof(long));
        const QuietErrors quiet(setErrorHandler);
        for (const long atom : atoms)
            if (char* text = atomName(display, static_cast<unsigned long>(atom))) {
                names.emplace_back(text);
                release(text);
            }
        return names;
    }
    // The windows on the display whose title begins with `start`.
    std::vector<unsigned long> windowsTitled(const std::string& start) const
    {
        if (!ready())
            return {};
        const QuietErrors quiet(setErrorHandler);
        std::vector<unsigned long> found;
        for (const unsigned long window : below(rootWindow(display)))
            if (title(window).rfind(start, 0) == 0)
                found.push_back(window);
        return found;
    }
    // The screen's pixels (0xRRGGBB) of an area in physical pixels, row by row, as the
    // user sees them; empty when it cannot be read.
    std::vector<std::uint32_t> screenPixels(int x, int y, int width, int height) const
    {
        std::vector<std::uint32_t> pixels;
        if (!ready())
            return pixels;
        const QuietErrors quiet(setErrorHandler);
        constexpr unsigned long allPlanes = ~0ul;
        constexpr int zPixmap = 2;
        void* image = getImage(display, rootWindow(display), x, y, static_cast<unsigned int>(width),
                               static_cast<unsigned int>(height), allPlanes, zPixmap);
        if (image == nullptr)
            return pixels;
        pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<std::uint32_t>(getPixel(image, column, row) & 0xffffff));
        destroyImage(image);
        return pixels;
    }
    // Whether a window titled exactly `text` is on screen. A window the program made and
    // keeps unmapped, or one being made again, does not count.
    bool shownTitled(const std::string& text) const
    {
        if (!ready())
            return false;
        const QuietErrors quiet(setErrorHandler);
        for (const unsigned long window : below(rootWindow(display))) {
            if (title(window) != text)
                continue;
            WindowAttributes attributes{};
            constexpr int isViewable = 2;
            if (getAttributes(display, window, &attributes) != 0 && attributes.mapState == isViewable)
                return true;
        }
        return false;
    }
    // The titles of every window on the display that carries one, as a task bar lists them.
    std::vector<std::string> titles() const
    {
        if (!ready())
            return {};
        const QuietErrors quiet(setErrorHandler);
        std::vector<std::string> found;
        for (const unsigned long window : below(rootWindow(display)))
            if (auto named = title(window); !named.empty())
                found.push_back(std::move(named));
        return found;
    }
    // Whether some window, shown or not, carries exactly the title `text`.
    bool anyTitled(const std::string& text) const
    {
        const auto found = titles();
        return std::find(found.begin(), found.end(), text) != found.end();
    }
    // The title of the window with the keyboard focus (or of the nearest titled window
    // around it); empty when the focus is nowhere titled.
    std::string focusedTitle() const
    {
        if (!ready())
            return {};
        const QuietErrors quiet(setErrorHandler);
        unsigned long window = 0;
        int revert = 0;
        getInputFocus(display, &window, &revert);
        for (int depth = 0; window > 1 && depth < 8; ++depth) {
            if (auto found = title(window); !found.empty())
                return found;
            unsigned long root = 0, parent = 0;
            unsigned long* children = nullptr;
            unsigned int count = 0;
            if (queryTree(display, window, &root, &parent, &children, &count) == 0)
                return {};
            if (children != nullptr)
                release(children);
            window = parent == root ? 0 : parent;
        }
        return {};
    }

private:
    using ErrorHandler = int (*)(void*, void*);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    // A window may go while it is read (the program closes a box): the library's own
    // handler would end the test's process, so such a failure only reads as nothing.
    struct QuietErrors {
        explicit QuietErrors(SetErrorHandler set_) : set(set_), previous(set_(&ignore)) {}
        ~QuietErrors() { set(previous); }
        QuietErrors(const QuietErrors&) = delete;
        QuietErrors& operator=(const QuietErrors&) = delete;
        static int ignore(void*, void*) { return 0; }
        SetErrorHandler set;
        ErrorHandler previous;
    };
    // The title in UTF-8, where a window manager looks for it first.
    std::string title(unsigned long window) const
    {
        auto text = read(window, "_NET_WM_NAME").first;
        return text.empty() ? read(window, "WM_NAME").first : text;
    }
    struct Property {
        unsigned long type = 0;
        int format = 0;
        unsigned long items = 0;
        std::vector<unsigned char> bytes; // items of the format's size as the library delivers them
    };
    static unsigned long idOf(void* window)
    {
        return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window));
    }
    Property fetch(unsigned long window, const char* name) const
    {
        Property property;
        if (!ready())
            return property;
        const QuietErrors quiet(setErrorHandler);
        unsigned long after = 0;
        unsigned char* bytes = nullptr;
        if (getProperty(display, window, internAtom(display, name, 0), 0, 4096, 0, 0, &property.type, &property.format,
                        &property.items, &after, &bytes)
                != 0
            || bytes == nullptr)
            return {};
        const std::size_t size = property.format == 32 ? sizeof(long) : static_cast<std::size_t>(property.format / 8);
        property.bytes.assign(bytes, bytes + property.items * size);
        release(bytes);
        return property;
    }
    // Every window below `window`, depth first (a window manager's frames hold the titled ones).
    std::vector<unsigned long> below(unsigned long window) const
    {
        std::vector<unsigned long> all;
        unsigned long root = 0, parent = 0;
        unsigned long* children = nullptr;
        unsigned int count = 0;
        if (queryTree(display, window, &root, &parent, &children, &count) == 0)
            return all;
        const std::vector<unsigned long> direct(children, children + count);
        if (children != nullptr)
            release(children);
        for (const unsigned long child : direct) {
            all.push_back(child);
            const auto deeper = below(child);
            all.insert(all.end(), deeper.begin(), deeper.end());
        }
        return all;
    }

    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using GetWindowProperty = int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
                                      unsigned long*, int*, unsigned long*, unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    using RootWindow = unsigned long (*)(void*);
    using QueryTree = int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
    using GetInputFocus = int (*)(void*, unsigned long*, int*);
    using AtomName = char* (*)(void*, unsigned long);
    using GetImage = void* (*)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int);
    using GetPixel = unsigned long (*)(void*, int, int);
    using DestroyImage = int (*)(void*);
    // XWindowAttributes, field by field, read here only for its map state.
    struct WindowAttributes {
        int x, y, width, height, borderWidth, depth;
        void* visual;
        unsigned long root;
        int windowClass, bitGravity, windowGravity, backingStore;
        unsigned long backingPlanes, backingPixel;
        int saveUnder;
        unsigned long colormap;
        int mapInstalled, mapState;
        long allEventMasks, yourEventMask, doNotPropagateMask;
        int overrideRedirect;
        void* screen;
    };
    using GetAttributes = int (*)(void*, unsigned long, WindowAttributes*);
    void* library = nullptr;
    void* display = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    InternAtom internAtom = nullptr;
    GetWindowProperty getProperty = nullptr;
    Free release = nullptr;
    RootWindow rootWindow = nullptr;
    QueryTree queryTree = nullptr;
    GetInputFocus getInputFocus = nullptr;
    SetErrorHandler setErrorHandler = nullptr;
    AtomName atomName = nullptr;
    GetImage getImage = nullptr;
    GetPixel getPixel = nullptr;
    DestroyImage destroyImage = nullptr;
    GetAttributes getAttributes = nullptr;
};

} // namespace velmora::tests
