// Packing of a linked 32-bit Windows program (fixed base, no relocations) into one that
// unpacks itself at start-up: the import section stays as it is at its own address (the
// system's loader fills in its table), everything else with data in the file is packed into
// one block that a small stub, the new entry point, unpacks in place before it jumps to the
// program's own entry.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace pepack {

struct PackInfo {
  uint32_t imageBytes = 0;     // bytes unpacked at start-up
  uint32_t packedBytes = 0;    // their packed size
  uint32_t stubBytes = 0;      // start-up code
  uint32_t filteredBytes = 0;  // code whose calls were filtered
};

// The unpacker's machine code out of an i686 COFF object of unpack.c: the bytes of .text and
// the offset of ny_unpack in them. Refuses an object whose code would need relocations or data.
std::string stub_code(const std::vector<uint8_t>& object, std::vector<uint8_t>& code,
                      uint32_t& entry);

// Packs the program in `in` into `out`. Returns "" or what is wrong with the input (then `out`
// is left empty).
std::string pack_program(const std::vector<uint8_t>& in, const std::vector<uint8_t>& stubObject,
                         std::vector<uint8_t>& out, PackInfo* info = nullptr);

}  // namespace pepack
