#pragma once
// A value member whose writes reach the window system: reads return the stored value, every
// write stores it and then tells the owner (which updates its widget).
#include <functional>
#include <utility>

namespace vcl {
template <class T>
class Property {
public:
    using Changed = std::function<void(const T&)>;

    explicit Property(T initial = T()) : value_(std::move(initial)) {}
    Property(const Property&) = delete;

    // Installed once by the owner, after its widget exists.
    void OnChange(Changed changed) { changed_ = std::move(changed); }

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    Property& operator=(const T& value) {
        value_ = value;
        if (changed_) changed_(value_);
        return *this;
    }
    Property& operator=(const Property& other) { return *this = other.value_; }

private:
    T value_;
    Changed changed_;
};
}  // namespace vcl
