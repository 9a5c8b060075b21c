#pragma once
// The printf of script words: what the trace and format instructions make
// of a script's format and the words it pushed. A variadic C call cannot
// take script words on a 64-bit host (its arguments are 8 bytes, floats are
// doubles), so the format is walked here and each conversion consumes its
// words:
//   %d %i %u %x %X %c and a * width or precision   one word
//   %s    one word: a string address; 0 prints "(null)", an address that is
//         not a readable terminated string prints "(invalid)"
//   %f %e %E %g %G   two words, the low then the high half of a double
//                    (what the FTOD instruction pushes)
//   %%    a literal %
// Flags, width and precision are kept (widths and precisions above 1024 are
// cut to 1024); h and l modifiers are ignored. %n and any other conversion
// are copied as text. A conversion with too few words left ends the output.
#include <cstdint>

// Formats into out (size bytes; always terminated when size > 0), reading
// no word past count. The characters written.
int ScrFormatWords(char* out, int size, const char* format, const uint32_t* words, int count);
