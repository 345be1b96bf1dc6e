// Packing a program: a small made-up program, packed, is unpacked the way its stub would
// (following the stub's own arguments) and must give back every section; programs the packer
// cannot carry, or that are cut off or lie about their layout, are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "tools/common/little_endian.h"
#include "tools/gen/pepack/pe.h"
#include "tools/gen/pepack/stub_object.h"
#include "tools/gen/pepack/unpack.h"

namespace {

using le::get16;
using le::get32;
using le::put16;
using le::put32;

// Where things are in the made-up program (what a fixed-base link gives).
const size_t Pe = 0x80, Opt = Pe + 24, Sec = Opt + 224;
const uint32_t Base = 0x400000, Entry = 0x1010;

struct Program {
  std::vector<uint8_t> file;
  std::vector<uint8_t> text, data, imports;
};

Program make_program() {
  Program p;
  std::mt19937 rng(5);
  for (int i = 0; i < 0x900; ++i) p.text.push_back((uint8_t)(i % 7 ? rng() % 16 : 0xE8));
  for (int i = 0; i < 0x300; ++i) p.data.push_back((uint8_t)(i * 3));
  for (int i = 0; i < 0x120; ++i) p.imports.push_back((uint8_t)(0x40 + i % 50));
  std::vector<uint8_t>& f = p.file;
  f.assign(0x1400, 0);  // ends with the last section's data
  f[0] = 'M';
  f[1] = 'Z';
  put32(f, 0x3C, Pe);
  put32(f, Pe, 0x4550);
  put16(f, Pe + 4, 0x14C);
  put16(f, Pe + 6, 4);
  put16(f, Pe + 20, 224);
  put16(f, Pe + 22, 0x030F);  // relocations stripped, executable, 32-bit
  put16(f, Opt, 0x10B);
  put32(f, Opt + 16, Entry);
  put32(f, Opt + 28, Base);
  put32(f, Opt + 32, 0x1000);
  put32(f, Opt + 36, 0x200);
  put32(f, Opt + 56, 0x6000);
  put32(f, Opt + 60, 0x400);
  put16(f, Opt + 68, 2);  // GUI
  put32(f, Opt + 92, 16);
  put32(f, Opt + 96 + 8, 0x5000);  // imports
  put32(f, Opt + 100 + 8, 0x28);
  put32(f, Opt + 96 + 12 * 8, 0x5080);  // address table
  put32(f, Opt + 100 + 12 * 8, 0x10);
  struct S {
    const char* name;
    uint32_t vsize, vaddr, raw, rawAt, flags;
  } s[4] = {{".text", 0x900, 0x1000, 0xA00, 0x400, 0x60000020},
            {".data", 0x300, 0x2000, 0x400, 0xE00, 0xC0000040},
            {".bss", 0x2000, 0x3000, 0, 0, 0xC0000080},
            {".idata", 0x120, 0x5000, 0x200, 0x1200, 0xC0000040}};
  for (int i = 0; i < 4; ++i) {
    size_t h = Sec + i * 40;
    memcpy(&f[h], s[i].name, strlen(s[i].name));
    put32(f, h + 8, s[i].vsize);
    put32(f, h + 12, s[i].vaddr);
    put32(f, h + 16, s[i].raw);
    put32(f, h + 20, s[i].rawAt);
    put32(f, h + 36, s[i].flags);
  }
  std::copy(p.text.begin(), p.text.end(), f.begin() + 0x400);
  std::copy(p.data.begin(), p.data.end(), f.begin() + 0xE00);
  std::copy(p.imports.begin(), p.imports.end(), f.begin() + 0x1200);
  return p;
}

std::vector<uint8_t> stub() { return {StubObject, StubObject + sizeof StubObject}; }

// The packed program as the loader sees it: its sections' file bytes at their addresses.
struct Loaded {
  uint32_t entry = 0, sizeOfImage = 0, importRva = 0, iatRva = 0;
  std::vector<uint8_t> memory;
};
Loaded load(const std::vector<uint8_t>& f) {
  Loaded l;
  const size_t pe = get32(f, 0x3C), opt = pe + 24;
  EXPECT_EQ(get32(f, pe), 0x4550u);
  const uint32_t nsec = get16(f, pe + 6);
  l.entry = get32(f, opt + 16);
  EXPECT_EQ(get32(f, opt + 28), Base);
  l.sizeOfImage = get32(f, opt + 56);
  l.importRva = get32(f, opt + 96 + 8);
  l.iatRva = get32(f, opt + 96 + 12 * 8);
  l.memory.assign(l.sizeOfImage, 0);
  const size_t sec = opt + 224;
  for (uint32_t i = 0; i < nsec; ++i) {
    size_t h = sec + i * 40;
    uint32_t vsize = get32(f, h + 8), vaddr = get32(f, h + 12), raw = get32(f, h + 16),
             rawAt = get32(f, h + 20);
    EXPECT_LE((uint64_t)vaddr + std::max(vsize, raw), l.sizeOfImage);
    EXPECT_LE((uint64_t)rawAt + raw, f.size());
    uint32_t n = std::min(vsize, raw);
    std::copy_n(f.begin() + rawAt, n, l.memory.begin() + vaddr);
  }
  return l;
}

TEST(PepackProgram, PackedProgramUnpacksToTheOriginalImage) {
  Program p = make_program();
  std::vector<uint8_t> out;
  pepack::PackInfo info;
  ASSERT_EQ(pepack::pack_program(p.file, stub(), out, &info), "");
  Loaded l = load(out);
  EXPECT_GE(l.sizeOfImage, 0x6000u);
  EXPECT_EQ(l.importRva, 0x5000u);
  EXPECT_EQ(l.iatRva, 0x5080u);
  // The imports lie unpacked where they were.
  EXPECT_TRUE(std::equal(p.imports.begin(), p.imports.end(), l.memory.begin() + 0x5000));
  // The stub: six arguments pushed, a call, the stack restored, a jump to the old entry.
  const uint8_t* e = &l.memory.at(l.entry);
  uint32_t arg[6];
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(e[i * 5], 0x68);
    arg[i] = get32(e + i * 5 + 1);
  }
  const uint32_t codeSize = arg[0], outSize = arg[1], outVa = arg[2], inSize = arg[3],
                 inVa = arg[4], probsVa = arg[5];
  ASSERT_EQ(e[30], 0xE8);
  ASSERT_EQ(e[35], 0x83);
  ASSERT_EQ(e[38], 0xE9);
  const int32_t jump = (int32_t)get32(e + 39);
  EXPECT_EQ(l.entry + 43 + jump, Entry);
  EXPECT_EQ(outVa, Base + 0x1000);
  EXPECT_EQ(codeSize, 0x900u);  // the calls of .text are filtered
  EXPECT_EQ(outSize, 0x1300u);  // up to the end of .data's bytes
  EXPECT_EQ(inSize, info.packedBytes);
  // The unpacker's table lies past the stored bytes, inside the image and clear of the imports.
  EXPECT_GE(probsVa, inVa + inSize);
  EXPECT_LE(probsVa - Base + NY_PROBS * 2ull, l.sizeOfImage);
  // The unpacker's code is called where the stub says, and packs back into the file.
  std::vector<uint16_t> probs(NY_PROBS);
  std::vector<uint8_t> image(outSize);
  ASSERT_LE(inVa - Base + (uint64_t)inSize, l.memory.size());
  EXPECT_EQ(
      ny_unpack(probs.data(), &l.memory[inVa - Base], inSize, image.data(), outSize, codeSize),
      outSize);
  EXPECT_TRUE(std::equal(p.text.begin(), p.text.end(), image.begin()));
  EXPECT_TRUE(
      std::all_of(image.begin() + 0x900, image.begin() + 0x1000, [](uint8_t b) { return !b; }));
  EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), image.begin() + 0x1000));
}

// Each case breaks the made-up program in one way; the packer must say so.
struct Broken {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* says;  // the packer's message, in part
};

TEST(PepackProgram, RefusesWhatItCannotCarry) {
  const Broken cases[] = {
      {"no MZ", [](auto& f) { f[0] = 'X'; }, "not a Windows program (no MZ header)"},
      {"no PE signature", [](auto& f) { f[Pe] = 'X'; }, "not a PE program (no PE signature)"},
      {"header offset past the end", [](auto& f) { put32(f, 0x3C, 0x7FFFFFF0); },
       "not a PE program (no PE signature)"},
      {"64-bit machine", [](auto& f) { put16(f, Pe + 4, 0x8664); }, "not a 32-bit x86 program"},
      {"a DLL", [](auto& f) { put16(f, Pe + 22, 0x230F); }, "a DLL, not a program"},
      {"keeps relocations", [](auto& f) { put16(f, Pe + 22, 0x030E); },
       "the program keeps relocation information (link it at a fixed base)"},
      {"PE32+", [](auto& f) { put16(f, Opt, 0x20B); }, "not a PE32 optional header"},
      {"optional header too small", [](auto& f) { put16(f, Pe + 20, 96); },
       "the optional header is truncated or too small"},
      {"thread-local storage", [](auto& f) { put32(f, Opt + 96 + 9 * 8, 0x2000); },
       "the program has thread-local storage, which the packer cannot carry"},
      {"resources", [](auto& f) { put32(f, Opt + 100 + 2 * 8, 0x10); },
       "the program has resources, which the packer cannot carry"},
      {"relocation table", [](auto& f) { put32(f, Opt + 96 + 5 * 8, 0x2000); },
       "the program has relocations, which the packer cannot carry"},
      {"no imports", [](auto& f) { put32(f, Opt + 100 + 8, 0); },
       "the program imports nothing (no import directory)"},
      {"imports outside the last section", [](auto& f) { put32(f, Opt + 96 + 8, 0x2000); },
       "the import directory is not inside the last section"},
      {"imports running past their section", [](auto& f) { put32(f, Opt + 100 + 8, 0x1000); },
       "the import directory is not inside the last section"},
      {"address table in packed data", [](auto& f) { put32(f, Opt + 96 + 12 * 8, 0x2010); },
       "the import address table is not inside the last section"},
      {"entry in the imports", [](auto& f) { put32(f, Opt + 16, 0x5000); },
       "the entry point is not in the program's code"},
      {"entry in zero-filled memory", [](auto& f) { put32(f, Opt + 16, 0x3000); },
       "the entry point is not in the program's code"},
      {"entry outside the image", [](auto& f) { put32(f, Opt + 16, 0x90000000); },
       "the entry point is not in the program's code"},
      {"section data past the end", [](auto& f) { put32(f, Sec + 40 + 20, 0x1700); },
       "lies beyond the end of the file"},
      {"huge section data", [](auto& f) { put32(f, Sec + 16, 0xFFFFFFF0); },
       "lies beyond the end of the file"},
      {"overlapping sections", [](auto& f) { put32(f, Sec + 40 + 12, 0x1000); },
       "overlaps the one before"},
      {"section beyond the image", [](auto& f) { put32(f, Opt + 56, 0x4000); },
       "lies beyond the image"},
      {"misaligned section", [](auto& f) { put32(f, Sec + 40 + 12, 0x2100); }, "is not aligned"},
      {"section over the headers",
       [](auto& f) {
         put32(f, Sec + 12, 0);
         put32(f, Opt + 60, 0);
       },
       "overlaps the headers"},
      {"section data without a size in memory", [](auto& f) { put32(f, Sec + 40 + 8, 0); },
       "has no size in memory"},
      {"odd file alignment", [](auto& f) { put32(f, Opt + 36, 0x300); },
       "unusual section or file alignment"},
      {"no sections", [](auto& f) { put16(f, Pe + 6, 0); }, "unexpected number of sections"},
      {"too many sections", [](auto& f) { put16(f, Pe + 6, 0xFFFF); },
       "unexpected number of sections"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    Program p = make_program();
    c.damage(p.file);
    std::vector<uint8_t> out;
    std::string e = pepack::pack_program(p.file, stub(), out);
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
    EXPECT_TRUE(out.empty());
  }
}

TEST(PepackProgram, RefusesEveryTruncation) {
  Program p = make_program();
  for (size_t n = 0; n < p.file.size(); n += (n < 0x200 ? 1 : 0x61)) {
    std::vector<uint8_t> cut(p.file.begin(), p.file.begin() + n);
    std::vector<uint8_t> out;
    EXPECT_NE(pepack::pack_program(cut, stub(), out), "") << n << " bytes";
  }
}

// Random damage to the headers: refused or packed, never a read or write out of bounds (the
// sanitizer build runs this too); whatever packs must still unpack to its own image, which
// the packer checks before it returns.
TEST(PepackProgram, SurvivesDamagedHeaders) {
  std::mt19937 rng(11);
  const Program good = make_program();
  int packed = 0;
  for (int k = 0; k < 300; ++k) {
    std::vector<uint8_t> f = good.file;
    for (int n = 1 + k % 4; n; --n) f[rng() % (Sec + 4 * 40)] = (uint8_t)rng();
    std::vector<uint8_t> out;
    std::string e = pepack::pack_program(f, stub(), out);
    if (e.empty()) {
      ++packed;
      EXPECT_FALSE(out.empty());
    } else {
      EXPECT_TRUE(out.empty()) << e;
      EXPECT_EQ(e.find('\n'), std::string::npos);
    }
  }
  EXPECT_GT(packed, 0);  // most single bytes of a header do not matter to the packer
}

TEST(PepackProgram, RefusesABadUnpackerObject) {
  Program p = make_program();
  std::vector<uint8_t> out;
  std::vector<uint8_t> obj = stub();
  EXPECT_NE(pepack::pack_program(p.file, std::vector<uint8_t>(obj.begin(), obj.begin() + 30), out),
            "");
  // A relocation in the code: the bytes could not be copied as they are.
  std::vector<uint8_t> code;
  uint32_t entry;
  ASSERT_EQ(pepack::stub_code(obj, code, entry), "");
  for (uint32_t i = 0; i < get16(obj, 2); ++i) {
    size_t h = 20 + i * 40;
    if (!memcmp(&obj[h], ".text", 6)) put16(obj, h + 32, 1);
  }
  EXPECT_NE(pepack::stub_code(obj, code, entry), "");
}

// The tool: one line on failure, a non-zero exit, and no output file.
TEST(PepackProgram, ToolFailsLoudly) {
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "pepack_truncated.exe", out = dir + "pepack_out.exe";
  Program p = make_program();
  {
    std::ofstream f(in, std::ios::binary);
    f.write((const char*)p.file.data(), 0x150);
  }
  std::remove(out.c_str());
  std::string cmd =
      std::string(PEPACK_TOOL) + " " + in + " " + out + " 2>" + dir + "pepack_err.txt";
  int rc = std::system(cmd.c_str());
  EXPECT_NE(rc, 0);
  std::ifstream err(dir + "pepack_err.txt");
  std::string line, more;
  std::getline(err, line);
  EXPECT_NE(line.find("pepack:"), std::string::npos) << line;
  EXPECT_FALSE(std::getline(err, more)) << "more than one line";
  EXPECT_FALSE(std::ifstream(out).good());
  // And the whole program packs through the tool.
  {
    std::ofstream f(in, std::ios::binary);
    f.write((const char*)p.file.data(), (std::streamsize)p.file.size());
  }
  cmd = std::string(PEPACK_TOOL) + " " + in + " " + out + " >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(std::ifstream(out).good());
}

}  // namespace
