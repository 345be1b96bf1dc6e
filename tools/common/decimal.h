// Numbers on the tools' command lines. strtod and strtol take far more than a person means by
// a number: leading spaces, a sign, hexadecimal ("0x10" is sixteen), exponents, "inf" and
// "nan". These take plain decimals only, and refuse the rest instead of reading it as
// something the user did not write.
#pragma once
#include <stdint.h>

#include <string>

// Digits with at most one decimal point and at least one digit: "60", "2.5", ".5", "5.".
bool parse_decimal(const std::string& text, double& value);
// Digits only, up to nine of them.
bool parse_whole(const std::string& text, uint32_t& value);
