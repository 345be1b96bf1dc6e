#include "tools/gen/pepack/pe.h"

#include <algorithm>
#include <cstring>

#include "tools/common/little_endian.h"
#include "tools/gen/pepack/pack.h"

namespace pepack {
namespace {

// Every read of the input goes through an le::Reader, so a truncated or lying header cannot
// take a read outside the file.
using le::put16;
using le::put32;

uint64_t align_up(uint64_t x, uint64_t a) { return (x + a - 1) / a * a; }

struct Section {
  char name[9] = {};
  uint32_t vaddr, vsize, rawSize, rawAt, flags;
  uint32_t data() const { return std::min(vsize, rawSize); }  // bytes of file data in memory
  uint64_t end() const { return (uint64_t)vaddr + std::max(vsize, rawSize); }
};

// Directory entries the packed program cannot carry (their data would sit packed while the
// loader reads it, or needs relocations).
const char* const DirectoryNames[16] = {"an export table",
                                        nullptr,
                                        "resources",
                                        "an exception table",
                                        "a certificate table",
                                        "relocations",
                                        "debug data",
                                        "architecture data",
                                        "a global pointer",
                                        "thread-local storage",
                                        "a load configuration",
                                        "bound imports",
                                        nullptr,
                                        "delay-load imports",
                                        "a CLR header",
                                        "reserved directory data"};

// The PE checksum: 16-bit one's-complement-style sum with the checksum field skipped, plus the
// file length.
uint32_t pe_checksum(const std::vector<uint8_t>& f, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < f.size(); i += 2) {
    if (i == checksumAt || i == checksumAt + 2) continue;
    uint32_t w = f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0);
    sum += w;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)(sum + f.size());
}

}  // namespace

std::string stub_code(const std::vector<uint8_t>& object, std::vector<uint8_t>& code,
                      uint32_t& entry) {
  const le::Reader b(object);
  if (!b.has(0, 20) || b.u16(0) != 0x14C) return "the unpacker object is not an i386 COFF object";
  uint32_t nsec = b.u16(2), symAt = b.u32(8), nsym = b.u32(12), optSize = b.u16(16);
  uint64_t secAt = 20 + (uint64_t)optSize;
  if (!b.has(secAt, nsec * 40ull)) return "the unpacker object is truncated";
  int text = -1;
  for (uint32_t i = 0; i < nsec; ++i) {
    uint64_t h = secAt + i * 40ull;
    char name[9] = {};
    memcpy(name, &object[h], 8);
    uint32_t raw = b.u32(h + 16), rawAt = b.u32(h + 20), nrel = b.u16(h + 32);
    uint32_t flags = b.u32(h + 36);
    bool hasData = raw != 0 && !(flags & 0x80);  // uninitialised data has no bytes
    if (!strcmp(name, ".text")) {
      if (text >= 0) return "the unpacker object has two code sections";
      if (nrel) return "the unpacker's code needs relocations";
      if (!b.has(rawAt, raw)) return "the unpacker object is truncated";
      code.assign(object.begin() + rawAt, object.begin() + rawAt + raw);
      text = (int)i + 1;
    } else if (hasData || (flags & 0x80 && raw)) {
      if (!strcmp(name, ".drectve") || !strncmp(name, ".rdata$z", 8)) continue;  // linker notes
      return std::string("the unpacker's code uses data (section ") + name + ")";
    }
  }
  if (text < 0 || code.empty()) return "the unpacker object has no code";
  uint64_t strAt = symAt + nsym * 18ull;
  for (uint32_t i = 0; i < nsym; ++i) {
    uint64_t s = symAt + i * 18ull;
    if (!b.has(s, 18)) return "the unpacker object's symbols are truncated";
    std::string name;
    if (b.u32(s) == 0) {
      for (uint64_t k = strAt + b.u32(s + 4); b.has(k, 1) && object[k]; ++k) name += (char)object[k];
    } else {
      for (int k = 0; k < 8 && object[s + k]; ++k) name += (char)object[s + k];
    }
    if (name == "_ny_unpack" && (int)b.u16(s + 12) == text) {
      entry = b.u32(s + 8);
      if (entry >= code.size()) return "the unpacker's entry lies outside its code";
      return "";
    }
    i += object[s + 17];  // auxiliary records
  }
  return "the unpacker object has no ny_unpack";
}

std::string pack_program(const std::vector<uint8_t>& in, const std::vector<uint8_t>& stubObject,
                         std::vector<uint8_t>& out, PackInfo* info) {
  out.clear();
  const le::Reader b(in);
  if (!b.has(0, 64) || b.u16(0) != 0x5A4D) return "not a Windows program (no MZ header)";
  const uint64_t pe = b.u32(0x3C);
  if (!b.has(pe, 24) || b.u32(pe) != 0x4550) return "not a PE program (no PE signature)";
  const uint64_t coff = pe + 4;
  if (b.u16(coff) != 0x14C) return "not a 32-bit x86 program";
  const uint32_t nsec = b.u16(coff + 2), optSize = b.u16(coff + 16), chars = b.u16(coff + 18);
  if (chars & 0x2000) return "a DLL, not a program";
  if (!(chars & 0x0002)) return "not marked executable";
  const uint64_t opt = coff + 20;
  if (optSize < 224 || !b.has(opt, optSize)) return "the optional header is truncated or too small";
  if (b.u16(opt) != 0x10B) return "not a PE32 optional header";
  const uint32_t entry = b.u32(opt + 16), imageBase = b.u32(opt + 28);
  const uint32_t secAlign = b.u32(opt + 32), fileAlign = b.u32(opt + 36);
  const uint32_t sizeOfImage = b.u32(opt + 56), sizeOfHeaders = b.u32(opt + 60);
  const uint32_t ndirs = b.u32(opt + 92);
  if (ndirs != 16) return "the optional header does not have 16 directories";
  if (secAlign < 0x1000 || (secAlign & (secAlign - 1)) || fileAlign < 0x200 ||
      (fileAlign & (fileAlign - 1)) || fileAlign > secAlign)
    return "unusual section or file alignment";
  if (imageBase & 0xFFFF) return "the image base is not 64 KiB aligned";
  uint32_t dirRva[16], dirSize[16];
  for (int i = 0; i < 16; ++i) {
    dirRva[i] = b.u32(opt + 96 + i * 8);
    dirSize[i] = b.u32(opt + 100 + i * 8);
    if (DirectoryNames[i] && (dirRva[i] || dirSize[i]))
      return std::string("the program has ") + DirectoryNames[i] +
             ", which the packer cannot carry";
  }
  if (!(chars & 0x0001))
    return "the program keeps relocation information (link it at a fixed base)";
  if (nsec < 2 || nsec > 96) return "unexpected number of sections";
  const uint64_t secAt = opt + optSize;
  if (!b.has(secAt, nsec * 40ull)) return "the section table is truncated";
  std::vector<Section> secs(nsec);
  for (uint32_t i = 0; i < nsec; ++i) {
    uint64_t h = secAt + i * 40ull;
    Section& s = secs[i];
    memcpy(s.name, &in[h], 8);
    for (char& ch : s.name)  // named in messages: keep them to one printable line
      if (ch && (ch < 0x20 || ch > 0x7E)) ch = '?';
    s.vsize = b.u32(h + 8);
    s.vaddr = b.u32(h + 12);
    s.rawSize = b.u32(h + 16);
    s.rawAt = b.u32(h + 20);
    s.flags = b.u32(h + 36);
    if (s.vaddr % secAlign) return std::string("section ") + s.name + " is not aligned";
    if (s.vaddr < secAlign) return std::string("section ") + s.name + " overlaps the headers";
    if (!s.vsize && s.rawSize) return std::string("section ") + s.name + " has no size in memory";
    if (s.vaddr < align_up(sizeOfHeaders, secAlign) ||
        (i && s.vaddr < align_up(secs[i - 1].end(), secAlign)))
      return std::string("section ") + s.name + " overlaps the one before";
    if (s.rawSize && !b.has(s.rawAt, s.rawSize))
      return std::string("section ") + s.name + " lies beyond the end of the file";
    if (s.end() > sizeOfImage) return std::string("section ") + s.name + " lies beyond the image";
  }
  // The import section: holds the import directory and the address table the loader fills.
  const uint32_t impRva = dirRva[1], impSize = dirSize[1], iatRva = dirRva[12],
                 iatSize = dirSize[12];
  if (!impRva || !impSize) return "the program imports nothing (no import directory)";
  const Section& imp = secs.back();
  auto inside = [&](uint32_t rva, uint32_t size) {
    return rva >= imp.vaddr && (uint64_t)rva + size <= (uint64_t)imp.vaddr + imp.data();
  };
  if (!inside(impRva, impSize)) return "the import directory is not inside the last section";
  if (iatSize && !inside(iatRva, iatSize))
    return "the import address table is not inside the last section";
  if (entry < secs[0].vaddr || entry >= imp.vaddr)
    return "the entry point is not in the program's code";

  // What is unpacked at start-up: from the first section to the end of the file data of the
  // last section before the imports; gaps and trailing zeros come out of the packer free.
  const uint32_t lo = secs[0].vaddr;
  uint64_t hi = lo;
  for (uint32_t i = 0; i + 1 < nsec; ++i)
    if (!(secs[i].flags & 0x80) && secs[i].rawSize)
      hi = std::max<uint64_t>(hi, secs[i].vaddr + (uint64_t)secs[i].data());
  if (hi - lo > (16u << 20)) return "more than 16 MiB of section data";
  std::vector<uint8_t> image(hi - lo, 0);
  for (uint32_t i = 0; i + 1 < nsec; ++i) {
    const Section& s = secs[i];
    if (s.flags & 0x80 || !s.rawSize) continue;  // uninitialised: zero already
    std::copy_n(in.begin() + s.rawAt, s.data(), image.begin() + (s.vaddr - lo));
  }
  while (!image.empty() && image.back() == 0) image.pop_back();
  // The code whose calls are filtered: up to the end of the section holding the entry.
  uint32_t codeSize = 0;
  bool entryInData = false;
  for (uint32_t i = 0; i + 1 < nsec; ++i)
    if (entry >= secs[i].vaddr && entry < secs[i].vaddr + secs[i].data() &&
        !(secs[i].flags & 0x80)) {
      codeSize = std::min<uint32_t>(secs[i].vaddr + secs[i].data() - lo, (uint32_t)image.size());
      entryInData = true;
    }
  if (!entryInData) return "the entry point is not in the program's code";
  std::vector<uint8_t> filtered = image;
  filter_calls(filtered, codeSize);
  const std::vector<uint8_t> packed = pack(filtered);
  // What the stub will do, done here first: a packer fault must not ship.
  {
    std::vector<uint16_t> probs(NY_PROBS);
    std::vector<uint8_t> check(image.size());
    uint32_t n = ny_unpack(probs.data(), packed.data(), (uint32_t)packed.size(), check.data(),
                           (uint32_t)check.size(), codeSize);
    if (n != image.size() || check != image)
      return "internal error: the packed image does not unpack";
  }

  std::vector<uint8_t> code;
  uint32_t codeEntry = 0;
  if (std::string e = stub_code(stubObject, code, codeEntry); !e.empty()) return e;

  // The packed program's last section: the import bytes, the stub, the packed block; the
  // unpacker's probability table follows in the section's zero-filled tail.
  std::vector<uint8_t> tail(in.begin() + imp.rawAt, in.begin() + imp.rawAt + imp.data());
  tail.resize(align_up(tail.size(), 16), 0);
  const uint32_t stubRva = imp.vaddr + (uint32_t)tail.size();
  const uint32_t trampolineSize = 6 * 5 + 5 + 3 + 5;
  const uint32_t codeRva = stubRva + trampolineSize;
  const uint32_t blobRva = codeRva + (uint32_t)code.size();
  const uint32_t probsRva = (uint32_t)align_up(blobRva + packed.size(), 4);
  const uint64_t tailVirtual = probsRva + NY_PROBS * 2ull - imp.vaddr;
  auto push = [&](uint32_t v) {
    tail.push_back(0x68);
    for (int k = 0; k < 4; ++k) tail.push_back((uint8_t)(v >> (8 * k)));
  };
  auto rel = [&](uint8_t op, uint32_t target) {
    tail.push_back(op);
    uint32_t next = imp.vaddr + (uint32_t)tail.size() + 4;
    uint32_t d = target - next;
    for (int k = 0; k < 4; ++k) tail.push_back((uint8_t)(d >> (8 * k)));
  };
  // ny_unpack(probs, in, inSize, out, outSize, codeSize), the C way (arguments pushed last
  // first), then the stack as the loader left it, then the program's own entry.
  push(codeSize);
  push((uint32_t)image.size());
  push(imageBase + lo);
  push((uint32_t)packed.size());
  push(imageBase + blobRva);
  push(imageBase + probsRva);
  rel(0xE8, codeRva + codeEntry);
  tail.insert(tail.end(), {0x83, 0xC4, 0x18});  // add esp, 24
  rel(0xE9, entry);
  if (imp.vaddr + tail.size() != codeRva) return "internal error: stub layout";
  tail.insert(tail.end(), code.begin(), code.end());
  tail.insert(tail.end(), packed.begin(), packed.end());

  // Headers: a bare DOS header, the PE headers, two sections.
  const uint32_t hdrEnd = 64 + 4 + 20 + 224 + 2 * 40;
  const uint32_t headers = (uint32_t)align_up(hdrEnd, fileAlign);
  const uint32_t tailRaw = (uint32_t)align_up(tail.size(), fileAlign);
  const uint64_t newImage =
      align_up(imp.vaddr + std::max<uint64_t>(tailVirtual, tail.size()), secAlign);
  if (newImage > 0x7FFFFFFFu) return "the packed image would be too large";
  out.assign(headers + tailRaw, 0);
  out[0] = 'M';
  out[1] = 'Z';
  put32(out, 0x3C, 64);
  put32(out, 64, 0x4550);
  const size_t c = 68, o = c + 20;
  put16(out, c, 0x14C);
  put16(out, c + 2, 2);
  put32(out, c + 4, b.u32(coff + 4));  // time stamp
  put16(out, c + 16, 224);
  put16(out, c + 18, chars);
  std::copy_n(in.begin() + opt, 96, out.begin() + o);  // standard and Windows fields
  put32(out, o + 4, 0);                                // size of code: none in the file
  put32(out, o + 8, tailRaw);                          // initialised data
  put32(out, o + 12, imp.vaddr - lo);                  // uninitialised data
  put32(out, o + 16, stubRva);                         // entry: the stub
  put32(out, o + 20, lo);                              // base of code
  put32(out, o + 24, imp.vaddr);                       // base of data
  put32(out, o + 56, (uint32_t)newImage);
  put32(out, o + 60, headers);
  put32(out, o + 92, 16);
  put32(out, o + 96 + 8, impRva);
  put32(out, o + 100 + 8, impSize);
  put32(out, o + 96 + 12 * 8, iatRva);
  put32(out, o + 100 + 12 * 8, iatSize);
  // Section 1: the whole unpacked program, memory only; section 2: imports, stub, packed block.
  const size_t s1 = o + 224, s2 = s1 + 40;
  memcpy(&out[s1], ".text\0\0\0", 8);
  put32(out, s1 + 8, imp.vaddr - lo);
  put32(out, s1 + 12, lo);
  put32(out, s1 + 36, 0xE00000A0u);  // code, uninitialised data, execute, read, write
  memcpy(&out[s2], ".idata\0\0", 8);
  put32(out, s2 + 8, (uint32_t)(newImage - imp.vaddr));
  put32(out, s2 + 12, imp.vaddr);
  put32(out, s2 + 16, tailRaw);
  put32(out, s2 + 20, headers);
  put32(out, s2 + 36, 0xE0000060u);  // code, initialised data, execute, read, write
  std::copy(tail.begin(), tail.end(), out.begin() + headers);
  put32(out, o + 64, pe_checksum(out, o + 64));
  if (info) {
    info->imageBytes = (uint32_t)image.size();
    info->packedBytes = (uint32_t)packed.size();
    info->stubBytes = trampolineSize + (uint32_t)code.size();
    info->filteredBytes = codeSize;
  }
  return "";
}

}  // namespace pepack
