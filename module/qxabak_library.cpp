// libqxabak.so: the module, whole (its code is in qxabak_core).
