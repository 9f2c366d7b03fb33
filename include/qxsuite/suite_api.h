// What libqxsuite.so exports. The library is built with hidden visibility: a call is callable
// from another library or program only when its declaration here carries QX_SUITE_API.
#pragma once

#define QX_SUITE_API __attribute__((visibility("default")))
