#pragma once
// The text form of a compiled script file (".xsc"): every chunk with its
// records, and each module's code one instruction per line in the listing
// form of golden files ("12: 0/51 ENTER", labels before jump targets).
// For the compiler's golden tests and for reviewers.
#include <string>

class cFile;

// Appends the dump of the file (read from its position to its end) to
// out: 1 when every chunk was well formed, 0 when the dump stopped at a
// damaged one (its last line, starting with "!", says what was wrong).
int XscDump(cFile* file, std::string& out);
