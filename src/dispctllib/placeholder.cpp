// Filled by the controller link modules.
