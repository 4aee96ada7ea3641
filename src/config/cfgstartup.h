// Start-up of the configuration: every configuration file is read once, in
// the order machine model, locales, brands, flavours, operator settings.
#pragma once

// False when start-up must stop (no machine model, or no settings document).
bool LoadConfiguration();
// Releases the XML library's global parser state at shut-down.
void FreeConfiguration();
