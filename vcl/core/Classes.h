#pragma once
// The root classes of the layer: TObject, and TComponent, which has a name and owns the
// components created with it as owner (released, newest first, when it is released).
#include <algorithm>
#include <vector>

#include "vcl/core/AnsiString.h"

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner) : owner_(owner) {
        if (owner_) owner_->components_.push_back(this);
    }
    ~TComponent() override {
        DestroyComponents();
        if (owner_) {
            auto& siblings = owner_->components_;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        }
    }

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const { return components_[static_cast<std::size_t>(i)]; }
    TComponent* FindComponent(const AnsiString& name) const {
        for (TComponent* c : components_)
            if (c->Name == name) return c;
        return nullptr;
    }
    // Releases every owned component, the newest first.
    void DestroyComponents() {
        while (!components_.empty()) delete components_.back();
    }

    AnsiString Name;

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};
