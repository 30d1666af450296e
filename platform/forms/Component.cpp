#include "platform/forms/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->Insert(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_ != nullptr) owner_->Remove(this);
}

void TComponent::DestroyComponents() noexcept {
    while (!components_.empty()) {
        TComponent* newest = components_.back();
        // The child's destructor takes it off this list.
        delete newest;
    }
}

void TComponent::Insert(TComponent* component) { components_.push_back(component); }

void TComponent::Remove(TComponent* component) noexcept {
    const auto at = std::find(components_.begin(), components_.end(), component);
    if (at != components_.end()) components_.erase(at);
}
