// A library with one export that no header declares: the export check must name it.
#define LEAKY_EXPORT __attribute__((visibility("default")))

LEAKY_EXPORT int qx_undeclared_export(int value) { return value + 1; }
