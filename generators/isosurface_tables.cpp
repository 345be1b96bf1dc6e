// The usual marching-cubes lookup tables: for each of the 256 inside/outside patterns of a
// cube's corners, up to five triangles over the edges the surface cuts, and the mask of those
// edges. The triangles are written here as text, one hex digit an edge, packed to four bits an
// edge at compile time and expanded into the two tables when the grid is set up.
#include "generators/isosurface_tables.h"

// polygonise_blob makes one vertex per bit set here. The mask is gathered from the same row as the
// triangles, so it covers every edge a face names; a missing bit would leave a face on a stale
// vertex of an earlier cube.
uint16_t IsoEdgeTable[256];
// Five triangles fill 15 entries and still leave index 15 for the 0xFF that stops
// polygonise_blob's count of triangles.
uint8_t IsoTriangleTable[256][16];

namespace {

// Rows for patterns 0 ... 255, each ended by '|'; triangles separated by spaces.
constexpr char TriangleText[] =
    "|083|019|183 981|12a|083 12a|92a 029|283 2a8 a98|3b2|0b2 8b0|190 23b|1b2 19b 98b|"
    "3a1 ba3|0a1 08a 8ba|390 3b9 ba9|98a a8b|478|430 734|019 847|419 471 731|12a 847|"
    "347 304 12a|92a 902 847|2a9 297 273 794|847 3b2|b47 b24 204|901 847 23b|47b 94b 9b2 921|"
    "3a1 3ba 784|1ba 14b 104 7b4|478 90b 9ba b03|47b 4b9 9ba|954|954 083|054 150|854 835 315|"
    "12a 954|308 12a 495|52a 542 402|2a5 325 354 348|954 23b|0b2 08b 495|054 015 23b|"
    "215 258 28b 485|a3b a13 954|495 081 8a1 8ba|540 50b 5ba b03|548 58a a8b|978 579|"
    "930 953 573|078 017 157|153 357|978 957 a12|a12 950 530 573|802 825 857 a52|2a5 253 357|"
    "795 789 3b2|957 972 920 27b|23b 018 178 157|b21 b17 715|958 857 a13 a3b|"
    "570 509 7b0 10a ba0|ba0 b03 a50 807 570|ba5 7b5|a65|083 5a6|901 5a6|183 198 5a6|165 261|"
    "165 126 308|965 906 026|598 582 526 328|23b a65|b08 b20 a65|019 23b 5a6|5a6 192 9b2 98b|"
    "63b 653 513|08b 0b5 051 5b6|3b6 036 065 059|659 69b b98|5a6 478|430 473 65a|190 5a6 847|"
    "a65 197 173 794|612 651 478|125 526 304 347|847 905 065 026|739 794 329 596 269|"
    "3b2 784 a65|5a6 472 420 27b|019 478 23b 5a6|921 9b2 94b 7b4 5a6|847 3b5 351 5b6|"
    "51b 5b6 10b 7b4 04b|059 065 036 b63 847|659 69b 479 7b9|a49 64a|4a6 49a 083|a01 a60 640|"
    "831 816 864 61a|149 124 264|308 129 249 264|024 426|832 824 426|a49 a64 b23|"
    "082 28b 49a 4a6|3b2 016 064 61a|641 61a 481 21b 8b1|964 936 913 b63|8b1 810 b61 914 641|"
    "3b6 360 064|648 b68|7a6 78a 89a|073 0a7 09a 67a|a67 1a7 178 180|a67 a71 173|"
    "126 168 189 867|269 291 679 093 739|780 706 602|732 672|23b a68 a89 867|"
    "207 27b 097 67a 9a7|180 178 1a7 67a 23b|b21 b17 a61 671|896 867 916 b63 136|091 b67|"
    "780 706 3b0 b60|7b6|76b|308 b76|019 b76|819 831 b76|a12 6b7|12a 308 6b7|290 2a9 6b7|"
    "6b7 2a3 a83 a98|723 627|708 760 620|276 237 019|162 186 198 876|a76 a17 137|"
    "a76 17a 187 108|037 07a 0a9 6a7|76a 7a8 8a9|684 b86|36b 306 046|86b 846 901|"
    "946 963 931 b36|684 6b8 2a1|12a 30b 06b 046|4b8 46b 029 2a9|a93 a32 943 b36 463|"
    "823 842 462|042 462|190 234 246 438|194 142 246|813 861 846 6a1|a10 a06 604|"
    "463 438 6a3 039 a93|a94 6a4|495 76b|083 495 b76|501 540 76b|b76 834 354 315|954 a12 76b|"
    "6b7 12a 083 495|76b 54a 42a 402|348 354 325 a52 b76|723 762 549|954 086 062 687|"
    "362 376 150 540|628 687 218 485 158|954 a16 176 137|16a 176 107 870 954|"
    "40a 4a5 03a 6a7 37a|76a 7a8 54a 48a|695 6b9 b89|36b 063 056 095|0b8 05b 015 56b|"
    "6b3 635 531|12a 95b 9b8 b56|0b3 06b 096 569 12a|b85 b56 805 a52 025|6b3 635 2a3 a53|"
    "589 528 562 382|956 960 062|158 180 568 382 628|156 216|136 16a 386 569 896|"
    "a10 a06 950 560|038 56a|a56|b5a 75b|b5a b75 830|5b7 5ab 190|a75 ab7 981 831|b12 b71 751|"
    "083 127 175 72b|975 927 902 2b7|752 72b 592 328 982|25a 235 375|820 852 875 a25|"
    "901 5a3 537 3a2|982 921 872 a25 752|135 375|087 071 175|903 935 537|987 597|584 5a8 ab8|"
    "504 5b0 5ab b30|019 84a 8ab a45|ab4 a45 b34 941 314|251 285 2b8 458|04b 0b3 45b 2b1 51b|"
    "025 059 2b5 458 b85|945 2b3|25a 352 345 384|5a2 524 420|3a2 35a 385 458 019|"
    "5a2 524 192 942|845 853 351|045 105|845 853 905 035|945|4b7 49b 9ab|083 497 9b7 9ab|"
    "1ab 1b4 140 74b|314 348 1a4 74b ab4|4b7 9b4 92b 912|974 9b7 91b 2b1 083|b74 b42 240|"
    "b74 b42 834 324|29a 279 237 749|9a7 974 a27 870 207|37a 3a2 74a 1a0 40a|1a2 874|"
    "491 417 713|491 417 081 871|403 743|487|9a8 ab8|309 39b b9a|01a 0a8 8ab|31a b3a|"
    "12b 1b9 9b8|309 39b 129 2b9|02b 80b|32b|238 28a a89|9a2 092|238 28a 018 1a8|1a2|138 918|"
    "091|038||";

// Spaces take no nibble but row ends do. pack_rows has to skip the same characters, or its writes
// would not match the size of the array.
constexpr uint32_t TextNibbles() {
  uint32_t n = 0;
  for (const char* s = TriangleText; *s; ++s) n += *s != ' ';
  return n;
}

struct PackedRows {
  // Two values share a byte; the + 1 rounds up so that an odd count keeps room for its last one.
  uint8_t nibble[(TextNibbles() + 1) / 2];
};

// An edge digit becomes its number, a row end the value 15.
constexpr PackedRows pack_rows() {
  PackedRows p{};
  uint32_t n = 0;
  for (const char* s = TriangleText; *s; ++s) {
    if (*s == ' ') continue;
    // The row end is tested first because '|' also compares greater than 'a' and would come out as
    // 37, too big for four bits. Edges run from 0 to 11, which leaves 15 free as the marker.
    uint8_t v = *s == '|' ? 15 : *s >= 'a' ? static_cast<uint8_t>(*s - 'a' + 10) : static_cast<uint8_t>(*s - '0');
    // Even positions go to the low half of a byte, odd ones to the high half. The text begins
    // "|083|", so the values 15, 0, 8, 3 give the bytes 0x0F and 0x38.
    p.nibble[n >> 1] = static_cast<uint8_t>(p.nibble[n >> 1] | (v << ((n & 1) * 4)));
    ++n;
  }
  return p;
}

constexpr PackedRows Packed = pack_rows();

}  // namespace

// A single position n runs on from row to row, so the rows have to stand in pattern order and even
// an empty one needs its end marker. Pattern 1, text 083, becomes 0, 8, 3 and thirteen 0xFF, with
// the mask 1 + 256 + 8 = 0x109.
void expand_iso_tables() {
  uint32_t n = 0;
  for (uint32_t c = 0; c < 256; ++c) {
    uint16_t mask = 0;
    uint32_t k = 0;
    for (;; ++n) {
      uint8_t v = (Packed.nibble[n >> 1] >> ((n & 1) * 4)) & 15;
      if (v == 15) break;
      IsoTriangleTable[c][k++] = v;
      mask = static_cast<uint16_t>(mask | (1u << v));
    }
    // Steps over the row end; without it the next pattern would meet the same 15 again and come
    // out empty.
    ++n;
    while (k < 16) IsoTriangleTable[c][k++] = 0xFF;
    IsoEdgeTable[c] = mask;
  }
}
