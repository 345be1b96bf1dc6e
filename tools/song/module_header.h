// The song module's header as the tools read it: a copy of the stored table, through whose
// named fields every header offset is taken.
#pragma once
#include <cstdint>
#include <cstring>

#include "music/module_format.h"

// The caller has checked that the module holds its MxmHeaderBytes.
inline MxmHeader header_of(const uint8_t* module) {
  MxmHeader h;
  std::memcpy(&h, module, sizeof h);
  return h;
}
