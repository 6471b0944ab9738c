// One entry of a service table. A lower subsystem that must ask a higher one
// to act (an instance being destroyed runs its Destroy event, a constant
// names a sprite) declares a table of these in its public header; the higher
// subsystem that owns the work fills its entries at start-up
// (<Owner>_InstallServices, called in layer order by Core_InstallServices).
// The libraries then link one way only: each links the ones below it.
//
// An entry is a function pointer and the name it is known by. Calling an
// entry that was never filled stops the process with one line naming it,
// instead of jumping through a null pointer.
#pragma once
#include <utility>

// Prints "Service <name> was called before it was filled" and aborts.
[[noreturn]] void Service_Missing(const char* name);

template <typename Signature>
class Service;

template <typename R, typename... A>
class Service<R(A...)> {
public:
    using Function = R (*)(A...);

    constexpr explicit Service(const char* name) : name_(name) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void Fill(Function function) { function_ = function; }
    bool Filled() const { return function_ != nullptr; }
    Function Get() const { return function_; }
    const char* Name() const { return name_; }

    template <typename... B>
    R operator()(B&&... args) const {
        if (__builtin_expect(function_ == nullptr, 0)) Service_Missing(name_);
        return function_(std::forward<B>(args)...);
    }

private:
    Function function_ = nullptr;
    const char* name_;
};
