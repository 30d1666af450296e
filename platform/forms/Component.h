#pragma once
// TComponent: the ownership base of the form library. A component is created
// with an owner (or none), registers in the owner's list, and is destroyed by
// the owner when the owner is destroyed. Destroying a component first destroys
// what it owns (the newest first), then takes it off its owner's list.

#include <string>
#include <vector>

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const noexcept { return owner_; }
    const std::vector<TComponent*>& Components() const noexcept { return components_; }
    int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }

    std::string Name;

protected:
    // Destroys every owned component now, the newest first.
    void DestroyComponents() noexcept;

private:
    void Insert(TComponent* component);
    void Remove(TComponent* component) noexcept;

    TComponent* owner_;
    std::vector<TComponent*> components_;
};
