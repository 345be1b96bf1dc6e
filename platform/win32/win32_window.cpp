// Window, message loop, message box, clock, memory and process end of the Windows program.
#include "platform/win32/win32_backend.h"

#include <mmsystem.h>

#include "platform/platform.h"

HWND MainWindow;
volatile uint32_t AppActive;  // the window procedure keeps it

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATEAPP:
      AppActive = (uint32_t)wParam;
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) PostMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void plat_create_window() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = window_procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "Nyq!";
  RegisterClassExA(&windowClass);
  MainWindow = CreateWindowExA(WS_EX_TOPMOST, "Nyq!", nullptr, WS_POPUP, 0, 0, PlatScreenWidth, PlatScreenHeight,
                               nullptr, nullptr, instance, nullptr);
  ShowWindow(MainWindow, SW_SHOWNORMAL);
  UpdateWindow(MainWindow);
}

bool plat_message_waiting() {
  MSG message;
  return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) != 0;
}

bool plat_take_message() {
  MSG message;
  // GetMessage is 0 for WM_QUIT (-1 only for a bad window handle, which is never passed).
  if (GetMessageA(&message, nullptr, 0, 0) == 0) return false;
  DispatchMessageA(&message);
  return true;
}

void plat_exit_process(uint32_t code) { ExitProcess(code); }

void plat_message_box(const char* text, const char* caption) { MessageBoxA(MainWindow, text, caption, MB_OK); }

uint32_t plat_time_ms() { return timeGetTime(); }

// Zeroed like the other backends' blocks, so that every backend starts from the same bytes.
void* plat_alloc_fixed(uint32_t bytes) { return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes); }
