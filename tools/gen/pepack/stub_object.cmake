# Writes the unpacker's i686 object file (IN) as a C array (OUT) for the packer to carry.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Made by the build from unpack.c; do not edit.\n#pragma once\n#include <stdint.h>\n"
     "static const uint8_t StubObject[] = {${bytes}};\n")
