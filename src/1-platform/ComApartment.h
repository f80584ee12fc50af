// The thread's COM apartment for the span of a run.
#pragma once

#include "1-platform/Scoped.h"

// An entered apartment, left (CoUninitialize) when its holder goes.
struct ComApartmentTraits {
    using Type = bool;
    static Type None() { return false; }
    static bool IsHeld(Type entered) { return entered; }
    static void Close(Type);
};
using ComApartment = Scoped<ComApartmentTraits>;

// Initialises COM on this thread (CoInitialize, a single-threaded apartment). The holder is
// empty when that failed (RPC_E_CHANGED_MODE: the thread is in another kind of apartment
// already), and then nothing is left when it goes: only a successful initialisation, S_FALSE
// included, is balanced by one CoUninitialize.
ComApartment EnterComApartment();
