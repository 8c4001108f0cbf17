// Numbers as printf's "%f" writes them (six decimals, the exact binary value rounded half to
// even), without printf's cost: the watermark writes tens of thousands per page.
#pragma once

#include <string>

// Appends the "%f" text of v to *out, byte for byte what snprintf would write.
void appendfixed6(std::string *out, double v);
