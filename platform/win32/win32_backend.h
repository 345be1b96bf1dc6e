// What the parts of the Windows backend share: the one window.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern HWND MainWindow;
