// A readable account of a song module: header, orders, instruments, samples, patterns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Every read is checked against the module's size; what lies outside it is reported as such.
// False (and `error`) when the bytes are not a song module at all.
bool describe_module(const std::vector<uint8_t>& module, std::string& text, std::string& error);

// The name a tracker shows for an effect number of the module: "0" ... "Z", "E0" ... "EF".
std::string effect_name(uint32_t effect);
// "C-4" for note 49, "off" for 97.
std::string note_name(uint32_t note);
