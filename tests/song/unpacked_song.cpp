// The song is embedded packed; the program unpacks it at start-up, and so do these tests,
// before any of them reads SongModule.
#include "shell/unpack.h"

namespace {
const bool Unpacked = (unpack_embedded_content(), true);
}
