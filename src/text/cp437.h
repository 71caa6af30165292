// Code page 437, the character set of the log, the extract file and the screen, as Unicode text.
#pragma once

#include <string>
#include <string_view>

namespace vortelin::text {

// The UTF-8 form of the glyph a code page 437 byte shows as, for every byte: the bytes 1 to 31
// and 127 show as their pictures, never as controls; 0 shows as a blank.
std::string_view cp437Glyph(unsigned char byte);

// A code page 437 text as UTF-8, every byte as its glyph.
std::string cp437ToUtf8(std::string_view text);

}  // namespace vortelin::text
