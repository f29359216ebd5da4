#pragma once
// Form descriptions: a JSON document that names the form, its class, its properties and its
// components (each with name, class and properties, handlers named in OnClick / OnTimer).
// Reading one creates the components on the form and binds them to the form class's
// published members and handlers, checked once: an unknown class, property, member or
// handler name stops the creation with an Exception that names it. It sets the controls'
// properties, which are the same on every window system.
//
//   { "name": "Form1", "class": "TForm1", "properties": { "Caption": "Form1", ... },
//     "components": [ { "name": "Button1", "class": "TButton",
//                       "properties": { "Caption": "ПУСК", "OnClick": "Button1Click" } } ] }
#include <functional>
#include <utility>
#include <vector>

#include "vcl/core/AnsiString.h"
#include "vcl/core/Classes.h"
#include "vcl/forms/Types.h"

class TForm;

namespace vcl {
struct PublishedMember {
    AnsiString name;
    // Stores the component in the member; false when its class does not fit the member's.
    std::function<bool(TComponent*)> assign;
};

struct PublishedHandler {
    AnsiString name;
    TNotifyEvent call;
};

void ReadForm(TForm& form, const AnsiString& className, const std::vector<PublishedMember>& members,
              const std::vector<PublishedHandler>& handlers, const AnsiString& description);

// The published interface of form class F, listed by its constructor:
//   vcl::Published<TForm1>(*this, "TForm1").Member("Button1", &TForm1::Button1)
//       .Handler("Button1Click", &TForm1::Button1Click).Read(description);
template <class F>
class Published {
public:
    Published(F& form, AnsiString className) : form_(form), className_(std::move(className)) {}

    template <class C>
    Published& Member(AnsiString name, C* F::*member) {
        F& form = form_;
        members_.push_back({std::move(name), [&form, member](TComponent* component) {
                                auto* typed = dynamic_cast<C*>(component);
                                if (!typed) return false;
                                form.*member = typed;
                                return true;
                            }});
        return *this;
    }

    Published& Handler(AnsiString name, void (F::*method)(TObject*)) {
        F& form = form_;
        handlers_.push_back(
            {std::move(name), [&form, method](TObject* sender) { (form.*method)(sender); }});
        return *this;
    }

    void Read(const AnsiString& description) {
        ReadForm(form_, className_, members_, handlers_, description);
    }

private:
    F& form_;
    AnsiString className_;
    std::vector<PublishedMember> members_;
    std::vector<PublishedHandler> handlers_;
};
}  // namespace vcl
