// The JavaScript half of vcl/web: elements by number, their listeners, the timers, the dialog,
// and the two waits that suspend the program (Asyncify) while the browser runs its own loop.
#include "vcl/web/Dom.h"

#include <emscripten.h>

#include <array>

// JavaScript bodies, which the C++ tools cannot read.
// clang-format off
// NOLINTBEGIN
EM_JS(void, vcl_web_dom_init, (), {
    if (Module.vclWeb) return;
    const page = document.getElementById('streamdet') || document.body;
    Module.vclWeb = {
        elements: [page],
        free: [],
        timers: new Map(),
        waiting: null,
        // One channel for the page's life: a message to ourselves is a new task, so the
        // browser may dispatch its events and paint first, without setTimeout's minimum delay.
        // (A channel made per yield and never closed makes some engines slower without end.)
        channel: new MessageChannel(),
        yielded: null,
        // Settles once the browser has run the tasks that were waiting (its events, painting).
        yieldToBrowser() {
            return new Promise((resume) => {
                Module.vclWeb.yielded = resume;
                Module.vclWeb.channel.port2.postMessage(0);
            });
        },
        wake() {
            const resume = Module.vclWeb.waiting;
            Module.vclWeb.waiting = null;
            if (resume) resume();
        },
        post(receiver, coalesce) {
            Module._vcl_web_post(receiver, coalesce ? 1 : 0);
            Module.vclWeb.wake();
        },
    };
    Module.vclWeb.channel.port1.onmessage = () => {
        const resume = Module.vclWeb.yielded;
        Module.vclWeb.yielded = null;
        if (resume) resume();
    };
});

// Takes the number freed last, or else the next new one; the page holds 0, so the first element
// gets 1. The element is not in the document until it is appended.
EM_JS(int, vcl_web_dom_create, (const char* tag), {
    const web = Module.vclWeb;
    const element = document.createElement(UTF8ToString(tag));
    const number = web.free.length ? web.free.pop() : web.elements.length;
    web.elements[number] = element;
    return number;
});

// The number goes back for reuse, so the caller must drop it: a later create may give it to
// another element.
EM_JS(void, vcl_web_dom_destroy, (int number), {
    const web = Module.vclWeb;
    web.elements[number].remove();
    web.elements[number] = null;
    web.free.push(number);
});

EM_JS(void, vcl_web_dom_append, (int parent, int child), {
    Module.vclWeb.elements[parent].append(Module.vclWeb.elements[child]);
});

// Takes the element off the page but keeps its number and listeners, so it can be appended again.
EM_JS(void, vcl_web_dom_detach, (int number), { Module.vclWeb.elements[number].remove(); });

EM_JS(void, vcl_web_dom_set_attribute, (int number, const char* name, const char* value), {
    Module.vclWeb.elements[number].setAttribute(UTF8ToString(name), UTF8ToString(value));
});

EM_JS(void, vcl_web_dom_remove_attribute, (int number, const char* name), {
    Module.vclWeb.elements[number].removeAttribute(UTF8ToString(name));
});

EM_JS(void, vcl_web_dom_set_style, (int number, const char* property, const char* value), {
    Module.vclWeb.elements[number].style.setProperty(UTF8ToString(property), UTF8ToString(value));
});

// Markup in the text shows as plain characters, and any child elements are replaced.
EM_JS(void, vcl_web_dom_set_text, (int number, const char* text), {
    Module.vclWeb.elements[number].textContent = UTF8ToString(text);
});

EM_JS(void, vcl_web_dom_set_text_announced_when_still,
      (int number, int announcer, const char* text, unsigned quiet), {
    const web = Module.vclWeb;
    const element = web.elements[number];
    const value = UTF8ToString(text);
    if (element.textContent === value) return;
    element.textContent = value;
    clearTimeout(element.vclStill);
    element.vclStill = setTimeout(() => {
        const live = web.elements[announcer];
        if (live && live.textContent !== element.textContent)
            live.textContent = element.textContent.trim();
    }, quiet);
});

EM_JS(void, vcl_web_dom_focus, (int number), { Module.vclWeb.elements[number].focus(); });

// Rounded up so that a box of this width holds the content: 41.2 gives 42. An element outside the
// document measures 0.
EM_JS(int, vcl_web_dom_width, (int number), {
    return Math.ceil(Module.vclWeb.elements[number].getBoundingClientRect().width);
});

EM_JS(int, vcl_web_dom_height, (int number), {
    return Math.ceil(Module.vclWeb.elements[number].getBoundingClientRect().height);
});

EM_JS(void, vcl_web_dom_set_title, (const char* title), { document.title = UTF8ToString(title); });

// Clicks are posted without coalescing, so two quick clicks stay two posts. Call it once per
// button, since a second call adds a second listener and doubles the posts.
EM_JS(void, vcl_web_dom_post_clicks, (int number, int receiver), {
    const button = Module.vclWeb.elements[number];
    button.addEventListener('click', () => Module.vclWeb.post(receiver, false));
    // A held key repeats its key press; the first one clicks (Enter) or the release does (Space).
    button.addEventListener('keydown', (event) => {
        if (event.repeat && (event.key === 'Enter' || event.key === ' ')) event.preventDefault();
    });
});

// A receiver has at most one interval: starting again clears the old one and counts from now.
// Ticks are posted with the coalesce flag set, unlike clicks.
EM_JS(void, vcl_web_dom_start_ticks, (int receiver, unsigned interval), {
    const web = Module.vclWeb;
    if (web.timers.has(receiver)) clearInterval(web.timers.get(receiver));
    web.timers.set(receiver, setInterval(() => web.post(receiver, true), interval));
});

EM_JS(void, vcl_web_dom_stop_ticks, (int receiver), {
    const web = Module.vclWeb;
    if (!web.timers.has(receiver)) return;
    clearInterval(web.timers.get(receiver));
    web.timers.delete(receiver);
});

EM_JS(int, vcl_web_dom_decimal_separator, (char* buffer, int size), {
    // A language that is no valid tag ("C", as WebKitGTK reports the C locale) or one the
    // browser has no formats for gives the point, as the runner's C locale does.
    let separator = '.';
    try {
        const language = navigator.language;
        if (Intl.NumberFormat.supportedLocalesOf([language]).length) {
            const parts = new Intl.NumberFormat(language).formatToParts(1.5);
            const decimal = parts.find((part) => part.type === 'decimal');
            if (decimal && decimal.value) separator = decimal.value;
        }
    } catch (error) {
        if (!(error instanceof RangeError || error instanceof TypeError)) throw error;
    }
    stringToUTF8(separator, buffer, size);
    return 0;
});

// Opens the dialog and returns at once with its number; the waiting is ShowModalDialog's part. The
// form's dialog method makes OK close it without sending anything, and the close event, which
// Escape also leads to, wakes the program.
EM_JS(int, vcl_web_dom_open_dialog, (const char* text, const char* caption), {
    const dialog = document.createElement('dialog');
    dialog.id = 'MessageBox';
    const title = UTF8ToString(caption);
    if (title) {
        // An empty caption gets neither heading nor label.
        const heading = document.createElement('h1');
        heading.textContent = title;
        heading.style.font = 'bold 13px sans-serif';
        dialog.append(heading);
        dialog.setAttribute('aria-label', title);
    }
    const message = document.createElement('p');
    message.id = 'MessageText';
    message.style.whiteSpace = 'pre';
    message.style.font = '13px sans-serif';
    message.textContent = UTF8ToString(text);
    const form = document.createElement('form');
    form.method = 'dialog';
    form.style.textAlign = 'center';
    const ok = document.createElement('button');
    ok.id = 'MessageOk';
    ok.textContent = 'OK';
    form.append(ok);
    dialog.append(message, form);
    document.body.append(dialog);
    dialog.addEventListener('close', () => {
        dialog.remove();
        Module.vclWeb.wake();
    });
    dialog.showModal();
    ok.focus();
    const web = Module.vclWeb;
    const number = web.free.length ? web.free.pop() : web.elements.length;
    web.elements[number] = dialog;
    return number;
});

// Still valid after the close handler has taken the dialog off the page, because the number is
// kept until Destroy.
EM_JS(int, vcl_web_dom_dialog_open, (int number), {
    return Module.vclWeb.elements[number].open ? 1 : 0;
});

// Suspends the program until wake calls the stored resolver. There is one slot, so a second wait
// begun before the first ends would replace its resolver and leave the first one suspended.
EM_ASYNC_JS(void, vcl_web_dom_wait_for_post, (), {
    await new Promise((resume) => { Module.vclWeb.waiting = resume; });
});

EM_ASYNC_JS(void, vcl_web_dom_yield, (), { await Module.vclWeb.yieldToBrowser(); });
// NOLINTEND
// clang-format on

namespace vcl::web::dom {
namespace {
struct Started {
    Started() { vcl_web_dom_init(); }
};
void EnsureStarted() { static const Started started; }

// When the program last had the browser run its loop (ms, emscripten_get_now's clock).
double browserRanAt = 0;
void BrowserRan() { browserRanAt = emscripten_get_now(); }
}  // namespace

Element Create(const char* tag) {
    EnsureStarted();
    return vcl_web_dom_create(tag);
}
void Destroy(Element element) { vcl_web_dom_destroy(element); }
void Append(Element parent, Element child) { vcl_web_dom_append(parent, child); }
void Detach(Element element) { vcl_web_dom_detach(element); }
void SetAttribute(Element element, const char* name, const AnsiString& value) {
    vcl_web_dom_set_attribute(element, name, value.c_str());
}
void RemoveAttribute(Element element, const char* name) {
    vcl_web_dom_remove_attribute(element, name);
}
void SetStyle(Element element, const char* property, const AnsiString& value) {
    vcl_web_dom_set_style(element, property, value.c_str());
}
void SetStyles(Element element, std::initializer_list<Style> styles) {
    for (const Style& style : styles) SetStyle(element, style.property, style.value);
}
void SetText(Element element, const AnsiString& text) {
    vcl_web_dom_set_text(element, text.c_str());
}
void SetTextAnnouncedWhenStill(Element element, Element announcer, const AnsiString& text,
                               unsigned quiet) {
    vcl_web_dom_set_text_announced_when_still(element, announcer, text.c_str(), quiet);
}
void Focus(Element element) { vcl_web_dom_focus(element); }
int Width(Element element) { return vcl_web_dom_width(element); }
int Height(Element element) { return vcl_web_dom_height(element); }
void SetTitle(const AnsiString& title) { vcl_web_dom_set_title(title.c_str()); }

void PostClicks(Element button, int receiver) { vcl_web_dom_post_clicks(button, receiver); }
void StartTicks(int receiver, unsigned interval) {
    EnsureStarted();
    vcl_web_dom_start_ticks(receiver, interval);
}
void StopTicks(int receiver) { vcl_web_dom_stop_ticks(receiver); }

AnsiString BrowserDecimalSeparator() {
    EnsureStarted();
    std::array<char, 16> buffer{};
    vcl_web_dom_decimal_separator(buffer.data(), static_cast<int>(buffer.size()));
    return AnsiString(buffer.data());
}

void ShowModalDialog(const AnsiString& text, const AnsiString& caption, void (*whileOpen)()) {
    EnsureStarted();
    const Element dialog = vcl_web_dom_open_dialog(text.c_str(), caption.c_str());
    while (vcl_web_dom_dialog_open(dialog) != 0) {
        vcl_web_dom_wait_for_post();
        BrowserRan();
        whileOpen();
    }
    Destroy(dialog);
}

void WaitForPost() {
    EnsureStarted();
    vcl_web_dom_wait_for_post();
    BrowserRan();
}

void YieldToBrowserEvery(double milliseconds) {
    if (emscripten_get_now() - browserRanAt < milliseconds) return;
    EnsureStarted();
    vcl_web_dom_yield();
    BrowserRan();
}
}  // namespace vcl::web::dom
