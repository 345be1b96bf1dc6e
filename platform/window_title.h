// The presentation's name, on the windows that have a title: the SDL program's windows and the
// Windows program's windowed fallback (its full-screen window has none).
#pragma once

#define NY_WINDOW_TITLE "newyear - a new-year demo"
