// The product's own entry in the per-user store.
#pragma once

#include "4-tasks/FollowUpTask.h"

// Reads the product's identity and location texts from its machine-wide registration key
// and makes sure the store holds an entry for them. No failure when an entry was found or
// created and its name recorded in the store.
StepFailure RegisterProductEntry(const TaskInput& input);

// Selects the first entry that carries identityText (updating it, and naming it as the
// selected entry), or creates one named by a new GUID with both texts and, by generation,
// the product's settings (naming it as the created entry). True on success; a missing store
// is never created, and without a GUID nothing is created or written.
bool SelectOrCreateUserEntry(const wchar_t* identityText, const wchar_t* locationText, const wchar_t* productText);
