#include "tools/common/decimal.h"

#include <cstdlib>

bool parse_decimal(const std::string& text, double& value) {
  int digits = 0, points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits++;
    else if (c == '.') points++;
    else return false;
  }
  if (digits == 0 || points > 1) return false;
  // Only digits and one point are left, which strtod reads the same in every locale that
  // the tools run in (they never change it from "C").
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

bool parse_whole(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = (uint32_t)std::strtoul(text.c_str(), nullptr, 10);
  return true;
}
