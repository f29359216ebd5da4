/*
 * Fills a form from a JSON description and checks it strictly against what the form's class
 * publishes. ReadForm builds a Reader for one call; its Read parses the text, matches the class
 * name, sets the form's own properties, then creates the listed components one by one and finally
 * demands that no published member was left out. Property picks keys by component type and falls
 * back to ControlProperty for the shared ones, while small converters check the JSON type of a
 * value. Fail throws at the first problem, and what was already applied to the form is not undone.
 */
#include "vcl/forms/FormReader.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "vcl/core/Exception.h"
#include "vcl/forms/Forms.h"

namespace vcl {
namespace {
using Json = nlohmann::json;

// Where an entry sits, for the messages: "Form1.Button1.OnClick".
class Reader {
public:
    // Only references are kept, so the name and both lists must outlive the Reader.
    Reader(const AnsiString& className, const std::vector<PublishedMember>& members,
           const std::vector<PublishedHandler>& handlers)
        : className_(className), members_(members), handlers_(handlers) {}

    // Since this never returns, callers go on to use a lookup result or a converted value without
    // a second check. An empty `where` stands for the description as a whole and drops the place
    // from the message.
    [[noreturn]] void Fail(const AnsiString& where, const AnsiString& what) const {
        throw Exception("form description of " + className_ + ": " +
                        (where.empty() ? what : where + ": " + what));
    }

    int Integer(const Json& v, const AnsiString& where) const {
        // A value that is no number becomes NaN, which compares unequal even to itself, so the
        // negated test below rejects it together with fractions: 96.0 passes, 96.5 fails. The
        // limit of 1e9 keeps the cast within a 32-bit int.
        const double d = v.is_number() ? v.get<double>() : std::nan("");
        if (!(d == std::floor(d)) || std::fabs(d) > 1e9) Fail(where, "an integer is expected");
        return static_cast<int>(d);
    }

    bool Boolean(const Json& v, const AnsiString& where) const {
        if (!v.is_boolean()) Fail(where, "true or false is expected");
        return v.get<bool>();
    }

    // Also the check for required entries: Member answers null for an absent key, and null is no
    // string, so a component without a "class" fails here.
    AnsiString Text(const Json& v, const AnsiString& where) const {
        if (!v.is_string()) Fail(where, "a string is expected");
        return v.get<std::string>();
    }

    TColor Color(const Json& v, const AnsiString& where) const {
        static const std::map<AnsiString, TColor> names = {{"clBlack", clBlack},
                                                           {"clNavy", clNavy},
                                                           {"clRed", clRed},
                                                           {"clWhite", clWhite},
                                                           {"clWindowText", clWindowText},
                                                           {"clBtnFace", clBtnFace}};
        // A number is taken as the colour value itself and passes the same range and whole-number
        // checks as other integers; a string must match one of the names above exactly.
        if (v.is_number()) return static_cast<TColor>(Integer(v, where));
        const auto found = names.find(Text(v, where));
        if (found == names.end()) Fail(where, "unknown colour \"" + Text(v, where) + "\"");
        return found->second;
    }

    // Only the keys present are assigned, so the rest of the font keeps its values. An unknown key
    // is reported under the font's own path, a bad value under the path of its key.
    void ReadFont(TFont& font, const Json& v, const AnsiString& where) const {
        if (!v.is_object()) Fail(where, "an object is expected");
        for (const auto& [key, value] : v.items()) {
            const AnsiString at = where + "." + key;
            if (key == "Charset") {
                if (Text(value, at) != "DEFAULT_CHARSET")
                    Fail(at, "unknown charset \"" + Text(value, at) + "\"");
                font.Charset = DEFAULT_CHARSET;
            } else if (key == "Color") {
                font.Color = Color(value, at);
            } else if (key == "Height") {
                font.Height = Integer(value, at);
            } else if (key == "Name") {
                font.Name = Text(value, at);
            } else if (key == "Style") {
                font.Style = Style(value, at);
            } else {
                Fail(where, "unknown property \"" + key + "\"");
            }
        }
    }

    // Combines the listed names as bit flags: ["fsBold", "fsItalic"] gives fsBold | fsItalic. An
    // empty list gives 0, which clears the style, and a repeated name changes nothing.
    TFontStyles Style(const Json& v, const AnsiString& where) const {
        static const std::map<AnsiString, TFontStyles> names = {{"fsBold", fsBold},
                                                                {"fsItalic", fsItalic},
                                                                {"fsUnderline", fsUnderline},
                                                                {"fsStrikeOut", fsStrikeOut}};
        if (!v.is_array()) Fail(where, "a list of styles is expected");
        TFontStyles style = 0;
        for (const Json& item : v) {
            const auto found = names.find(Text(item, where));
            if (found == names.end()) Fail(where, "unknown style \"" + Text(item, where) + "\"");
            style |= found->second;
        }
        return style;
    }

    // Looks the name up among the handlers the form's class published, so a description can
    // connect an event only to those. The first exact match wins.
    TNotifyEvent HandlerNamed(const Json& v, const AnsiString& where) const {
        const AnsiString name = Text(v, where);
        for (const PublishedHandler& handler : handlers_)
            if (handler.name == name) return handler.call;
        Fail(where, "unknown handler \"" + name + "\" (not published by " + className_ + ")");
    }

    // The properties every control has; false when `key` is none of them.
    bool ControlProperty(TControl& c, const AnsiString& key, const Json& v,
                         const AnsiString& at) const {
        if (key == "Left") c.Left = Integer(v, at);
        else if (key == "Top") c.Top = Integer(v, at);
        else if (key == "Width") c.Width = Integer(v, at);
        else if (key == "Height") c.Height = Integer(v, at);
        else if (key == "Caption") c.Caption = Text(v, at);
        else if (key == "Font") ReadFont(*c.Font, v, at);
        else if (key == "ParentFont") c.ParentFont = Boolean(v, at);
        else if (key == "Visible") c.Visible = Boolean(v, at);
        else if (key == "AccessibleName") c.AccessibleName = Text(v, at);
        else return false;
        return true;
    }

    // Applies one key to a component according to its actual type. False means the type has no
    // such key, which Properties turns into an error; a known key with an unsuitable value throws
    // from its converter instead.
    bool Property(TComponent& component, const AnsiString& key, const Json& v,
                  const AnsiString& at) const {
        if (auto* form = dynamic_cast<TForm*>(&component)) {
            if (key == "Color") form->Color = Color(v, at);
            // Recorded by the designer; nothing here depends on them.
            else if (key == "OldCreateOrder") Boolean(v, at);
            else if (key == "PixelsPerInch" || key == "TextHeight") Integer(v, at);
            else return ControlProperty(*form, key, v, at);
            return true;
        }
        if (auto* label = dynamic_cast<TLabel*>(&component)) {
            if (key == "AutoSize") label->AutoSize = Boolean(v, at);
            else return ControlProperty(*label, key, v, at);
            return true;
        }
        if (auto* button = dynamic_cast<TButton*>(&component)) {
            if (key == "TabOrder") button->TabOrder = Integer(v, at);
            else if (key == "OnClick") button->OnClick = HandlerNamed(v, at);
            else return ControlProperty(*button, key, v, at);
            return true;
        }
        // A timer is handled as a plain component, so it takes its own Left and Top here and has
        // no fallback to ControlProperty. A negative Interval is raised to 0 before the cast,
        // since -1 as unsigned would become a huge period.
        if (auto* timer = dynamic_cast<TTimer*>(&component)) {
            if (key == "Enabled") timer->Enabled = Boolean(v, at);
            else if (key == "Interval")
                timer->Interval = static_cast<unsigned>(std::max(0, Integer(v, at)));
            else if (key == "OnTimer") timer->OnTimer = HandlerNamed(v, at);
            else if (key == "Left") timer->Left = Integer(v, at);
            else if (key == "Top") timer->Top = Integer(v, at);
            else return false;
            return true;
        }
        return false;
    }

    // Used for the form and for its components alike. An entry without "properties" is valid and
    // returns early, before the label adjustment.
    void Properties(TComponent& component, const Json& entry, const AnsiString& where) const {
        const auto properties = entry.find("properties");
        if (properties == entry.end()) return;
        if (!properties->is_object()) Fail(where + ".properties", "an object is expected");
        // The default object type of nlohmann::json is a sorted map, so keys arrive in
        // alphabetical order, not as written: a timer gets Enabled before Interval and OnTimer.
        for (const auto& [key, value] : properties->items())
            if (!Property(component, key, value, where + "." + key))
                Fail(where, "unknown property \"" + key + "\"");
        // A label sized by its text keeps that size whatever order the keys came in.
        if (auto* label = dynamic_cast<TLabel*>(&component)) label->AdjustBounds();
    }

    // Rejects keys outside the allowed list, so a misspelt "propertys" is an error and not
    // silently skipped.
    void CheckKeys(const Json& entry, const AnsiString& where,
                   std::initializer_list<const char*> allowed) const {
        for (const auto& [key, value] : entry.items())
            if (std::none_of(allowed.begin(), allowed.end(),
                             [&key = key](const char* name) { return key == name; }))
                Fail(where, "unknown entry \"" + key + "\"");
    }

    // The value of `key`, or null when the entry has none.
    static const Json& Member(const Json& entry, const char* key) {
        // One shared null that lives as long as the program, so a reference to it can be returned
        // as freely as one into the entry.
        static const Json none;
        const auto found = entry.find(key);
        return found == entry.end() ? none : *found;
    }

    void Read(TForm& form, const AnsiString& description) const {
        Json root;
        try {
            root = Json::parse(description);
        } catch (const Json::parse_error& e) {
            // what() is "[json.exception.parse_error.101] parse error at ...: reason".
            const std::string what = e.what();
            // Cuts the library's bracketed prefix, skipping the two characters of "] "; a message
            // without that mark is used whole. The offset comes from e.byte.
            const auto reason = what.find("] ");
            Fail("", "not valid JSON at offset " + std::to_string(e.byte) + ": " +
                         (reason == std::string::npos ? what : what.substr(reason + 2)));
        }
        if (!root.is_object()) Fail("", "an object is expected");
        CheckKeys(root, "", {"name", "class", "properties", "components"});
        // The name is read first because it begins the path in later messages.
        const AnsiString formName = Text(Member(root, "name"), "name");
        const AnsiString formClass = Text(Member(root, "class"), formName + ".class");
        if (formClass != className_)
            Fail(formName,
                 "unknown class \"" + formClass + "\" (this form is a " + className_ + ")");
        // Reached only once the class matched, so a description meant for another form changes
        // nothing on this one.
        form.Name = formName;
        Properties(form, root, formName);

        // Names seen so far. It serves twice: to refuse a second entry for a member inside the
        // loop, and to find members without an entry after it.
        std::set<AnsiString> assigned;
        const Json& components = Member(root, "components");
        // Null covers an absent list as well. Iterating over a null value visits nothing, so a
        // form that publishes no members needs no "components".
        if (!components.is_null() && !components.is_array())
            Fail(formName + ".components", "a list is expected");
        for (const Json& entry : components) {
            if (!entry.is_object()) Fail(formName + ".components", "an object is expected");
            const AnsiString name = Text(Member(entry, "name"), formName + ".components.name");
            const AnsiString where = formName + "." + name;
            CheckKeys(entry, where, {"name", "class", "properties"});
            if (!assigned.insert(name).second) Fail(where, "named twice");
            const auto member =
                std::find_if(members_.begin(), members_.end(),
                             [&](const PublishedMember& m) { return m.name == name; });
            if (member == members_.end())
                Fail(where, "unknown member (not published by " + className_ + ")");

            const AnsiString cls = Text(Member(entry, "class"), where + ".class");
            // `component` is set for all three classes, `control` only for those that need a
            // parent, so it stays null for a timer.
            TComponent* component = nullptr;
            TControl* control = nullptr;
            if (cls == "TButton") component = control = new TButton(&form);
            else if (cls == "TLabel") component = control = new TLabel(&form);
            else if (cls == "TTimer") component = new TTimer(&form);
            else Fail(where, "unknown class \"" + cls + "\"");
            component->Name = name;
            // The published member decides whether it accepts this object. A refusal, such as a
            // label entry for a button member, stops here before the parent and the properties are
            // set.
            if (!member->assign(component))
                Fail(where, "class " + cls + " does not fit the published member");
            if (control) control->SetParent(&form);
            Properties(*component, entry, where);
        }
        // Together with the lookup in the loop this makes the match exact in both directions: no
        // entry without a published member, and no published member without an entry, so a
        // finished read leaves none of them unassigned.
        for (const PublishedMember& member : members_)
            if (!assigned.count(member.name)) Fail(formName + "." + member.name, "missing");
    }

private:
    const AnsiString& className_;
    const std::vector<PublishedMember>& members_;
    const std::vector<PublishedHandler>& handlers_;
};
}  // namespace

void ReadForm(TForm& form, const AnsiString& className, const std::vector<PublishedMember>& members,
              const std::vector<PublishedHandler>& handlers, const AnsiString& description) {
    Reader(className, members, handlers).Read(form, description);
}
}  // namespace vcl
