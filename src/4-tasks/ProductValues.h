// The follow-up tasks that copy a text of the installed product from its key in the
// machine-wide hive into a key of the current user's hive.
#pragma once

// Copies the product's shared text into the user's setup key under valueName (empty:
// the key's default value). False when the text could not be read, was empty (nothing is
// then written) or could not be written.
bool CopyNamedProductValue(const wchar_t* productText, const wchar_t* valueName);

// Copies the product's edition text into the user's install key under its fixed name.
// False as for CopyNamedProductValue.
bool CopyFixedProductValue(const wchar_t* productText);
