#pragma once
// The page's elements as numbered handles, for the native halves of vcl/web: the elements live
// on the JavaScript side (Dom.cpp), the controls keep their numbers. Texts are UTF-8; lengths
// are CSS pixels.
#include "vcl/core/AnsiString.h"

#include <initializer_list>

namespace vcl::web::dom {
using Element = int;
// The page's container, which holds the form.
constexpr Element kPage = 0;

Element Create(const char* tag);
// Takes the element off the page and forgets its number.
void Destroy(Element element);
void Append(Element parent, Element child);
void Detach(Element element);
void SetAttribute(Element element, const char* name, const AnsiString& value);
void RemoveAttribute(Element element, const char* name);
void SetStyle(Element element, const char* property, const AnsiString& value);
struct Style {
    const char* property;
    AnsiString value;
};
// Several properties, in the order given.
void SetStyles(Element element, std::initializer_list<Style> styles);
void SetText(Element element, const AnsiString& text);
// Sets the element's text, and puts it into `announcer` (a live region, which assistive tools
// read out when it changes) once it has stayed the same for `quiet` ms: a readout that changes
// all the time is heard once, when it rests.
void SetTextAnnouncedWhenStill(Element element, Element announcer, const AnsiString& text,
                               unsigned quiet);
void Focus(Element element);
// The size the element takes on the page (0 while it is not on it).
int Width(Element element);
int Height(Element element);
void SetTitle(const AnsiString& title);

// A click on the button (the mouse, or Space, Enter and Return while it has the focus) posts
// `receiver` into the layer's queue (Queue.h); the held keys' repeats do not click again.
void PostClicks(Element button, int receiver);
// Posts `receiver` every `interval` ms until StopTicks; a tick is not posted again while the
// last one waits in the queue.
void StartTicks(int receiver, unsigned interval);
void StopTicks(int receiver);

// The decimal separator of the browser's language, from the browser's own number formatting.
AnsiString BrowserDecimalSeparator();

// A modal <dialog> with `text` as given (line feeds and leading spaces kept), `caption` as its
// title (none when empty) and one OK button; returns when it has been closed. Meanwhile the
// page's events wait in the queue and `whileOpen` dispatches them.
void ShowModalDialog(const AnsiString& text, const AnsiString& caption, void (*whileOpen)());

// Waits until the page's events post something into the queue (or a dialog closes).
void WaitForPost();
// Lets the browser dispatch its events and paint, then returns, once the program has worked
// `milliseconds` since the browser last ran its loop; returns at once before that.
void YieldToBrowserEvery(double milliseconds);
}  // namespace vcl::web::dom
