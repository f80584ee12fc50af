#include "1-platform/ComApartment.h"

#include "1-platform/SystemRoutines.h"

void ComApartmentTraits::Close(Type) { sys::CoUninitialize(); }

ComApartment EnterComApartment() { return ComApartment(SUCCEEDED(sys::CoInitialize(nullptr))); }
