// A member function as a C callback: the callbacks of the controls and the
// screen manager take a plain function and a context pointer;
// membercallback<&cls::Fn>::Call is that function for an object passed as
// the context, so no caller casts the context back by hand. The object
// must outlive every call.
#pragma once

#include <utility>

template <auto pfnMember> struct membercallback;

template <typename C, typename R, typename... A, R (C::*pfnMember)(A...)> struct membercallback<pfnMember> {
    static R Call(void* pContext, A... args)
    {
        return (static_cast<C*>(pContext)->*pfnMember)(std::forward<A>(args)...);
    }
};

template <typename C, typename R, typename... A, R (C::*pfnMember)(A...) const> struct membercallback<pfnMember> {
    static R Call(void* pContext, A... args)
    {
        return (static_cast<const C*>(pContext)->*pfnMember)(std::forward<A>(args)...);
    }
};
