// Stand-ins of the module's five Update*_MultipleTradeIds exports (libQxTradeIdStandIns.so). A
// test loads the library with RTLD_GLOBAL, so that the interop library finds the stand-ins in the
// process as it finds the module's exports, and dlcloses it again. Each call appends one line to
// the file named by the environment variable QX_TRADE_ID_STANDIN_LOG (nothing when it is unset):
//     <export name> <count> <old ids, comma-separated> <new ids, comma-separated> <client: 5 bytes,
//     two hexadecimal digits each>
// The test reads the file; it never looks a symbol of the library up itself, since a lookup made
// by the program would keep the library loaded for good.
#pragma once

#define TRADE_ID_STANDIN_LOG "QX_TRADE_ID_STANDIN_LOG"
