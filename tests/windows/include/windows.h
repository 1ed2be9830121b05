// Stands in front of MinGW's windows.h in the Windows compile check so that
// our sources meet what MSVC and the Windows SDK give them: the SDK defines
// min and max as function-like macros, in C++ too, unless NOMINMAX is
// defined first. MinGW's own headers leave them out of C++, which would hide
// code that the shipped build cannot compile.
#include_next <windows.h>

#ifndef NOMINMAX
#ifndef max
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif
#ifndef min
#define min(a, b) (((a) < (b)) ? (a) : (b))
#endif
#endif
