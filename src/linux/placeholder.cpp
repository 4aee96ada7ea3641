// Filled by the host layer modules.
