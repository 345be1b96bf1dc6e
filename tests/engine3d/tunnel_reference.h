// The tunnel table's formula in long double (atan2l, sinl, llrintl): the reference that the
// table build, in double, must give entry for entry, natively and in the Windows build (the
// output check runs it there).
#pragma once
#include <math.h>
#include <stdint.h>

#include <vector>

inline std::vector<uint16_t> long_double_tunnel_table() {
  const float turn = 6.283f, radius = 320.0f, scale = 256.0f, ripple = 5.0f, depth = 1.0f;
  const float degree = (float)(3.14159265358979323846 / 180.0);
  static uint8_t distance[201][321];
  for (int ay = 0; ay <= 200; ++ay)
    for (int ax = 0; ax <= 320; ++ax) {
      long double x = ax, y = ay;
      long double v = sqrtl(x * x + y * y) / radius * scale;
      long double folded = v * fabsl(sinl(v * ripple * degree)) * depth;
      distance[ay][ax] = (uint8_t)llrintl(folded);
    }
  std::vector<uint16_t> table;
  table.reserve(640 * 400);
  for (int row = 0; row < 400; ++row) {
    int iy = row - 200;
    long double y = iy;
    for (int column = 0; column < 640; ++column) {
      int ix = column - 320;
      long double x = ix;
      long double angle = (ix == 0 && iy == 0) ? 0.0L : atan2l(y, x);
      uint32_t u = (uint32_t)llrintl(angle / turn * scale) & 0xFF;
      table.push_back((uint16_t)(u << 8 | distance[iy < 0 ? -iy : iy][ix < 0 ? -ix : ix]));
    }
  }
  return table;
}
