// What a form class publishes to its window description, the same for every
// platform edge: the description itself and the handlers it may bind by name.
#pragma once

#include "platform/components/Controls.h"

#include <functional>
#include <map>
#include <string>

namespace porumeka {

class TDescribedForm;

struct TFormClass {
    using THandler = std::function<void(TDescribedForm& form, TObject* sender)>;
    std::string Description;                  // a resource path (":/porumeka/...")
    std::map<std::string, THandler> Handlers; // by handler name
};

template <class T>
struct TMemberOf;
template <class C, class R, class... A>
struct TMemberOf<R (C::*)(A...)> {
    using TClass = C;
};

// A published handler of form class F: `Publish<&F::FormCreate>()`.
template <auto Method>
TFormClass::THandler Publish()
{
    return [](TDescribedForm& form, TObject* sender) {
        using F = typename TMemberOf<decltype(Method)>::TClass;
        (static_cast<F&>(form).*Method)(sender);
    };
}

enum class TBorderStyle { bsSizeable, bsToolWindow };

} // namespace porumeka
