// Defines a single module-wide integer, initialised to zero.
int qxabak_placeholder_for_empty_core = 0;
