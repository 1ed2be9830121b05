// Forced ahead of every translation unit in the Windows compile check.
// MinGW's C++ library defines NOMINMAX in its configuration header, so every
// standard header would quietly switch off the min and max macros of
// windows.h; MSVC's library leaves NOMINMAX alone. Taking the configuration
// header first and the definition back leaves NOMINMAX to our own sources,
// as under MSVC. The header's include guard keeps it from coming back.
#include <bits/c++config.h>
#undef NOMINMAX
